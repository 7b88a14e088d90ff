/*
 * The AVX-512 kernels (F, BW, VL and VBMI2, with the AVX2 kernels' set):
 * what they are compiled for (the region of kernels/avx512/kernels.cpp)
 * and what kernel_isa.cpp asks of the processor before they run, one list
 * for both.
 */
#ifndef KERNELS_AVX512_ISA_H
#define KERNELS_AVX512_ISA_H

#include "kernels/kernel_functions.h"

#define KERNEL_AVX512_FEATURES(first, next)                                                      \
  first(avx512f) next(avx512bw) next(avx512vl) next(avx512vbmi2) next(avx2) next(bmi) next(bmi2) \
      next(popcnt) next(prfchw)

KERNEL_DECLARE(avx512_code_points_to_double_byte);
KERNEL_DECLARE(avx512_utf8_to_double_byte);
KERNEL_DECLARE(avx512_double_byte_to_code_points);
KERNEL_DECLARE(avx512_double_byte_to_utf8);
KERNEL_DECLARE(avx512_double_byte_to_double_byte);
KERNEL_DECLARE(avx512_four_byte_forms_to_code_points);
KERNEL_DECLARE(avx512_four_byte_forms_to_utf8);
KERNEL_DECLARE(avx512_code_points_to_four_byte_forms);
KERNEL_DECLARE(avx512_utf8_to_four_byte_forms);

extern const kernel_set avx512_kernel_set;

#endif
