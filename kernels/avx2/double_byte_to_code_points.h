/*
 * The AVX2 steps from a double-byte encoding to code points: runs of up
 * to thirty-two ASCII bytes widened at a time; runs of pairs, up to
 * sixteen, whatever their trails (double_byte_steps.h: a lead by its
 * place in its run of bytes from 0x80): the pair table's keys are the
 * words of the run as they lie; eight to sixteen of them
 * looked up with two gathers of eight (the first and the last,
 * overlapping), fewer one by one.
 *
 * Measured on this kind of processor (Zen 5, the AVX2 kernel forced):
 * sixteen keys looked up with scalar loads, four results merged into
 * one 64-bit word, ran a fifth slower on Chinese verse and a third on
 * mixed text than these gathers, and windows of any mix of 32 bytes
 * with a carry (the AVX-512 kernel's shape), which go through their
 * characters one by one without compress and expand instructions,
 * slower still.
 */
#ifndef KERNELS_AVX2_DOUBLE_BYTE_TO_CODE_POINTS_H
#define KERNELS_AVX2_DOUBLE_BYTE_TO_CODE_POINTS_H

#include "kernels/generic/double_byte_to_code_points.h"

namespace {
namespace double_byte_to_code_points {

// The code points of the eight keys at p, from one gather of the pair
// table (32 bits read at each key: the entry and the next, which the
// table has after its last).
KERNEL_INLINE __m256i gather_eight(const uint16_t *table, const unsigned char *p) {
  const __m256i keys = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p));
  return _mm256_and_si256(_mm256_i32gather_epi32((const int *)table, keys, 2),
                          _mm256_set1_epi32(0xFFFF));
}

// The pairs that follow one another from the start of 32 bytes (those
// from 0x80 in high), up to sixteen: each lead at an even offset, found by
// its place in its run (double_byte_steps.h), and the byte after it, from
// 0x80 or not. Apart from the kernel's loop: inlined, it cost Chinese text
// in GB2312, which never comes here, a tenth.
__attribute__((noinline)) size_t pairs_from_leads(uint32_t high) {
  const uint32_t not_leads = ~(uint32_t)double_byte_steps::leads_of(high) & 0x55555555u;
  return not_leads == 0 ? 16 : (size_t)__builtin_ctz(not_leads) / 2;
}

struct avx2_steps : scalar_steps {
  static constexpr size_t ascii_width = 32, ascii_chunk = 8, pair_group = 16;
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    // Signed: bytes from 0x80 are below 0, and NUL below 1.
    __m256i bad = _mm256_cmpgt_epi8(_mm256_set1_epi8(stops_at_nul(V) ? 1 : 0), v);
    if (stops_at_escapes(V))
      bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('N')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('I'))));
    return (uint32_t)_mm256_movemask_epi8(bad);
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *p, unsigned char *o) {
    _mm256_storeu_si256((__m256i *)o, _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)p)));
  }
  static KERNEL_INLINE size_t pairs(const uint16_t *table, const unsigned char *&p,
                                    unsigned char *&o) {
    // Up to sixteen pairs: as many as the run of bytes from 0x80 at p can
    // hold, and where the run is of odd length, so that it ends in a lead
    // whose trail is below 0x80, as many as follow one another from p,
    // each lead found by its place in its run (double_byte_steps.h). A
    // lead before a byte that is no trail of it is a pair the table has
    // not, where the lookups stop. (The leads of every window found so
    // cost Chinese text in GB2312 a quarter.)
    const uint32_t high = (uint32_t)_mm256_movemask_epi8(_mm256_loadu_si256((const __m256i *)p));
    const unsigned run = high == ~0u ? 32u : (unsigned)__builtin_ctz(~high);
    size_t n = (run + 1) / 2 > 16 ? 16 : (run + 1) / 2;
    if (__builtin_expect(run % 2 != 0, 0)) n = pairs_from_leads(high);
    if (n >= 8) {
      // The first eight and the last eight gathered, which cover them all;
      // where the table maps one of them to nothing, one by one up to it.
      const __m256i first = gather_eight(table, p), last = gather_eight(table, p + 2 * (n - 8));
      const __m256i zero = _mm256_setzero_si256();
      const __m256i unmapped =
          _mm256_or_si256(_mm256_cmpeq_epi32(first, zero), _mm256_cmpeq_epi32(last, zero));
      if (_mm256_testz_si256(unmapped, unmapped)) {
        __builtin_prefetch(o + 512, 1, 3);
        _mm256_storeu_si256((__m256i *)o, first);
        _mm256_storeu_si256((__m256i *)(o + 4 * (n - 8)), last);
        p += 2 * n;
        o += 4 * n;
        return n;
      }
    }
    return pairs_one_by_one(table, p, o, n);
  }
};

}  // namespace double_byte_to_code_points
}  // namespace

#endif
