/*
 * The AVX-512 steps from a double-byte encoding with four-byte codes to
 * code points: the windows of four_byte_forms_windows.h, each sixteen
 * characters widened to words in one masked store.
 */
#ifndef KERNELS_AVX512_FOUR_BYTE_FORMS_TO_CODE_POINTS_H
#define KERNELS_AVX512_FOUR_BYTE_FORMS_TO_CODE_POINTS_H

#include "kernels/avx512/four_byte_forms_windows.h"
#include "kernels/avx512/isa.h"
#include "kernels/generic/four_byte_forms_to_code_points.h"

namespace {
namespace four_byte_forms_to_code_points {

struct avx512_emit {
  // The kernel from double bytes of this set and variant.
  template <bool StopNul>
  static KERNEL_INLINE size_t two_byte_kernel(KERNEL_PARAMETERS) {
    return avx512_double_byte_to_code_points < StopNul ? KERNEL_STOPS_AT_NUL
                                                       : KERNEL_PLAIN > (KERNEL_ARGUMENTS);
  }
  // Up to 64 characters a window, four bytes each.
  static constexpr size_t window_room = 256;
  static KERNEL_INLINE unsigned char *ascii_64(__m512i v, unsigned char *o) {
    __builtin_prefetch(o + 1024, 1, 3);
    _mm512_storeu_si512(o, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(v)));
    _mm512_storeu_si512(o + 64, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 1)));
    _mm512_storeu_si512(o + 128, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 2)));
    _mm512_storeu_si512(o + 192, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 3)));
    return o + 256;
  }
  static KERNEL_INLINE unsigned char *characters(__m512i u, unsigned n, unsigned char *o) {
    _mm512_mask_storeu_epi32(o, (__mmask16)_bzhi_u32(0xFFFF, n), u);
    return o + 4 * (size_t)n;
  }
};

using avx512_steps = four_byte_forms_windows::steps<avx512_emit>;

}  // namespace four_byte_forms_to_code_points
}  // namespace

#endif
