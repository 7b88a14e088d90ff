/*
 * The AVX2 UCS-4LE to GB2312 kernel: thirty-two ASCII characters narrowed
 * at a time, and the bytes of mixed groups gathered with one bit-extract
 * (BMI2) instead of shifts that depend on each other.
 */
#include <immintrin.h>

#include "kernels/ucs4_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/ucs4_gb2312_common.h"

namespace {

KERNEL_INLINE uint32_t bytes_equal(__m256i bytes, char c) {
  return (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)));
}

// Whether none of 32 narrowed ASCII characters at p may begin an escape.
// English has many a capital I and words with NI and IL, so the test with
// the two characters after each is made on the bytes at once; only the
// last two, whose followers lie beyond the 32, take the one-character test.
KERNEL_INLINE bool ascii_without_escape(__m256i bytes, const unsigned char *p,
                                        const unsigned char *p_end) {
  const uint32_t n = bytes_equal(bytes, 'N'), i = bytes_equal(bytes, 'I');
  if ((n | i) == 0) return true;
  const uint32_t l = bytes_equal(bytes, 'L'), dash = bytes_equal(bytes, '-');
  if (((n & i >> 1) | (i & l >> 1)) & dash >> 2 & 0x3FFFFFFFu) return false;
  for (size_t k = 30; k < 32; ++k)
    if ((n | i) >> k & 1 &&
        ucs4_gb2312::may_begin_escape(ucs4_gb2312::load32(p + 4 * k), p + 4 * k, p_end))
      return false;
  return true;
}

struct avx2_isa {
  template <bool Stop>
  using group = ucs4_gb2312::eight_at_a_time<Stop, avx2_isa>;
  static constexpr size_t ascii_width = 32;
  template <bool Stop>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    const __m256i a = _mm256_loadu_si256((const __m256i *)p);
    const __m256i b = _mm256_loadu_si256((const __m256i *)(p + 32));
    const __m256i c = _mm256_loadu_si256((const __m256i *)(p + 64));
    const __m256i d = _mm256_loadu_si256((const __m256i *)(p + 96));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, _mm256_set1_epi32((int)0xFFFFFF80))) return false;
    // Packs work within 128-bit halves; the permutation puts the four
    // groups of eight back in order.
    const __m256i words = _mm256_packs_epi32(a, b), words2 = _mm256_packs_epi32(c, d);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words2),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i nul = _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256());
    if (!_mm256_testz_si256(nul, nul)) return false;
    if (Stop && !ascii_without_escape(bytes, p, p_end)) return false;
    _mm256_storeu_si256((__m256i *)o, bytes);
    return true;
  }
  // The test of eight characters for an escape's beginning made on the
  // characters at once, with the two after each where the input holds
  // them all (mixed text has its capital I and N, and words with NI and
  // IL, in most groups).
  static KERNEL_INLINE bool escape_in_eight(const unsigned char *p, const unsigned char *p_end,
                                            uint64_t, uint64_t) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    const __m256i n = _mm256_cmpeq_epi32(v, _mm256_set1_epi32('N'));
    const __m256i i = _mm256_cmpeq_epi32(v, _mm256_set1_epi32('I'));
    const __m256i n_or_i = _mm256_or_si256(n, i);
    if (_mm256_testz_si256(n_or_i, n_or_i)) return false;
    if (p_end - p < 40) return ucs4_gb2312::holds_escape(p, p_end, 8);
    const __m256i next = _mm256_loadu_si256((const __m256i *)(p + 4));
    const __m256i after = _mm256_loadu_si256((const __m256i *)(p + 8));
    const __m256i starts = _mm256_and_si256(
        _mm256_cmpeq_epi32(after, _mm256_set1_epi32('-')),
        _mm256_or_si256(_mm256_and_si256(n, _mm256_cmpeq_epi32(next, _mm256_set1_epi32('I'))),
                        _mm256_and_si256(i, _mm256_cmpeq_epi32(next, _mm256_set1_epi32('L')))));
    return !_mm256_testz_si256(starts, starts);
  }
  static KERNEL_INLINE uint64_t pack_four(uint64_t w, unsigned *len) {
    const uint64_t two = (w >> 7) & 0x0001000100010001ull;
    *len = 4 + (unsigned)__builtin_popcountll(two);
    return _pext_u64(w, 0x00FF00FF00FF00FFull | two * 0xFF00);
  }
};

}  // namespace

UCS4_GB2312_KERNEL(avx2, avx2_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
