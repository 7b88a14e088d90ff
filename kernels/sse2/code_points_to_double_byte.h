/*
 * The SSE2 steps from code points to a double-byte encoding, for every
 * x86-64 processor: sixteen ASCII characters narrowed at a time; lookups
 * as in the scalar kernel.
 */
#ifndef KERNELS_SSE2_CODE_POINTS_TO_DOUBLE_BYTE_H
#define KERNELS_SSE2_CODE_POINTS_TO_DOUBLE_BYTE_H

#include "kernels/generic/code_points_to_double_byte.h"

namespace {
namespace code_points_to_double_byte {

struct sse2_steps : scalar_steps {
  static constexpr size_t ascii_width = 16;
  template <unsigned V>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    const __m128i a = _mm_loadu_si128((const __m128i *)p);
    const __m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
    const __m128i c = _mm_loadu_si128((const __m128i *)(p + 32));
    const __m128i d = _mm_loadu_si128((const __m128i *)(p + 48));
    const __m128i zero = _mm_setzero_si128();
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(
            _mm_cmpeq_epi32(_mm_and_si128(any, _mm_set1_epi32((int)0xFFFFFF80)), zero)) != 0xFFFF)
      return false;
    // All below 0x80: the lanes are bytes, and one byte-wise comparison
    // finds a NUL (or a stop character) in any of them.
    const __m128i words = _mm_packs_epi32(a, b), words2 = _mm_packs_epi32(c, d);
    const __m128i bytes = _mm_packus_epi16(words, words2);
    if (stops_at_nul(V) && _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) != 0) return false;
    if (stops_at_escapes(V) &&
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('N')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('I')))) != 0 &&
        holds_escape(p, p_end, 16))
      return false;
    _mm_storeu_si128((__m128i *)o, bytes);
    return true;
  }
};

}  // namespace code_points_to_double_byte
}  // namespace

#endif
