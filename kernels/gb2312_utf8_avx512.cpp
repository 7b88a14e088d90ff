/*
 * The AVX-512 GB2312 to UTF-8 kernel: 64 bytes of input classified at
 * once; a block of ASCII copied whole, the ASCII a block starts with in one
 * masked store, and a run of up to eight pairs whose code points are
 * loaded from the table one by one and encoded in one register as in the
 * AVX2 kernel. A pair with a two-byte form, and anything that needs care,
 * is the common steps'.
 *
 * Measured on Zen 5 (interleaved, best of 400): windows of 64 bytes taking
 * any mix of ASCII and pairs at once (the leads found from the parity of
 * each run, the forms squeezed together with VBMI2 and written with masked
 * stores) were a twentieth faster on Chinese verse but two fifths slower
 * on the mixed text of manual pages, where every short run of Chinese took
 * a window whose position waited for the last one's classification;
 * windows taken only for longer runs were slower on both, and so were runs
 * of up to sixteen pairs squeezed together.
 */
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

using namespace gb2312_utf8;

struct avx512_isa {
  static constexpr size_t block_bytes = 64, block_room = 64;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *pairs, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v64 = _mm512_loadu_si512(p);
    const uint64_t high = _mm512_movepi8_mask(v64);
    uint64_t stops = high;
    if (StopNul) stops |= _mm512_testn_epi8_mask(v64, v64);
    if (stops == 0) {
      _mm512_storeu_si512(o, v64);
      p += 64;
      o += 64;
      return true;
    }
    if ((p[0] & 0x80) == 0) {
      const size_t n = (size_t)_tzcnt_u64(stops);
      if (n == 0) return false;  // NUL
      _mm512_mask_storeu_epi8(o, (1ull << n) - 1, v64);
      p += n;
      o += n;
      return true;
    }
    // The pairs of bytes from 0x80 the block starts with, up to eight.
    size_t n = (size_t)_tzcnt_u64(~high) / 2;
    if (n == 0) return false;
    if (n > 8) n = 8;
    const __m128i w = _mm_loadu_si128((const __m128i *)p);
    // Inserted lane by lane: built in general-purpose registers, the code
    // points were spilled and merged again with vector instructions.
    __m128i codes = _mm_cvtsi32_si128(pairs[_mm_extract_epi16(w, 0)]);
    codes = _mm_insert_epi16(codes, pairs[_mm_extract_epi16(w, 1)], 1);
    codes = _mm_insert_epi16(codes, pairs[_mm_extract_epi16(w, 2)], 2);
    codes = _mm_insert_epi16(codes, pairs[_mm_extract_epi16(w, 3)], 3);
    codes = _mm_insert_epi16(codes, pairs[_mm_extract_epi16(w, 4)], 4);
    codes = _mm_insert_epi16(codes, pairs[_mm_extract_epi16(w, 5)], 5);
    codes = _mm_insert_epi16(codes, pairs[_mm_extract_epi16(w, 6)], 6);
    codes = _mm_insert_epi16(codes, pairs[_mm_extract_epi16(w, 7)], 7);
    // Up to the first that is unassigned (0) or has a two-byte form.
    const __m128i below = _mm_cmpeq_epi16(_mm_min_epu16(codes, _mm_set1_epi16(0x7FF)), codes);
    // Rare, and a branch of its own, so that the next block's position
    // does not wait for the loads from the table, as it would for a
    // conditional move.
    const uint32_t small = (uint32_t)_mm_movemask_epi8(below) & ((1u << (2 * n)) - 1);
    if (__builtin_expect(small != 0, 0)) {
      n = (size_t)_tzcnt_u32(small) / 2;
      if (n == 0) return false;
    }
    const __m256i u = _mm256_cvtepu16_epi32(codes);
    const __m256i forms = _mm256_or_si256(
        _mm256_set1_epi32(0x8080E0),
        _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi32(u, 12),
                            _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0xFC0)), 2)),
            _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0x3F)), 16)));
    // Three bytes of each lane, twelve in each half, then the halves side
    // by side: 24 bytes from the first.
    const __m256i packed = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(
            forms, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                    4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)),
        _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm256_mask_storeu_epi8(o, (__mmask32)_bzhi_u32(~0u, (unsigned)(3 * n)), packed);
    p += 2 * n;
    o += 3 * n;
    return true;
  }
};

}  // namespace

GB2312_UTF8_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
