/* The SSE2 kernels (kernels/sse2/isa.h). */
#include "kernels/sse2/isa.h"

#include "encodings/utf8_form.h"
#include "kernels/scalar/isa.h"

// Compiles three kernels for SSE2 and completes the set with scalar ones for the other six shapes.
// The feature list has to be defined before region_begin.h, which turns it into the compiler's
// target. The step headers come after that, so their code is built for the same features.
#define KERNEL_REGION_FEATURES KERNEL_SSE2_FEATURES
#include "kernels/region_begin.h"

#include "kernels/generic/code_points_to_four_byte_forms.h"
#include "kernels/sse2/code_points_to_double_byte.h"
#include "kernels/sse2/double_byte_to_code_points.h"

// These steps inherit the scalar ones and replace the ASCII step: 64 bytes of input become 16
// bytes of output, or nothing is written and the step returns false.
KERNEL_DEFINE(sse2_code_points_to_double_byte, code_points_to_double_byte,
              code_points_to_double_byte::sse2_steps);
// Tests 16 bytes at once but widens 4 at a time, each chunk filling 16 bytes of output.
KERNEL_DEFINE(sse2_double_byte_to_code_points, double_byte_to_code_points,
              double_byte_to_code_points::sse2_steps);

namespace {
// Hands the SSE2 kernel to the generic four-byte steps, so the text they pass to double_byte gets
// the sixteen-character ASCII step too.
struct sse2_code_points_kernel {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    return sse2_code_points_to_double_byte<V>(KERNEL_ARGUMENTS);
  }
};
}  // namespace
KERNEL_DEFINE(sse2_code_points_to_four_byte_forms, to_four_byte_forms,
              to_four_byte_forms::code_points::one_by_one_steps<sse2_code_points_kernel>);

// By kernel_shape.
const kernel_set sse2_kernel_set = {{
    KERNEL_ROW(sse2_code_points_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_utf8_to_double_byte),
    KERNEL_ROW(sse2_double_byte_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_double_byte_to_utf8),
    KERNEL_ROW(scalar_double_byte_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_four_byte_forms_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_four_byte_forms_to_utf8),
    KERNEL_ROW(sse2_code_points_to_four_byte_forms),
    KERNEL_ROW_WITHOUT_ESCAPES(scalar_utf8_to_four_byte_forms),
}};

#include "kernels/region_end.h"
