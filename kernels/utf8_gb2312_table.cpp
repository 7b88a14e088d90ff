/* The UTF-8 to GB2312 kernel of each instruction set this build has. */
#include "kernels/utf8_gb2312_kernels.h"

const utf8_gb2312_kernel *utf8_gb2312_kernel_for(kernel_isa isa) {
  switch (isa) {
#if ICONV_VECTOR_KERNELS
    case KERNEL_AVX512:
      return &utf8_gb2312_avx512_kernel;
    case KERNEL_AVX2:
      return &utf8_gb2312_avx2_kernel;
#endif
    default:
      return &utf8_gb2312_scalar_kernel;
  }
}
