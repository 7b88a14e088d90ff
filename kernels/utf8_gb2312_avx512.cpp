/*
 * The AVX-512 UTF-8 to GB2312 kernel: 64 bytes of input classified at once
 * with mask comparisons. A block of ASCII is copied whole, the ASCII a
 * block starts with in one masked store; a run of up to sixteen
 * three-byte sequences (Chinese) is decoded in one register into its code
 * points, whose entries are loaded from the index one by one and written
 * with one masked store exactly as long as the run. What a block starts
 * with otherwise (a two-byte sequence, anything that needs care) is the
 * common steps'.
 */
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked forms, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/utf8_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/utf8_gb2312_common.h"

namespace {

// The entries of four code points in the 16-bit lanes of q, side by side.
KERNEL_INLINE uint64_t four_entries(const uint16_t *index, uint64_t q) {
  return (uint64_t)index[q & 0xFFFF] | (uint64_t)index[q >> 16 & 0xFFFF] << 16 |
         (uint64_t)index[q >> 32 & 0xFFFF] << 32 | (uint64_t)index[q >> 48] << 48;
}

struct avx512_isa {
  static constexpr size_t block_bytes = 64, block_room = 64;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *index, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v = _mm512_loadu_si512(p);
    uint64_t stops = _mm512_movepi8_mask(v);
    if (StopNul) stops |= _mm512_testn_epi8_mask(v, v);
    if (stops == 0) {
      _mm512_storeu_si512(o, v);
      p += 64;
      o += 64;
      return true;
    }
    if ((p[0] & 0x80) == 0) {
      const size_t n = (size_t)_tzcnt_u64(stops);
      if (n == 0) return false;  // NUL
      _mm512_mask_storeu_epi8(o, (1ull << n) - 1, v);
      p += n;
      o += n;
      return true;
    }
    // The run of three-byte sequences the block starts with: the bytes
    // that agree with a lead at every third position and continuations
    // between.
    const uint64_t lead3 = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xF0)),
                                                  _mm512_set1_epi8((char)0xE0));
    const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xC0)),
                                                 _mm512_set1_epi8((char)0x80));
    const uint64_t disagree = (lead3 ^ 0x9249249249249249ull) | (cont ^ 0x6DB6DB6DB6DB6DB6ull);
    unsigned chars = (disagree == 0 ? 64u : (unsigned)_tzcnt_u64(disagree)) / 3;
    if (chars == 0) return false;
    if (chars > 16) chars = 16;
    // Each sequence's three bytes in a 32-bit lane: every 128-bit lane
    // takes the twelve bytes of its four sequences, then a shuffle within
    // the lanes.
    const __m512i spread = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12), v);
    const __m512i bytes =
        _mm512_shuffle_epi8(spread, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                        0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)));
    const __m512i u = _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(bytes, _mm512_set1_epi32(0x0F)), 12),
                        _mm512_and_si512(_mm512_srli_epi32(bytes, 2), _mm512_set1_epi32(0xFC0))),
        _mm512_and_si512(_mm512_srli_epi32(bytes, 16), _mm512_set1_epi32(0x3F)));
    const uint32_t overlong = _mm512_cmplt_epu32_mask(u, _mm512_set1_epi32(0x800));
    const __m256i u16 = _mm512_cvtepi32_epi16(u);
    const __m128i lo = _mm256_castsi256_si128(u16), hi = _mm256_extracti128_si256(u16, 1);
    const uint64_t w0 = four_entries(index, (uint64_t)_mm_cvtsi128_si64(lo));
    const uint64_t w1 = four_entries(index, (uint64_t)_mm_extract_epi64(lo, 1));
    const uint64_t w2 = four_entries(index, (uint64_t)_mm_cvtsi128_si64(hi));
    const uint64_t w3 = four_entries(index, (uint64_t)_mm_extract_epi64(hi, 1));
    const __m256i e =
        _mm256_setr_epi64x((long long)w0, (long long)w1, (long long)w2, (long long)w3);
    // Up to the first that is overlong or has no form: rare, and a branch
    // of its own, so that the next block's position does not wait for the
    // loads from the index, as it would for a conditional move.
    const uint32_t bad = (overlong | _mm256_testn_epi16_mask(e, e)) & ((1u << chars) - 1);
    if (__builtin_expect(bad != 0, 0)) {
      chars = (unsigned)_tzcnt_u32(bad);
      if (chars == 0) return false;
    }
    _mm256_mask_storeu_epi16(o, (__mmask16)((1u << chars) - 1), e);
    p += 3 * chars;
    o += 2 * chars;
    return true;
  }
};

}  // namespace

UTF8_GB2312_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
