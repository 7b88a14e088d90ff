/*
 * The AVX2 steps from a double-byte encoding with four-byte codes to code
 * points: the windows of four_byte_forms_windows.h, each eight characters
 * in one masked store.
 */
#ifndef KERNELS_AVX2_FOUR_BYTE_FORMS_TO_CODE_POINTS_H
#define KERNELS_AVX2_FOUR_BYTE_FORMS_TO_CODE_POINTS_H

#include "kernels/avx2/four_byte_forms_windows.h"
#include "kernels/avx2/isa.h"
#include "kernels/generic/four_byte_forms_to_code_points.h"

namespace {
namespace four_byte_forms_to_code_points {

struct avx2_emit {
  // The kernel from double bytes of this set and variant.
  template <bool StopNul>
  static KERNEL_INLINE size_t two_byte_kernel(KERNEL_PARAMETERS) {
    return avx2_double_byte_to_code_points < StopNul ? KERNEL_STOPS_AT_NUL
                                                     : KERNEL_PLAIN > (KERNEL_ARGUMENTS);
  }
  // Up to 32 characters a window, four bytes each.
  static constexpr size_t window_room = 128;
  static KERNEL_INLINE unsigned char *ascii_32(__m256i v, unsigned char *o) {
    __builtin_prefetch(o + 512, 1, 3);
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    _mm256_storeu_si256((__m256i *)o, _mm256_cvtepu8_epi32(lo));
    _mm256_storeu_si256((__m256i *)(o + 32), _mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)));
    _mm256_storeu_si256((__m256i *)(o + 64), _mm256_cvtepu8_epi32(hi));
    _mm256_storeu_si256((__m256i *)(o + 96), _mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)));
    return o + 128;
  }
  static KERNEL_INLINE unsigned char *characters(const uint32_t *values, unsigned n,
                                                 unsigned char *o) {
    __builtin_prefetch(o + 512, 1, 3);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
#pragma GCC unroll 4
    for (unsigned k = 0; k < 32; k += 8) {
      const __m256i stored = _mm256_cmpgt_epi32(_mm256_set1_epi32((int)n - (int)k), lanes);
      _mm256_maskstore_epi32((int *)(o + 4 * k), stored,
                             _mm256_load_si256((const __m256i *)&values[k]));
    }
    return o + 4 * (size_t)n;
  }
};

using avx2_steps = four_byte_forms_windows::steps<avx2_emit>;

}  // namespace four_byte_forms_to_code_points
}  // namespace

#endif
