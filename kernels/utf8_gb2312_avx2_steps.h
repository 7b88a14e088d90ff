/*
 * The step of the AVX2 and AVX-512 UTF-8 to double-byte kernels that
 * Chinese text spends its time in: eight three-byte sequences at the start
 * of a block, decoded in one register and looked up in the index. Included
 * by both kernels' files after their target pragmas, so that each compiles
 * it for its own instruction set (the AVX-512 kernel's set holds AVX2).
 */
#ifndef UTF8_GB2312_AVX2_STEPS_H
#define UTF8_GB2312_AVX2_STEPS_H

#include <immintrin.h>

#include "kernels/utf8_gb2312_common.h"

namespace {
namespace utf8_gb2312 {

// The index of the first 16-bit lane of w that is zero, 4 if none.
KERNEL_INLINE unsigned first_zero_lane16(uint64_t w) {
  const uint64_t z = (w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull;
  return z == 0 ? 4 : (unsigned)__builtin_ctzll(z) / 16;
}

// Whether the 32 bytes v at p start with eight three-byte sequences; if
// so, *entries holds the index entries of those of them up to the first
// that is overlong or has no form, *converted how many (1 to 8). false,
// with nothing stored, where they are not eight or the first has no form.
KERNEL_INLINE bool eight_three_byte(const uint16_t *index, const unsigned char *p, __m256i v,
                                    __m128i *entries, size_t *converted) {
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
  *entries = e;
  *converted = chars;
  return true;
}

}  // namespace utf8_gb2312
}  // namespace

#endif
