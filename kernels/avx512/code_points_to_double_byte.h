/*
 * The AVX-512 steps from code points to a double-byte encoding: blocks
 * of 256 characters tested with mask comparisons, looked up with scalar
 * loads (convert_block), and the one- and two-byte results of 32
 * entries at a time squeezed together in a register (VBMI2) and written
 * with a masked store of exactly their length, the output prefetched
 * for writing ahead of the stores. Near the end of the input or the
 * room, sixteen ASCII characters narrowed at a time and groups of eight
 * looked up as in the AVX2 kernel.
 *
 * Gathers run at about one element a cycle on this kind of processor
 * and take the load ports that the scalar loads use. Against the kernel
 * of two gathers in flight before it, these block lookups ran Chinese
 * verse about 1.7 times as fast on Zen 5, and mixed text about as fast.
 * Tried and dropped: the characters from 0x80 squeezed into a list,
 * looked up alone and spread back (slower on verse: the list is read
 * back before its stores reach the cache), and groups of sixteen ASCII
 * characters narrowed into the staging buffer in place of their lookups
 * (no faster on mixed text, slower on verse).
 */
#ifndef KERNELS_AVX512_CODE_POINTS_TO_DOUBLE_BYTE_H
#define KERNELS_AVX512_CODE_POINTS_TO_DOUBLE_BYTE_H

#include "kernels/avx2/code_points_to_double_byte.h"

namespace {
namespace code_points_to_double_byte {

// Which of the sixteen characters at q may begin an escape (a bit for
// each): "NI-" or "IL-", tested with the two characters after each on all
// at once where the input holds them.
KERNEL_INLINE uint32_t escapes_in_sixteen(__m512i v, const unsigned char *q,
                                          const unsigned char *p_end) {
  const __mmask16 n = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('N'));
  const __mmask16 i = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('I'));
  if ((n | i) == 0) return 0;
  if (p_end - q < 72) return (uint32_t)escape_bits(q, p_end, 16);
  const __m512i next = _mm512_loadu_si512(q + 4), after = _mm512_loadu_si512(q + 8);
  const __mmask16 dash = _mm512_cmpeq_epi32_mask(after, _mm512_set1_epi32('-'));
  return (uint32_t)(_mm512_mask_cmpeq_epi32_mask(n & dash, next, _mm512_set1_epi32('I')) |
                    _mm512_mask_cmpeq_epi32_mask(i & dash, next, _mm512_set1_epi32('L')));
}

// The AVX2 steps (their features are among these) but for the tests, the
// packing and the narrowing of ASCII.
struct avx512_steps : avx2_steps {
  static constexpr size_t ascii_width = 16;

  static constexpr size_t lanes = 16;

  static KERNEL_INLINE void any_ascii_bmp(const unsigned char *p, bool *ascii, bool *bmp) {
    __m512i any = _mm512_setzero_si512();
#pragma GCC unroll 16
    for (size_t j = 0; j < kBlock / 16; ++j)
      any = _mm512_or_si512(any, _mm512_loadu_si512(p + 64 * j));
    *ascii = _mm512_cmpgt_epu32_mask(any, _mm512_set1_epi32(0x7F)) == 0;
    *bmp = _mm512_cmpgt_epu32_mask(any, _mm512_set1_epi32(0xFFFF)) == 0;
  }
  template <unsigned V>
  static KERNEL_INLINE uint32_t lane_stops(const unsigned char *q, const unsigned char *p_end) {
    const __m512i v = _mm512_loadu_si512(q);
    uint32_t s = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0xFFFF));
    if (stops_at_nul(V)) s |= _mm512_testn_epi32_mask(v, v);
    if (stops_at_escapes(V)) s |= escapes_in_sixteen(v, q, p_end);
    return s;
  }
  static KERNEL_INLINE uint32_t nul_lanes(const unsigned char *q) {
    const __m512i v = _mm512_loadu_si512(q);
    return _mm512_testn_epi32_mask(v, v);
  }

  // Which of the entries of the first `groups` of 64 are 0, a bit for each.
  static KERNEL_INLINE void zero_entries(const uint64_t *staging, uint64_t *zero, size_t groups) {
    for (size_t w = 0; w < kBlock / 64; ++w) {
      if (w >= groups) {
        zero[w] = 0;
        continue;
      }
      const __m512i a = _mm512_load_si512(staging + 16 * w);
      const __m512i b = _mm512_load_si512(staging + 16 * w + 8);
      zero[w] = (uint64_t)_mm512_testn_epi16_mask(a, a) | (uint64_t)_mm512_testn_epi16_mask(b, b)
                                                              << 32;
    }
  }

  static KERNEL_INLINE void narrow_block(const unsigned char *p, unsigned char *o) {
#pragma GCC unroll 16
    for (size_t k = 0; k < kBlock; k += 16)
      _mm_storeu_si128((__m128i *)(o + k), _mm512_cvtepi32_epi8(_mm512_loadu_si512(p + 4 * k)));
  }

  // The bytes of the first n entries of the staging buffer: 32 entries at
  // a time, every first byte and each second byte that is not 0, squeezed
  // together and stored with a mask of their length.
  static KERNEL_INLINE size_t pack(const uint64_t *staging, size_t n, unsigned char *o) {
    const unsigned char *const start = o;
#pragma GCC unroll 8
    for (size_t k = 0; k < kBlock; k += 32) {
      if (k >= n) break;
      const __m512i e = _mm512_load_si512(staging + k / 4);
      uint64_t keep = 0x5555555555555555ull | _mm512_test_epi8_mask(e, e);
      if (n - k < 32) keep &= (1ull << (2 * (n - k))) - 1;
      const __m512i packed = _mm512_maskz_compress_epi8(keep, e);
      const unsigned len = (unsigned)__builtin_popcountll(keep);
      __builtin_prefetch(o + 512, 1, 3);
      _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), packed);
      o += len;
    }
    return (size_t)(o - start);
  }

  template <unsigned V>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    const __m512i v = _mm512_loadu_si512(p);
    if (_mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x7F)) != 0) return false;
    if (stops_at_nul(V) && _mm512_testn_epi32_mask(v, v) != 0) return false;
    if (stops_at_escapes(V) && escapes_in_sixteen(v, p, p_end) != 0) return false;
    _mm_storeu_si128((__m128i *)o, _mm512_cvtepi32_epi8(v));
    return true;
  }
  static KERNEL_INLINE bool escape_in_eight(const unsigned char *p, const unsigned char *p_end,
                                            uint64_t, uint64_t) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    const __mmask8 n = _mm256_cmpeq_epi32_mask(v, _mm256_set1_epi32('N'));
    const __mmask8 i = _mm256_cmpeq_epi32_mask(v, _mm256_set1_epi32('I'));
    return (n | i) != 0 && holds_escape(p, p_end, 8);
  }
};

}  // namespace code_points_to_double_byte
}  // namespace

#endif
