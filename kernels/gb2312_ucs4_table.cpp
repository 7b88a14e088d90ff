/* The GB2312 to UCS-4LE kernel of each instruction set this build has. */
#include "kernels/gb2312_ucs4_kernels.h"

const gb2312_ucs4_kernel *gb2312_ucs4_kernel_for(kernel_isa isa) {
  switch (isa) {
#if ICONV_VECTOR_KERNELS
    case KERNEL_AVX512:
      return &gb2312_ucs4_avx512_kernel;
    case KERNEL_AVX2:
      return &gb2312_ucs4_avx2_kernel;
    case KERNEL_SSE2:
      return &gb2312_ucs4_sse2_kernel;
#endif
    default:
      return &gb2312_ucs4_scalar_kernel;
  }
}
