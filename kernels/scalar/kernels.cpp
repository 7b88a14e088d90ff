/* The portable kernels (kernels/scalar/isa.h): the scalar steps of every shape. */
#include "kernels/scalar/isa.h"

#include "encodings/utf8_form.h"
#include "kernels/generic/code_points_to_double_byte.h"
#include "kernels/generic/code_points_to_four_byte_forms.h"
#include "kernels/generic/double_byte_to_code_points.h"
#include "kernels/generic/double_byte_to_double_byte.h"
#include "kernels/generic/double_byte_to_utf8.h"
#include "kernels/generic/four_byte_forms_to_code_points.h"
#include "kernels/generic/four_byte_forms_to_utf8.h"
#include "kernels/generic/utf8_to_double_byte.h"
#include "kernels/generic/utf8_to_four_byte_forms.h"

// Builds the portable kernels by joining each shape's generic code with scalar steps, then lists
// them in scalar_kernel_set, indexed by shape and variant. The two shapes that write four-byte
// forms are layered on others: their steps are given a double-byte kernel from here to call. The
// SSE2 set also borrows several of these kernels for its own rows.
KERNEL_DEFINE(scalar_code_points_to_double_byte, code_points_to_double_byte,
              code_points_to_double_byte::scalar_steps);
// Defined without the escape variants, so its row in the set has to be the matching
// KERNEL_ROW_WITHOUT_ESCAPES.
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_utf8_to_double_byte, utf8_to_double_byte::shape,
                              byte_loop::scalar_steps);
KERNEL_DEFINE(scalar_double_byte_to_code_points, double_byte_to_code_points,
              double_byte_to_code_points::scalar_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_double_byte_to_utf8, double_byte_to_utf8::shape,
                              byte_loop::scalar_steps);
// Reads bytes, yet has all four variants, unlike the UTF-8 shapes.
KERNEL_DEFINE(scalar_double_byte_to_double_byte, double_byte_to_double_byte,
              double_byte_to_double_byte::scalar_steps);
// Shares its steps with the UTF-8 kernel below; the two differ in the shape they are given.
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_four_byte_forms_to_code_points,
                              four_byte_forms_to_code_points::shape,
                              four_byte_forms_steps::scalar_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_four_byte_forms_to_utf8, four_byte_forms_to_utf8::shape,
                              four_byte_forms_steps::scalar_steps);

namespace {
// Wraps the kernel in a type because a function template cannot itself be a template argument; the
// four-byte steps reach it as double_byte<V>.
struct scalar_code_points_kernel {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    // V is passed on so that the inner kernel stops at the same characters as the outer one.
    return scalar_code_points_to_double_byte<V>(KERNEL_ARGUMENTS);
  }
};
// The same wrapper for UTF-8 input. Its kernel has no escape variants, so double_byte is only for
// V of 0 or 2.
struct scalar_utf8_kernel {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    return scalar_utf8_to_double_byte<V>(KERNEL_ARGUMENTS);
  }
};
}  // namespace
KERNEL_DEFINE(scalar_code_points_to_four_byte_forms, to_four_byte_forms,
              to_four_byte_forms::code_points::one_by_one_steps<scalar_code_points_kernel>);
// Left without escape variants like the UTF-8 kernel it calls.
KERNEL_DEFINE_WITHOUT_ESCAPES(scalar_utf8_to_four_byte_forms, to_four_byte_forms,
                              to_four_byte_forms::utf8::one_by_one_steps<scalar_utf8_kernel>);

// By kernel_shape.
const kernel_set scalar_kernel_set = {{
    KERNEL_ROW(scalar_code_points_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_utf8_to_double_byte),
    KERNEL_ROW(scalar_double_byte_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_double_byte_to_utf8),
    KERNEL_ROW(scalar_double_byte_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_four_byte_forms_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_four_byte_forms_to_utf8),
    KERNEL_ROW(scalar_code_points_to_four_byte_forms),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_utf8_to_four_byte_forms),
}};
