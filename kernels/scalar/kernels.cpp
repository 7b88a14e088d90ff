/* The portable kernels (kernels/scalar/isa.h): the scalar steps of every shape. */
#include "kernels/scalar/isa.h"

#include "encodings/utf8_form.h"
#include "kernels/generic/code_points_to_double_byte.h"
#include "kernels/generic/double_byte_to_code_points.h"
#include "kernels/generic/double_byte_to_double_byte.h"
#include "kernels/generic/double_byte_to_utf8.h"
#include "kernels/generic/four_byte_forms_to_code_points.h"
#include "kernels/generic/four_byte_forms_to_utf8.h"
#include "kernels/generic/utf8_to_double_byte.h"

KERNEL_DEFINE(scalar_code_points_to_double_byte, code_points_to_double_byte,
              code_points_to_double_byte::scalar_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_utf8_to_double_byte, utf8_to_double_byte::shape,
                              byte_loop::scalar_steps);
KERNEL_DEFINE(scalar_double_byte_to_code_points, double_byte_to_code_points,
              double_byte_to_code_points::scalar_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_double_byte_to_utf8, double_byte_to_utf8::shape,
                              byte_loop::scalar_steps);
KERNEL_DEFINE(scalar_double_byte_to_double_byte, double_byte_to_double_byte,
              double_byte_to_double_byte::scalar_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_four_byte_forms_to_code_points,
                              four_byte_forms_to_code_points::shape,
                              four_byte_forms_steps::scalar_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_four_byte_forms_to_utf8, four_byte_forms_to_utf8::shape,
                              four_byte_forms_steps::scalar_steps);

// By kernel_shape.
const kernel_set scalar_kernel_set = {{
    KERNEL_ROW(scalar_code_points_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_utf8_to_double_byte),
    KERNEL_ROW(scalar_double_byte_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_double_byte_to_utf8),
    KERNEL_ROW(scalar_double_byte_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_four_byte_forms_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_four_byte_forms_to_utf8),
}};
