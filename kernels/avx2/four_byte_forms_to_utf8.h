/*
 * The AVX2 steps from a double-byte encoding with four-byte codes to
 * UTF-8: the windows of four_byte_forms_windows.h, each eight characters'
 * forms and lengths made in vectors, then put one after another in a
 * buffer, four bytes each, and copied into the room exactly.
 */
#ifndef KERNELS_AVX2_FOUR_BYTE_FORMS_TO_UTF8_H
#define KERNELS_AVX2_FOUR_BYTE_FORMS_TO_UTF8_H

#include "kernels/avx2/byte_blocks.h"
#include "kernels/avx2/four_byte_forms_windows.h"
#include "kernels/avx2/isa.h"
#include "kernels/generic/four_byte_forms_to_utf8.h"

namespace {
namespace four_byte_forms_to_utf8 {

struct avx2_emit {
  // The kernel from double bytes of this set and variant.
  template <bool StopNul>
  static KERNEL_INLINE size_t two_byte_kernel(KERNEL_PARAMETERS) {
    return avx2_double_byte_to_utf8 < StopNul ? KERNEL_STOPS_AT_NUL
                                              : KERNEL_PLAIN > (KERNEL_ARGUMENTS);
  }
  // The longest output of any mix: a window's characters are those that
  // begin in it, and the last may end beyond it. One ASCII character, 15
  // pairs and a four-byte code that begins in the last byte give
  // 1 + 45 + 4 bytes (16 pairs give only 48).
  static constexpr size_t window_room = 50;
  static KERNEL_INLINE unsigned char *ascii_32(__m256i v, unsigned char *o) {
    _mm256_storeu_si256((__m256i *)o, v);
    return o + 32;
  }
  static KERNEL_INLINE unsigned char *characters(const uint32_t *values, unsigned n,
                                                 unsigned char *o) {
    alignas(32) uint32_t forms[32], lengths[32];
#pragma GCC unroll 4
    for (unsigned k = 0; k < 32; k += 8) {
      const __m256i u = _mm256_load_si256((const __m256i *)&values[k]);
      // Signed comparisons: code points are below 2^31.
      const __m256i two = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7F));
      const __m256i three = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7FF));
      const __m256i four = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0xFFFF));
      const __m256i six = _mm256_set1_epi32(0x3F);
      const __m256i low = _mm256_and_si256(u, six);
      const __m256i mid = _mm256_and_si256(_mm256_srli_epi32(u, 6), six);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi32(u, 12), six);
      const __m256i two_forms =
          _mm256_or_si256(_mm256_set1_epi32(0x80C0),
                          _mm256_or_si256(_mm256_srli_epi32(u, 6), _mm256_slli_epi32(low, 8)));
      const __m256i three_forms = _mm256_or_si256(
          _mm256_set1_epi32(0x8080E0),
          _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(u, 12), _mm256_slli_epi32(mid, 8)),
                          _mm256_slli_epi32(low, 16)));
      const __m256i four_forms = _mm256_or_si256(
          _mm256_set1_epi32((int)0x808080F0),
          _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(u, 18), _mm256_slli_epi32(high, 8)),
                          _mm256_or_si256(_mm256_slli_epi32(mid, 16), _mm256_slli_epi32(low, 24))));
      const __m256i form = _mm256_blendv_epi8(
          _mm256_blendv_epi8(_mm256_blendv_epi8(u, two_forms, two), three_forms, three), four_forms,
          four);
      // 1 less each comparison that holds (-1).
      const __m256i length = _mm256_sub_epi32(_mm256_set1_epi32(1),
                                              _mm256_add_epi32(two, _mm256_add_epi32(three, four)));
      _mm256_store_si256((__m256i *)&forms[k], form);
      _mm256_store_si256((__m256i *)&lengths[k], length);
    }
    // Four bytes each into a buffer, each form's next over the rest of
    // it, then exactly as many as they take into the room.
    alignas(32) unsigned char buffer[32 * 4 + 4];
    size_t len = 0;
    for (unsigned j = 0; j < n; ++j) {
      byte_words::store32(buffer + len, forms[j]);
      len += lengths[j];
    }
    if (len >= 32) {
      _mm256_storeu_si256((__m256i *)o, _mm256_load_si256((const __m256i *)buffer));
      _mm256_storeu_si256((__m256i *)(o + len - 32),
                          _mm256_loadu_si256((const __m256i *)(buffer + len - 32)));
    } else if (len != 0) {
      byte_blocks::copy_exact_31(o, buffer, len);
    }
    return o + len;
  }
};

using avx2_steps = four_byte_forms_windows::steps<avx2_emit>;

}  // namespace four_byte_forms_to_utf8
}  // namespace

#endif
