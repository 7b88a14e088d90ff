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
      // The first eight and the last eight gathered, which cover them all;
      // where the table maps one of them to nothing, one by one up to it.
      const __m256i first = double_byte_to_code_points::gather_eight(forms, p);
      const __m256i last = double_byte_to_code_points::gather_eight(forms, p + 2 * (n - 8));
      const __m256i zero = _mm256_setzero_si256();
      const __m256i unmapped =
          _mm256_or_si256(_mm256_cmpeq_epi32(first, zero), _mm256_cmpeq_epi32(last, zero));
      if (_mm256_testz_si256(unmapped, unmapped)) {
        _mm_storeu_si128((__m128i *)o, narrow_eight(first));
        _mm_storeu_si128((__m128i *)(o + 2 * (n - 8)), narrow_eight(last));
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
