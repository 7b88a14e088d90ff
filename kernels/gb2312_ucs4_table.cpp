/* The double-byte to UCS-4LE kernels of each instruction set this build has. */
#include "kernels/gb2312_ucs4_kernels.h"

KERNEL_SELECTOR(gb2312_ucs4_kernel, gb2312_ucs4_kernel_for, gb2312_ucs4)

// The AVX-512 kernel finds lead bytes by the parity of each run of bytes
// from 0x80, which holds where every trail byte is from 0x80, as in GB2312
// but not in GBK and GB18030: their text takes the AVX2 kernel, which
// finds each pair from the one before it.
const gb2312_ucs4_kernel *gb18030_ucs4_kernel_for(kernel_isa isa) {
  switch (isa) {
#if ICONV_VECTOR_KERNELS
    case KERNEL_AVX512:
    case KERNEL_AVX2:
      return &gb18030_ucs4_avx2_kernel;
    case KERNEL_SSE2:
      return &gb18030_ucs4_sse2_kernel;
#endif
    default:
      return &gb18030_ucs4_scalar_kernel;
  }
}
