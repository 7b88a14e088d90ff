/*
 * The GB2312 to UTF-8 kernels: runs of ASCII and of assigned pairs
 * converted without the loop's per-character work.
 *
 * Which pairs are characters comes from the table a kernel is given: the
 * code point of every pair of bytes as a little-endian 16-bit load reads
 * it (lead | trail << 8), 0 for a pair that is none; every code point is
 * in the Basic Multilingual Plane, from U+0080 (gb2312_pairs). Pairs
 * whose first byte is below 0x80 are never looked up. The vector steps
 * take pairs whose two bytes are both from 0x80 and leave others to the
 * scalar steps, which take any pair the table has.
 *
 * A kernel converts characters from the input (bytes of EUC-CN) while
 * each one is ASCII or a pair the table has, and its UTF-8 form fits in
 * the room; it stops before the first that is neither (a lone or cut
 * lead, an unassigned pair, any other byte) or does not fit. It returns
 * the input bytes consumed, with the bytes written in *written. NUL is
 * ASCII, but for the variant for the one-shot call, which stops before it
 * (the call ends the string there, or drops it). A kernel writes nothing
 * in the room beyond the bytes it reports.
 */
#ifndef GB2312_UTF8_KERNELS_H
#define GB2312_UTF8_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/kernel_isa.h"

typedef size_t (*gb2312_utf8_kernel_fn)(const uint16_t *pairs, const unsigned char *in,
                                        size_t bytes, unsigned char *out, size_t room,
                                        size_t *written);

struct gb2312_utf8_kernel {
  gb2312_utf8_kernel_fn convert;
  gb2312_utf8_kernel_fn convert_stopping_at_nul;  // and before NUL
};

// The kernel for an instruction set; only for one that is available. The
// SSE2 level has none of its own and gets the scalar one.
const gb2312_utf8_kernel *gb2312_utf8_kernel_for(kernel_isa isa);

extern const gb2312_utf8_kernel gb2312_utf8_scalar_kernel;
extern const gb2312_utf8_kernel gb2312_utf8_avx2_kernel;
extern const gb2312_utf8_kernel gb2312_utf8_avx512_kernel;

#endif
