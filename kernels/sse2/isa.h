/*
 * The SSE2 kernels, for every x86-64 processor: what they are compiled for
 * (the region of kernels/sse2/kernels.cpp) and what kernel_isa.cpp asks
 * of the processor before they run, one list for both. Between two byte
 * encodings they have no steps of their own: the set takes the scalar
 * kernels there.
 */
#ifndef KERNELS_SSE2_ISA_H
#define KERNELS_SSE2_ISA_H

#include "kernels/kernel_functions.h"

#define KERNEL_SSE2_FEATURES(first, next) first(sse2)

KERNEL_DECLARE(sse2_code_points_to_double_byte);
KERNEL_DECLARE(sse2_double_byte_to_code_points);
KERNEL_DECLARE(sse2_code_points_to_four_byte_forms);

extern const kernel_set sse2_kernel_set;

#endif
