/*
 * The UCS-4LE to GB2312 kernels: runs of characters that need nothing but
 * the direct index, converted without the loop's per-character work.
 *
 * A kernel converts characters from the input while each one has an
 * entry in a direct index over the Basic Multilingual Plane (for GB2312
 * gb2312_bmp_index: ASCII, NUL among it, and every GB2312 character) and
 * its bytes fit in the room; it stops before the first that is neither, or
 * does not fit, and returns the number of characters converted with the
 * bytes written in *written. Its variants (kernel_variant) also stop
 * before an 'N' or 'I' that may begin an escape (see may_begin_escape), so
 * that the loop tries it, and before NUL. A kernel writes nothing in the
 * room beyond the bytes it reports.
 */
#ifndef UCS4_GB2312_KERNELS_H
#define UCS4_GB2312_KERNELS_H

#include <stddef.h>

#include "kernels/kernel_isa.h"

typedef size_t (*ucs4_gb2312_kernel_fn)(const unsigned char *in, size_t chars, unsigned char *out,
                                        size_t room, size_t *written);

struct ucs4_gb2312_kernel {
  ucs4_gb2312_kernel_fn convert[KERNEL_VARIANTS];  // by kernel_variant
};

// The kernel for an instruction set; only for one that is available. The
// same kernels with the indexes of GBK and GB18030 (gbk_ucs4_kernel_index,
// gb18030_ucs4_kernel_index), which stop at what has no two-byte form.
const ucs4_gb2312_kernel *ucs4_gb2312_kernel_for(kernel_isa isa);
const ucs4_gb2312_kernel *ucs4_gbk_kernel_for(kernel_isa isa);
const ucs4_gb2312_kernel *ucs4_gb18030_kernel_for(kernel_isa isa);

// Defined by each kernel's own file.
#define UCS4_DOUBLE_BYTE_KERNELS(target)                         \
  extern const ucs4_gb2312_kernel ucs4_##target##_scalar_kernel; \
  extern const ucs4_gb2312_kernel ucs4_##target##_sse2_kernel;   \
  extern const ucs4_gb2312_kernel ucs4_##target##_avx2_kernel;   \
  extern const ucs4_gb2312_kernel ucs4_##target##_avx512_kernel;
UCS4_DOUBLE_BYTE_KERNELS(gb2312)
UCS4_DOUBLE_BYTE_KERNELS(gbk)
UCS4_DOUBLE_BYTE_KERNELS(gb18030)

#endif
