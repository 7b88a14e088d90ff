/*
 * The AVX2 steps from a double-byte encoding to another: runs of up to
 * thirty-two ASCII bytes copied at a time; runs of pairs, as long as the
 * run of bytes from 0x80 allows, up to sixteen, looked up with two
 * gathers of eight (the first and the last, overlapping) and narrowed to
 * the target's pairs in place, fewer one by one: the steps of the kernel
 * to code points (kernels/avx2/double_byte_to_code_points.h), but for
 * what they store.
 */
#ifndef KERNELS_AVX2_DOUBLE_BYTE_TO_DOUBLE_BYTE_H
#define KERNELS_AVX2_DOUBLE_BYTE_TO_DOUBLE_BYTE_H

#include "kernels/avx2/double_byte_to_code_points.h"
#include "kernels/generic/double_byte_to_double_byte.h"

namespace {
namespace double_byte_to_double_byte {

// The eight entries of eight 32-bit lookups as 16-bit words, in order.
KERNEL_INLINE __m128i narrow_eight(__m256i entries) {
  return _mm_packus_epi32(_mm256_castsi256_si128(entries), _mm256_extracti128_si256(entries, 1));
}

// The forms of the four keys at p, from one gather of four (see
// gather_eight).
KERNEL_INLINE __m128i gather_four(const uint16_t *table, const unsigned char *p) {
  const __m128i keys = _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)p));
  return _mm_and_si128(_mm_i32gather_epi32((const int *)table, keys, 2), _mm_set1_epi32(0xFFFF));
}

struct avx2_steps : scalar_steps {
  static constexpr size_t ascii_width = 32, pair_group = 16;
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    return double_byte_to_code_points::avx2_steps::ascii_stops<V>(p);
  }
  static KERNEL_INLINE void copy_width(const unsigned char *p, unsigned char *o) {
    _mm256_storeu_si256((__m256i *)o, _mm256_loadu_si256((const __m256i *)p));
  }
  static KERNEL_INLINE size_t pairs(const uint16_t *forms, const unsigned char *&p,
                                    unsigned char *&o) {
    // Up to sixteen pairs: as many as the run of bytes from 0x80 at p can
    // hold.
    const uint32_t high = (uint32_t)_mm256_movemask_epi8(_mm256_loadu_si256((const __m256i *)p));
    const unsigned run = high == ~0u ? 32u : (unsigned)__builtin_ctz(~high);
    const size_t n = (run + 1) / 2 > 16 ? 16 : (run + 1) / 2;
    if (n >= 8) {
      // The first eight and the last eight gathered, which cover them all,
      // or the last four where they do (a gather takes as long as its
      // elements); where the table maps one of them to nothing, one by one
      // up to it.
      const __m256i first = double_byte_to_code_points::gather_eight(forms, p);
      const __m256i first_unmapped = _mm256_cmpeq_epi32(first, _mm256_setzero_si256());
      __m128i unmapped = _mm_or_si128(_mm256_castsi256_si128(first_unmapped),
                                      _mm256_extracti128_si256(first_unmapped, 1));
      __m128i rest;  // the last eight's forms, or the last four's twice
      if (n <= 12) {
        const __m128i last = gather_four(forms, p + 2 * (n - 4));
        unmapped = _mm_or_si128(unmapped, _mm_cmpeq_epi32(last, _mm_setzero_si128()));
        rest = _mm_packus_epi32(last, last);
      } else {
        const __m256i last = double_byte_to_code_points::gather_eight(forms, p + 2 * (n - 8));
        const __m256i last_unmapped = _mm256_cmpeq_epi32(last, _mm256_setzero_si256());
        unmapped = _mm_or_si128(unmapped, _mm_or_si128(_mm256_castsi256_si128(last_unmapped),
                                                       _mm256_extracti128_si256(last_unmapped, 1)));
        rest = narrow_eight(last);
      }
      if (_mm_testz_si128(unmapped, unmapped)) {
        _mm_storeu_si128((__m128i *)o, narrow_eight(first));
        if (n <= 12)
          _mm_storel_epi64((__m128i *)(o + 2 * (n - 4)), rest);
        else
          _mm_storeu_si128((__m128i *)(o + 2 * (n - 8)), rest);
        p += 2 * n;
        o += 2 * n;
        return n;
      }
    }
    return pairs_one_by_one(forms, p, o, n);
  }
};

}  // namespace double_byte_to_double_byte
}  // namespace

#endif
