/* The GB2312 to UTF-8 kernel of each instruction set this build has. */
#include "kernels/gb2312_utf8_kernels.h"

const gb2312_utf8_kernel *gb2312_utf8_kernel_for(kernel_isa isa) {
  switch (isa) {
#if ICONV_VECTOR_KERNELS
    case KERNEL_AVX512:
      return &gb2312_utf8_avx512_kernel;
    case KERNEL_AVX2:
      return &gb2312_utf8_avx2_kernel;
#endif
    default:
      return &gb2312_utf8_scalar_kernel;
  }
}
