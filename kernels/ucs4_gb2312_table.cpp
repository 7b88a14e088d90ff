/* The UCS-4LE to GB2312 kernel of each instruction set this build has. */
#include "kernels/ucs4_gb2312_kernels.h"

const ucs4_gb2312_kernel *ucs4_gb2312_kernel_for(kernel_isa isa) {
  switch (isa) {
#if ICONV_VECTOR_KERNELS
    case KERNEL_AVX512:
      return &ucs4_gb2312_avx512_kernel;
    case KERNEL_AVX2:
      return &ucs4_gb2312_avx2_kernel;
    case KERNEL_SSE2:
      return &ucs4_gb2312_sse2_kernel;
#endif
    default:
      return &ucs4_gb2312_scalar_kernel;
  }
}
