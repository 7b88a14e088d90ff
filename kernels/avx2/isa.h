/*
 * The AVX2 kernels: what they are compiled for (the region of
 * kernels/avx2/kernels.cpp) and what kernel_isa.cpp asks of the processor
 * before they run, one list for both.
 */
#ifndef KERNELS_AVX2_ISA_H
#define KERNELS_AVX2_ISA_H

#include "kernels/kernel_functions.h"

#define KERNEL_AVX2_FEATURES(first, next) first(avx2) next(bmi) next(bmi2) next(popcnt) next(prfchw)

KERNEL_DECLARE(avx2_code_points_to_double_byte);
KERNEL_DECLARE(avx2_utf8_to_double_byte);
KERNEL_DECLARE(avx2_double_byte_to_code_points);
KERNEL_DECLARE(avx2_double_byte_to_utf8);
KERNEL_DECLARE(avx2_double_byte_to_double_byte);
KERNEL_DECLARE(avx2_four_byte_forms_to_code_points);
KERNEL_DECLARE(avx2_four_byte_forms_to_utf8);
KERNEL_DECLARE(avx2_code_points_to_four_byte_forms);
KERNEL_DECLARE(avx2_utf8_to_four_byte_forms);

extern const kernel_set avx2_kernel_set;

#endif
