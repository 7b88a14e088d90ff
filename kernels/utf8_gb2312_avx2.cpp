/*
 * The AVX2 UTF-8 to GB2312 kernel: 32 bytes of input classified at once.
 * A block of ASCII is copied whole, the ASCII a block starts with exactly;
 * a run of up to eight three-byte sequences (Chinese) is decoded in one
 * register into its code points, whose entries are loaded from the index
 * one by one (a gather of a table larger than the first-level cache ran
 * slower than scalar loads on Zen 3) and stored together, exactly as long
 * as the run. What a block starts with otherwise (a two-byte sequence,
 * anything that needs care) is the common steps'.
 */
#include <immintrin.h>

#include "kernels/utf8_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/utf8_gb2312_common.h"

namespace {

using namespace utf8_gb2312;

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

// The index of the first 16-bit lane of w that is zero, 4 if none.
KERNEL_INLINE unsigned first_zero_lane16(uint64_t w) {
  const uint64_t z = (w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull;
  return z == 0 ? 4 : (unsigned)__builtin_ctzll(z) / 16;
}

struct avx2_isa {
  static constexpr size_t block_bytes = 32, block_room = 32;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *index, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    uint32_t stops = (uint32_t)_mm256_movemask_epi8(v);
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
    // The run of three-byte sequences the block starts with: the bytes
    // that agree with a lead at every third position and continuations
    // between.
    const uint32_t lead3 = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_and_si256(v, _mm256_set1_epi8((char)0xF0)), _mm256_set1_epi8((char)0xE0)));
    const uint32_t cont = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_and_si256(v, _mm256_set1_epi8((char)0xC0)), _mm256_set1_epi8((char)0x80)));
    const uint32_t disagree = (lead3 ^ 0x49249249u) | (cont ^ 0xB6DB6DB6u);
    // Eight of them or none: the position of the next block is then known
    // before the block is decoded (a run's length, computed, made each
    // block wait for the last one's classification, and Chinese verse,
    // whose lines are shorter than two blocks, ran slower than the common
    // steps).
    if ((disagree & 0xFFFFFF) != 0) return false;
    size_t chars = 8;
    // Each sequence's three bytes in a 32-bit lane: the first four from
    // the low half of the block, the next four from 12 bytes on.
    const __m256i bytes = _mm256_shuffle_epi8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)p)),
                                _mm_loadu_si128((const __m128i *)(p + 12)), 1),
        _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                         -1, 6, 7, 8, -1, 9, 10, 11, -1));
    const __m256i u = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0F)), 12),
                        _mm256_and_si256(_mm256_srli_epi32(bytes, 2), _mm256_set1_epi32(0xFC0))),
        _mm256_and_si256(_mm256_srli_epi32(bytes, 16), _mm256_set1_epi32(0x3F)));
    const uint32_t overlong = (uint32_t)_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), u)));
    const __m128i u16 = _mm_packus_epi32(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
    // Inserted lane by lane: built in general-purpose registers, the
    // entries were spilled and merged again with vector instructions.
    __m128i e = _mm_cvtsi32_si128(index[_mm_extract_epi16(u16, 0)]);
    e = _mm_insert_epi16(e, index[_mm_extract_epi16(u16, 1)], 1);
    e = _mm_insert_epi16(e, index[_mm_extract_epi16(u16, 2)], 2);
    e = _mm_insert_epi16(e, index[_mm_extract_epi16(u16, 3)], 3);
    e = _mm_insert_epi16(e, index[_mm_extract_epi16(u16, 4)], 4);
    e = _mm_insert_epi16(e, index[_mm_extract_epi16(u16, 5)], 5);
    e = _mm_insert_epi16(e, index[_mm_extract_epi16(u16, 6)], 6);
    e = _mm_insert_epi16(e, index[_mm_extract_epi16(u16, 7)], 7);
    const uint64_t w0 = (uint64_t)_mm_cvtsi128_si64(e), w1 = (uint64_t)_mm_extract_epi64(e, 1);
    // Up to the first that is overlong or has no form: rare, and a branch
    // of its own, so that the next block's position does not wait for the
    // loads from the index, as it would for a conditional move.
    const uint64_t zero0 = (w0 - 0x0001000100010001ull) & ~w0 & 0x8000800080008000ull;
    const uint64_t zero1 = (w1 - 0x0001000100010001ull) & ~w1 & 0x8000800080008000ull;
    if (__builtin_expect(((zero0 | zero1 | overlong) != 0), 0)) {
      unsigned z = first_zero_lane16(w0);
      if (z == 4) z = 4 + first_zero_lane16(w1);
      const unsigned first_overlong = overlong == 0 ? 8 : (unsigned)_tzcnt_u32(overlong);
      if (z < chars) chars = z;
      if (first_overlong < chars) chars = first_overlong;
      if (chars == 0) return false;
    }
    if (__builtin_expect(chars == 8, 1)) {
      store64(o, w0);
      store64(o + 8, w1);
      p += 24;
      o += 16;
      return true;
    }
    if (chars <= 4) {
      store_prefix(o, w0, 2 * chars);
    } else {
      store64(o, w0);
      store_prefix(o + 8, w1, 2 * (chars - 4));
    }
    p += 3 * chars;
    o += 2 * chars;
    return true;
  }
};

}  // namespace

UTF8_GB2312_KERNEL(avx2, avx2_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
