/*
 * The AVX-512 UCS-4LE to GB2312 kernel: thirty-two characters at a time,
 * the index entries of those that are not ASCII gathered sixteen at a time,
 * the one- and two-byte results squeezed together in a register (VBMI2)
 * and written with a masked store of exactly their length. Sixteen ASCII
 * characters skip the gather.
 *
 * Measured on Chinese verse and on mixed text against this kernel with
 * the scalar lookups of the AVX2 one: as fast on the verse, a fifth faster
 * on the mixed text, where the scalar lookups pay for every ASCII
 * character. A separate attempt at 64 ASCII characters at a time was
 * mispredicted too often in mixed text to pay; two gathers in flight ran a
 * tenth faster than one.
 */
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked forms, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/ucs4_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/ucs4_gb2312_common.h"

namespace {

// Whether sixteen characters are all the kernel's to look up: in the
// index, not NUL, and (when stopping) none an escape's beginning.
template <bool Stop>
KERNEL_INLINE bool lookup_only(__m512i v, const unsigned char *p, const unsigned char *p_end) {
  if (_mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(0x10000)) | _mm512_testn_epi32_mask(v, v))
    return false;
  if (Stop) {
    const __mmask16 n = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('N'));
    const __mmask16 i = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('I'));
    if ((n | i) != 0) {
      // The precise test with the two characters after each: "NI-" or
      // "IL-" (English has many a capital I, and words with NI and IL).
      if (p_end - p < 72) return !ucs4_gb2312::holds_escape(p, p_end, 16);
      const __m512i next = _mm512_loadu_si512(p + 4), after = _mm512_loadu_si512(p + 8);
      const __mmask16 dash = _mm512_cmpeq_epi32_mask(after, _mm512_set1_epi32('-'));
      if (_mm512_mask_cmpeq_epi32_mask(n & dash, next, _mm512_set1_epi32('I')) |
          _mm512_mask_cmpeq_epi32_mask(i & dash, next, _mm512_set1_epi32('L')))
        return false;
    }
  }
  return true;
}

// The index entries of sixteen characters. The gather reads 32 bits for
// each 16-bit entry: those ending at the entry (the entry is the high half,
// read at the character's value less one), so that the read of the last
// entry stays inside the table. Only characters from 0x80 are gathered;
// ASCII lanes take the form of their entries, the byte and bit 15.
KERNEL_INLINE __m512i entries(__m512i v) {
  const __mmask16 ascii = _mm512_cmplt_epu32_mask(v, _mm512_set1_epi32(0x80));
  const __m512i ascii_entries = _mm512_or_epi32(v, _mm512_set1_epi32(0x8000));
  if (ascii == 0xFFFF) return ascii_entries;
  const __m512i gathered = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), (__mmask16)~ascii,
                                                       _mm512_sub_epi32(v, _mm512_set1_epi32(1)),
                                                       gb2312_bmp_index.euc, 2);
  return _mm512_mask_mov_epi32(_mm512_srli_epi32(gathered, 16), ascii, ascii_entries);
}

KERNEL_INLINE bool all_in_index(__m512i e) {
  return _mm512_test_epi32_mask(e, _mm512_set1_epi32(0x8000)) == 0xFFFF;
}

// Writes sixteen entries' bytes, exactly: every first byte and the second
// byte of the two-byte characters, squeezed together, in one masked store.
KERNEL_INLINE unsigned store_entries(__m512i e, unsigned char *o) {
  const __mmask16 two = _mm512_test_epi32_mask(e, _mm512_set1_epi32(0x80));
  const __m256i words = _mm512_cvtepi32_epi16(e);
  const __mmask32 keep = 0x55555555u | (uint32_t)_pdep_u32(two, 0xAAAAAAAAu);
  const __m256i packed = _mm256_maskz_compress_epi8(keep, words);
  const unsigned len = 16 + (unsigned)__builtin_popcount(two);
  _mm256_mask_storeu_epi8(o, len == 32 ? 0xFFFFFFFFu : (1u << len) - 1, packed);
  return len;
}

// Thirty-two characters at a time, two gathers in flight; where the second
// sixteen need the loop, the first sixteen alone.
template <bool Stop>
struct thirty_two_at_a_time {
  static constexpr size_t chars = 32, room = 64;
  static KERNEL_INLINE bool convert(const unsigned char *&p, const unsigned char *p_end,
                                    unsigned char *&o) {
    const __m512i v0 = _mm512_loadu_si512(p), v1 = _mm512_loadu_si512(p + 64);
    if (!lookup_only<Stop>(v0, p, p_end)) return false;
    const __m512i ascii_max = _mm512_set1_epi32(0x7F);
    if (_mm512_cmpgt_epu32_mask(_mm512_or_epi32(v0, v1), ascii_max) == 0 &&
        lookup_only<Stop>(v1, p + 64, p_end)) {
      // Thirty-two ASCII characters: narrowed, nothing to look up.
      _mm_storeu_si128((__m128i *)o, _mm512_cvtepi32_epi8(v0));
      _mm_storeu_si128((__m128i *)(o + 16), _mm512_cvtepi32_epi8(v1));
      o += 32;
      p += 128;
      return true;
    }
    const __m512i e0 = entries(v0);
    if (lookup_only<Stop>(v1, p + 64, p_end)) {
      const __m512i e1 = entries(v1);
      if (all_in_index(e0) && all_in_index(e1)) {
        const unsigned n0 = store_entries(e0, o);
        o += n0 + store_entries(e1, o + n0);
        p += 128;
        return true;
      }
    }
    if (!all_in_index(e0)) return false;
    o += store_entries(e0, o);
    p += 64;
    return true;
  }
};

struct avx512_isa {
  template <bool Stop>
  using group = thirty_two_at_a_time<Stop>;
  static constexpr size_t ascii_width = 0;  // the group's own ASCII step
  template <bool Stop>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *, const unsigned char *,
                                         unsigned char *) {
    return false;
  }
};

}  // namespace

UCS4_GB2312_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
