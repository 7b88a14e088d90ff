/*
 * The AVX2 GB2312 to UTF-8 kernel: 32 bytes of input classified at once.
 * A block of ASCII is copied whole, the ASCII a block starts with exactly;
 * a run of up to eight pairs has its code points loaded from the table one
 * by one (which beat a gather of a table beyond the first-level cache) and
 * is encoded in one register, the three-byte forms packed with a shuffle
 * and stored exactly as long as the run. A pair with a two-byte form, and
 * anything that needs care, is the common steps'.
 */
#include <immintrin.h>

#include "kernels/gb2312_utf8_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/gb2312_utf8_common.h"

namespace {

using namespace gb2312_utf8;

// Copies exactly n bytes (1 to 31) from p to o.
KERNEL_INLINE void copy_exact_31(unsigned char *o, const unsigned char *p, size_t n) {
  if (n >= 16) {
    _mm_storeu_si128((__m128i *)o, _mm_loadu_si128((const __m128i *)p));
    _mm_storeu_si128((__m128i *)(o + n - 16), _mm_loadu_si128((const __m128i *)(p + n - 16)));
  } else if (n >= 8) {
    store64(o, load64(p));
    store64(o + n - 8, load64(p + n - 8));
  } else {
    copy_up_to_8(o, p, n);
  }
}

struct avx2_isa {
  static constexpr size_t block_bytes = 32, block_room = 32;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *pairs, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    const uint32_t high = (uint32_t)_mm256_movemask_epi8(v);
    uint32_t stops = high;
    if (StopNul)
      stops |= (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    if (stops == 0) {
      _mm256_storeu_si256((__m256i *)o, v);
      p += 32;
      o += 32;
      return true;
    }
    if ((p[0] & 0x80) == 0) {
      const size_t n = (size_t)_tzcnt_u32(stops);
      if (n == 0) return false;  // NUL
      copy_exact_31(o, p, n);
      p += n;
      o += n;
      return true;
    }
    // The pairs of bytes from 0x80 the block starts with, up to eight.
    size_t n = (size_t)_tzcnt_u32(~high) / 2;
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
    if (n == 8) {
      _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(packed));
      _mm_storel_epi64((__m128i *)(o + 16), _mm256_extracti128_si256(packed, 1));
    } else {
      alignas(32) unsigned char buf[32];
      _mm256_store_si256((__m256i *)buf, packed);
      copy_exact_31(o, buf, 3 * n);
    }
    p += 2 * n;
    o += 3 * n;
    return true;
  }
};

}  // namespace

GB2312_UTF8_KERNEL(avx2, avx2_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
