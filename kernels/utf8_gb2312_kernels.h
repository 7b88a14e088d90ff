/*
 * The UTF-8 to GB2312 kernels: runs of ASCII and of well-formed two- and
 * three-byte sequences that have a two-byte form, converted without the
 * loop's per-character work.
 *
 * The forms come from the index a kernel is given, one 16-bit entry for
 * each code point of the Basic Multilingual Plane: the two bytes to write
 * as one little-endian store, or 0 where the code point has no two-byte
 * form. Entries below U+0080 are never read (ASCII is copied as it is), so
 * the same kernels serve any double-byte target whose index has this
 * shape (gb2312_bmp_index, and a trail byte below 0x80 is as good as any).
 * The index must hold 0 for the surrogates, U+FEFF, U+FFFE and U+FFFF,
 * which are the readers' to decide (UTF-8 drops U+FEFF at the start of a
 * text only, UCS-4 drops it and rejects the other two): the kernels do not
 * test for them.
 *
 * A kernel converts characters from the input (UTF-8) while each one is
 * ASCII or has a form in the index, and its bytes fit in the room; it
 * stops before the first that is neither (ill-formed, cut by the end of
 * the input, overlong, four bytes long, without a form) or does not fit.
 * It returns the input bytes consumed, with the bytes written in
 * *written. NUL is ASCII, but for the variant for the one-shot call,
 * which stops before it (the call ends the string there, or drops it).
 * A kernel writes nothing in the room beyond the bytes it reports.
 */
#ifndef UTF8_GB2312_KERNELS_H
#define UTF8_GB2312_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/kernel_isa.h"

typedef size_t (*utf8_gb2312_kernel_fn)(const uint16_t *index, const unsigned char *in,
                                        size_t bytes, unsigned char *out, size_t room,
                                        size_t *written);

struct utf8_gb2312_kernel {
  utf8_gb2312_kernel_fn convert;
  utf8_gb2312_kernel_fn convert_stopping_at_nul;  // and before NUL
};

// The kernel for an instruction set; only for one that is available. The
// SSE2 level has none of its own and gets the scalar one.
const utf8_gb2312_kernel *utf8_gb2312_kernel_for(kernel_isa isa);

extern const utf8_gb2312_kernel utf8_gb2312_scalar_kernel;
extern const utf8_gb2312_kernel utf8_gb2312_avx2_kernel;
extern const utf8_gb2312_kernel utf8_gb2312_avx512_kernel;

#endif
