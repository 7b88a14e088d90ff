/*
 * The AVX2 GB2312 to UCS-4LE kernel: runs of up to thirty-two ASCII
 * bytes widened at a time; sixteen pairs tested with byte comparisons,
 * a run of eight to sixteen of them looked up with two gathers of eight
 * (the first eight and the last), a shorter one one by one. On Zen 3 the
 * gathers took a fifth off Chinese verse, whose runs of pairs end at
 * every line, against scalar loads from the index (which stays in the
 * first-level cache).
 */
#include <immintrin.h>

#include "kernels/gb2312_ucs4_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/gb2312_ucs4_common.h"

namespace {

// The code points of the eight pairs at p, all leads and trails, from
// one gather of the index (32 bits read at each position: the entry and
// the next, which every row has); 0 for an unassigned pair.
KERNEL_INLINE __m256i decode_eight(const unsigned char *p) {
  const __m128i w = _mm_loadu_si128((const __m128i *)p);  // lead | trail << 8
  const __m128i pos =
      _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(0xFF)), 7),
                                  _mm_srli_epi16(w, 8)),
                    _mm_set1_epi16((short)(0xA1 * GB2312_DECODE_ROW + 0xA1)));
  const __m256i codes =
      _mm256_i32gather_epi32((const int *)gb2312_decode_index.ucs4, _mm256_cvtepu16_epi32(pos), 2);
  return _mm256_and_si256(codes, _mm256_set1_epi32(0xFFFF));
}

struct avx2_isa {
  static constexpr size_t window_bytes = 0, window_room = 0;
  static constexpr size_t ascii_width = 32, ascii_chunk = 8, pair_group = 16;
  template <bool Stop>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    __m256i bad = _mm256_cmpgt_epi8(_mm256_set1_epi8(1), v);  // signed: NUL or not ASCII
    if (Stop)
      bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('N')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('I'))));
    return (uint32_t)_mm256_movemask_epi8(bad);
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *p, unsigned char *o) {
    _mm256_storeu_si256((__m256i *)o, _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)p)));
  }
  static KERNEL_INLINE size_t pairs(const unsigned char *&p, unsigned char *&o) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    // As signed bytes 0xA1..0xFE are -95..-2, and leads end at 0xF7 (-9).
    const __m256i above = _mm256_cmpgt_epi8(v, _mm256_set1_epi8((char)0xA0));
    const __m256i below = _mm256_cmpgt_epi8(_mm256_set1_epi8((char)0xFF), v);
    const __m256i lead_ok = _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8((char)0xF8), v),
                                            _mm256_set1_epi16((short)0xFF00));
    const uint32_t good =
        (uint32_t)_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(above, below), lead_ok));
    const uint32_t bad = ~(good & (good >> 1)) & 0x55555555u;
    const size_t n = bad == 0 ? 16 : (size_t)_tzcnt_u32(bad) / 2;
    if (n >= 8) {
      // The first eight and the last eight gathered, which cover them all;
      // where one is unassigned, one by one up to it.
      const __m256i first = decode_eight(p), last = decode_eight(p + 2 * (n - 8));
      const __m256i zero = _mm256_setzero_si256();
      const __m256i unassigned =
          _mm256_or_si256(_mm256_cmpeq_epi32(first, zero), _mm256_cmpeq_epi32(last, zero));
      if (_mm256_testz_si256(unassigned, unassigned)) {
        _mm256_storeu_si256((__m256i *)o, first);
        _mm256_storeu_si256((__m256i *)(o + 4 * (n - 8)), last);
        p += 2 * n;
        o += 4 * n;
        return n;
      }
    }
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

GB2312_UCS4_KERNEL(avx2, avx2_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
