/*
 * The portable kernels: plain C++, for processors without the x86 vector
 * units and for builds that leave the vector kernels out, and the
 * reference the vector kernels are tested against. Compiled for any
 * processor, so their folder has no region of features.
 */
#ifndef KERNELS_SCALAR_ISA_H
#define KERNELS_SCALAR_ISA_H

#include "kernels/kernel_functions.h"

KERNEL_DECLARE(scalar_code_points_to_double_byte);
KERNEL_DECLARE(scalar_utf8_to_double_byte);
KERNEL_DECLARE(scalar_double_byte_to_code_points);
KERNEL_DECLARE(scalar_double_byte_to_utf8);
KERNEL_DECLARE(scalar_double_byte_to_double_byte);
KERNEL_DECLARE(scalar_four_byte_forms_to_code_points);
KERNEL_DECLARE(scalar_four_byte_forms_to_utf8);
KERNEL_DECLARE(scalar_code_points_to_four_byte_forms);
KERNEL_DECLARE(scalar_utf8_to_four_byte_forms);

extern const kernel_set scalar_kernel_set;

#endif
