/*
 * The SSE2 GB2312 to UCS-4LE kernel: runs of up to sixteen ASCII bytes
 * widened at a time; pairs looked up one by one.
 */
#include <emmintrin.h>

#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "kernels/gb2312_ucs4_common.h"
#include "kernels/gb2312_ucs4_kernels.h"

namespace {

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

struct sse2_isa {
  static constexpr size_t window_bytes = 0, window_input = 0, window_room = 0;
  static constexpr size_t ascii_width = 16, ascii_chunk = 4, pair_group = 8;
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    return (unsigned)not_ascii_sse2<V>(_mm_loadu_si128((const __m128i *)p));
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *p, unsigned char *o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_cvtsi32_si128((int)gb2312_ucs4::load32(p));
    _mm_storeu_si128((__m128i *)o, _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero));
  }
  static KERNEL_INLINE size_t pairs(const uint16_t *table, const unsigned char *&p,
                                    unsigned char *&o) {
    return gb2312_ucs4::pairs_scalar(table, p, o);
  }
  template <unsigned V>
  static bool windows(const uint16_t *, const unsigned char *&, const unsigned char *,
                      unsigned char *&, const unsigned char *) {
    return false;
  }
};

}  // namespace

GB2312_UCS4_KERNEL(gb2312_ucs4_sse2_kernel, sse2_isa, gb2312_pairs.ucs4)
GB2312_UCS4_KERNEL(gb18030_ucs4_sse2_kernel, sse2_isa, gb18030_pair_index.ucs4)
