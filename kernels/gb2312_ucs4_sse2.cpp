/*
 * The SSE2 GB2312 to UCS-4LE kernel: runs of up to sixteen ASCII bytes
 * widened at a time; eight pairs tested with byte comparisons, looked up
 * one by one.
 */
#include <emmintrin.h>

#include "kernels/gb2312_ucs4_common.h"
#include "kernels/gb2312_ucs4_kernels.h"

namespace {

// Whether each of the 16 bytes is not ASCII other than NUL (and 'N', 'I').
template <bool Stop>
KERNEL_INLINE int not_ascii_sse2(__m128i v) {
  // Signed: ASCII other than NUL is exactly the bytes above 0.
  __m128i bad = _mm_cmplt_epi8(v, _mm_set1_epi8(1));
  if (Stop)
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('N')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('I'))));
  return _mm_movemask_epi8(bad);
}

// The number of leading pairs among 8 whose bytes are a lead and a trail.
KERNEL_INLINE size_t well_formed_pairs_sse2(__m128i v) {
  // As signed bytes 0xA1..0xFE are -95..-2, and leads end at 0xF7 (-9).
  const __m128i above = _mm_cmpgt_epi8(v, _mm_set1_epi8((char)0xA0));
  const __m128i below = _mm_cmplt_epi8(v, _mm_set1_epi8((char)0xFF));
  const __m128i lead_ok =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8((char)0xF8)), _mm_set1_epi16((short)0xFF00));
  const unsigned good =
      (unsigned)_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(above, below), lead_ok));
  // A pair is good when both its bits are: the first pair that is not ends
  // the run.
  const unsigned pair_good = good & (good >> 1) & 0x5555u;
  const unsigned bad = ~pair_good & 0x5555u;
  return bad == 0 ? 8 : (size_t)__builtin_ctz(bad) / 2;
}

struct sse2_isa {
  static constexpr size_t window_bytes = 0, window_room = 0;
  static constexpr size_t ascii_width = 16, ascii_chunk = 4, pair_group = 8;
  template <bool Stop>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    return (unsigned)not_ascii_sse2<Stop>(_mm_loadu_si128((const __m128i *)p));
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *p, unsigned char *o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_cvtsi32_si128((int)gb2312_ucs4::load32(p));
    _mm_storeu_si128((__m128i *)o, _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero));
  }
  static KERNEL_INLINE size_t pairs(const unsigned char *&p, unsigned char *&o) {
    const size_t n = well_formed_pairs_sse2(_mm_loadu_si128((const __m128i *)p));
    size_t k = 0;
    for (; k < n; ++k) {
      const uint16_t u =
          gb2312_decode_index.ucs4[gb2312_ucs4::decode_position(p[2 * k], p[2 * k + 1])];
      if (u == 0) break;
      gb2312_ucs4::store32(o + 4 * k, u);
    }
    p += 2 * k;
    o += 4 * k;
    return k;
  }
  template <bool Stop>
  static bool window(const unsigned char *&, unsigned char *&, size_t) {
    return false;
  }
};

}  // namespace

GB2312_UCS4_KERNEL(sse2, sse2_isa)
