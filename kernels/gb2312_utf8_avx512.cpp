/*
 * The AVX-512 GB2312 to UTF-8 kernel: 64 bytes of input classified at once
 * with mask comparisons. A block of ASCII is copied whole, the ASCII a
 * block starts with in one masked store; a run of up to sixteen pairs has
 * its code points loaded from the table one by one and is encoded in one
 * register, the two- and three-byte forms squeezed together (VBMI2) and
 * written with one masked store exactly as long as the run.
 */
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked forms, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/gb2312_utf8_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/gb2312_utf8_common.h"

namespace {

// The code points of the four pairs in the 16-bit lanes of q, side by side.
KERNEL_INLINE uint64_t four_codes(const uint16_t *pairs, uint64_t q) {
  return (uint64_t)pairs[q & 0xFFFF] | (uint64_t)pairs[q >> 16 & 0xFFFF] << 16 |
         (uint64_t)pairs[q >> 32 & 0xFFFF] << 32 | (uint64_t)pairs[q >> 48] << 48;
}

struct avx512_isa {
  static constexpr size_t block_bytes = 64, block_room = 64;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *pairs, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v = _mm512_loadu_si512(p);
    const uint64_t high = _mm512_movepi8_mask(v);
    uint64_t stops = high;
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
    // The pairs of bytes from 0x80 the block starts with, up to sixteen.
    unsigned n = (unsigned)_tzcnt_u64(~high) / 2;
    if (n == 0) return false;
    if (n > 16) n = 16;
    const __m128i w0 = _mm_loadu_si128((const __m128i *)p);
    const __m128i w1 = _mm_loadu_si128((const __m128i *)(p + 16));
    const __m256i codes =
        _mm256_setr_epi64x((long long)four_codes(pairs, (uint64_t)_mm_cvtsi128_si64(w0)),
                           (long long)four_codes(pairs, (uint64_t)_mm_extract_epi64(w0, 1)),
                           (long long)four_codes(pairs, (uint64_t)_mm_cvtsi128_si64(w1)),
                           (long long)four_codes(pairs, (uint64_t)_mm_extract_epi64(w1, 1)));
    // Up to the first that is unassigned: rare, and a branch of its own,
    // so that the next block's position does not wait for the loads from
    // the table, as it would for a conditional move.
    const uint32_t unassigned = _mm256_testn_epi16_mask(codes, codes) & ((1u << n) - 1);
    if (__builtin_expect(unassigned != 0, 0)) {
      n = (unsigned)_tzcnt_u32(unassigned);
      if (n == 0) return false;
    }
    const __m512i u = _mm512_cvtepu16_epi32(codes);
    const __mmask16 two = _mm512_cmplt_epu32_mask(u, _mm512_set1_epi32(0x800));
    const __m512i low6 = _mm512_and_si512(u, _mm512_set1_epi32(0x3F));
    const __m512i three_forms = _mm512_or_si512(
        _mm512_set1_epi32(0x8080E0),
        _mm512_or_si512(
            _mm512_or_si512(_mm512_srli_epi32(u, 12),
                            _mm512_slli_epi32(_mm512_and_si512(u, _mm512_set1_epi32(0xFC0)), 2)),
            _mm512_slli_epi32(low6, 16)));
    const __m512i two_forms =
        _mm512_or_si512(_mm512_set1_epi32(0x80C0),
                        _mm512_or_si512(_mm512_srli_epi32(u, 6), _mm512_slli_epi32(low6, 8)));
    const __m512i forms = _mm512_mask_mov_epi32(three_forms, two, two_forms);
    // Three bytes of each lane, two of a two-byte form's, of the first n.
    uint64_t keep = 0x7777777777777777ull & ~_pdep_u64(two, 0x4444444444444444ull);
    if (n < 16) keep &= (1ull << (4 * n)) - 1;
    const __m512i packed = _mm512_maskz_compress_epi8(keep, forms);
    const unsigned len = (unsigned)__builtin_popcountll(keep);
    _mm512_mask_storeu_epi8(o, (1ull << len) - 1, packed);
    p += 2 * n;
    o += len;
    return true;
  }
};

}  // namespace

GB2312_UTF8_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
