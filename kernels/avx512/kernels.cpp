/* The AVX-512 kernels (kernels/avx512/isa.h). */
#include "kernels/avx512/isa.h"

#include "encodings/utf8_form.h"

// Has to be set before region_begin.h, which reads it, and the step headers come after that
// include so that their inline functions are compiled for the same features as the kernels that
// use them.
#define KERNEL_REGION_FEATURES KERNEL_AVX512_FEATURES
#include "kernels/region_begin.h"

#include "kernels/avx512/code_points_to_double_byte.h"
#include "kernels/avx512/code_points_to_four_byte_forms.h"
#include "kernels/avx512/double_byte_to_code_points.h"
#include "kernels/avx512/double_byte_to_double_byte.h"
#include "kernels/avx512/double_byte_to_utf8.h"
#include "kernels/avx512/four_byte_forms_to_code_points.h"
#include "kernels/avx512/four_byte_forms_to_utf8.h"
#include "kernels/avx512/utf8_to_double_byte.h"
#include "kernels/avx512/utf8_to_four_byte_forms.h"

// The macro used here and the row macro in avx512_kernel_set go in pairs: a kernel defined without
// escapes takes the row without escapes.
KERNEL_DEFINE(avx512_code_points_to_double_byte, code_points_to_double_byte,
              code_points_to_double_byte::avx512_steps);
// A block takes 8 * 64 = 512 bytes of input and needs no more room than that, since a character of
// two or three bytes becomes at most two and ASCII stays one.
KERNEL_DEFINE_WITHOUT_ESCAPES(avx512_utf8_to_double_byte, utf8_to_double_byte::shape,
                              utf8_to_double_byte::avx512_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(avx512_double_byte_to_utf8, double_byte_to_utf8::shape,
                              double_byte_to_utf8::avx512_steps);

// Fourth here but third in avx512_kernel_set: the order of the definitions is free, that of the
// rows is not.
KERNEL_DEFINE(avx512_double_byte_to_code_points, double_byte_to_code_points,
              double_byte_to_code_points::avx512_steps);
KERNEL_DEFINE(avx512_double_byte_to_double_byte, double_byte_to_double_byte,
              double_byte_to_double_byte::avx512_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(avx512_four_byte_forms_to_code_points,
                              four_byte_forms_to_code_points::shape,
                              four_byte_forms_to_code_points::avx512_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(avx512_four_byte_forms_to_utf8, four_byte_forms_to_utf8::shape,
                              four_byte_forms_to_utf8::avx512_steps);
// Shares its shape with the UTF-8 kernel below; the nested namespace picks the steps.
KERNEL_DEFINE(avx512_code_points_to_four_byte_forms, to_four_byte_forms,
              to_four_byte_forms::code_points::avx512_steps);
// These steps hand double_byte to avx512_utf8_to_double_byte with the same V, so this kernel
// depends on that one.
KERNEL_DEFINE_WITHOUT_ESCAPES(avx512_utf8_to_four_byte_forms, to_four_byte_forms,
                              to_four_byte_forms::utf8::avx512_steps);

// By kernel_shape.
const kernel_set avx512_kernel_set = {{
    KERNEL_ROW(avx512_code_points_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(avx512_utf8_to_double_byte),
    KERNEL_ROW(avx512_double_byte_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(avx512_double_byte_to_utf8),
    KERNEL_ROW(avx512_double_byte_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(avx512_four_byte_forms_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(avx512_four_byte_forms_to_utf8),
    KERNEL_ROW(avx512_code_points_to_four_byte_forms),
    KERNEL_ROW_WITHOUT_ESCAPES(avx512_utf8_to_four_byte_forms),
}};

#include "kernels/region_end.h"
