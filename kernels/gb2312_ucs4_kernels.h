/*
 * The GB2312 to UCS-4LE kernels: runs of ASCII and of GB2312 characters
 * converted without the loop's per-character work.
 *
 * A kernel converts characters from the input (bytes of EUC-CN) while each
 * one is ASCII (NUL among it) or a byte pair that the pair table
 * (gb2312_pairs) maps, and its four bytes fit in the room; it stops before
 * the first that is neither (a lone or cut lead, a bad trail, an
 * unassigned pair, any other byte) or does not fit. It returns the input
 * bytes consumed, with the bytes written in *written. Its variants
 * (kernel_variant) also stop before an 'N' or 'I' that may begin an escape
 * (see may_begin_escape), and before NUL. A kernel writes nothing in the
 * room beyond the bytes it reports.
 */
#ifndef GB2312_UCS4_KERNELS_H
#define GB2312_UCS4_KERNELS_H

#include <stddef.h>

#include "kernels/kernel_isa.h"

typedef size_t (*gb2312_ucs4_kernel_fn)(const unsigned char *in, size_t bytes, unsigned char *out,
                                        size_t room, size_t *written);

struct gb2312_ucs4_kernel {
  gb2312_ucs4_kernel_fn convert[KERNEL_VARIANTS];  // by kernel_variant
};

// The kernel for an instruction set; only for one that is available. The
// same kernels with the pairs of GBK and GB18030 (gb18030_pair_index, the
// same two-byte codes in both), which stop at a pair the table lacks.
const gb2312_ucs4_kernel *gb2312_ucs4_kernel_for(kernel_isa isa);
const gb2312_ucs4_kernel *gb18030_ucs4_kernel_for(kernel_isa isa);

#define DOUBLE_BYTE_UCS4_KERNELS(source)                       \
  extern const gb2312_ucs4_kernel source##_ucs4_scalar_kernel; \
  extern const gb2312_ucs4_kernel source##_ucs4_sse2_kernel;   \
  extern const gb2312_ucs4_kernel source##_ucs4_avx2_kernel;   \
  extern const gb2312_ucs4_kernel source##_ucs4_avx512_kernel;
DOUBLE_BYTE_UCS4_KERNELS(gb2312)
// GBK and GB18030 have no AVX-512 kernel of their own (see gb18030_ucs4_kernel_for).
extern const gb2312_ucs4_kernel gb18030_ucs4_scalar_kernel;
extern const gb2312_ucs4_kernel gb18030_ucs4_sse2_kernel;
extern const gb2312_ucs4_kernel gb18030_ucs4_avx2_kernel;

#endif
