/* The AVX-512 kernels (kernels/avx512/isa.h). */
#include "kernels/avx512/isa.h"

#include "encodings/utf8_form.h"
#include "kernels/avx2/isa.h"

#define KERNEL_REGION_FEATURES KERNEL_AVX512_FEATURES
#include "kernels/region_begin.h"

#include "kernels/avx512/code_points_to_double_byte.h"
#include "kernels/avx512/double_byte_to_code_points.h"
#include "kernels/avx512/double_byte_to_utf8.h"
#include "kernels/avx512/utf8_to_double_byte.h"

KERNEL_DEFINE(avx512_code_points_to_double_byte, code_points_to_double_byte,
              code_points_to_double_byte::avx512_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(avx512_utf8_to_double_byte, utf8_to_double_byte::shape,
                              utf8_to_double_byte::avx512_steps);
KERNEL_DEFINE_WITHOUT_ESCAPES(avx512_double_byte_to_utf8, double_byte_to_utf8::shape,
                              double_byte_to_utf8::avx512_steps);

// The windows find each pair's lead by its place in a run of bytes from
// 0x80, which holds where every trail byte is from 0x80 too: a table whose
// trails go lower takes the AVX2 kernel, which finds each pair from the
// one before it.
template <unsigned V>
size_t avx512_double_byte_to_code_points(KERNEL_PARAMETERS) {
  if (table->trail_min < 0x80) return avx2_double_byte_to_code_points<V>(KERNEL_ARGUMENTS);
  return double_byte_to_code_points::run<double_byte_to_code_points::avx512_steps, V>(
      KERNEL_ARGUMENTS);
}
KERNEL_INSTANTIATE(avx512_double_byte_to_code_points);

// By kernel_shape.
const kernel_set avx512_kernel_set = {{
    KERNEL_ROW(avx512_code_points_to_double_byte),
    KERNEL_ROW_WITHOUT_ESCAPES(avx512_utf8_to_double_byte),
    KERNEL_ROW(avx512_double_byte_to_code_points),
    KERNEL_ROW_WITHOUT_ESCAPES(avx512_double_byte_to_utf8),
    // Between two double-byte encodings, the AVX2 kernel: lookups of pairs
    // found one from another serve every table.
    KERNEL_ROW(avx2_double_byte_to_double_byte),
}};

#include "kernels/region_end.h"
