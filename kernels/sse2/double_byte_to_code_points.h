/*
 * The SSE2 steps from a double-byte encoding to code points: runs of up to
 * sixteen ASCII bytes widened at a time; pairs looked up one by one.
 */
#ifndef KERNELS_SSE2_DOUBLE_BYTE_TO_CODE_POINTS_H
#define KERNELS_SSE2_DOUBLE_BYTE_TO_CODE_POINTS_H

#include "kernels/generic/double_byte_to_code_points.h"

namespace {
namespace double_byte_to_code_points {

// Whether each of the 16 bytes is not ASCII (and, where the variant stops
// there, NUL, 'N' or 'I').
template <unsigned V>
KERNEL_INLINE int not_ascii_sse2(__m128i v) {
  // Signed: ASCII is exactly the bytes from 0, and from 1 without NUL.
  __m128i bad = _mm_cmplt_epi8(v, _mm_set1_epi8(stops_at_nul(V) ? 1 : 0));
  if (stops_at_escapes(V))
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('N')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('I'))));
  return _mm_movemask_epi8(bad);
}

// Runs of ASCII widened four bytes at a time; pairs as the scalar steps.
struct sse2_steps : scalar_steps {
  static constexpr size_t ascii_chunk = 4;
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    return (unsigned)not_ascii_sse2<V>(_mm_loadu_si128((const __m128i *)p));
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *p, unsigned char *o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_cvtsi32_si128((int)load32(p));
    _mm_storeu_si128((__m128i *)o, _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero));
  }
};

}  // namespace double_byte_to_code_points
}  // namespace

#endif
