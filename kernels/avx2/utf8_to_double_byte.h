/*
 * The AVX2 steps from UTF-8 to a double-byte encoding: 32 bytes of input
 * classified at once. A block of ASCII is copied whole, the ASCII a block
 * starts with exactly; a run of up to eight three-byte sequences (Chinese)
 * is decoded in one register into its code points, whose forms are loaded
 * from the table one by one (a gather of a table larger than the
 * first-level cache ran slower than scalar loads on Zen 3) and stored
 * together, exactly as long as the run. What a block starts with otherwise
 * (a two-byte sequence, anything that needs care) is the common steps'.
 * The AVX-512 steps take the eight sequences from here.
 */
#ifndef KERNELS_AVX2_UTF8_TO_DOUBLE_BYTE_H
#define KERNELS_AVX2_UTF8_TO_DOUBLE_BYTE_H

#include "kernels/avx2/byte_blocks.h"
#include "kernels/generic/utf8_to_double_byte.h"

namespace {
namespace utf8_to_double_byte {

// The index of the first 16-bit lane of w that is zero, 4 if none.
KERNEL_INLINE unsigned first_zero_lane16(uint64_t w) {
  const uint64_t z = (w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull;
  return z == 0 ? 4 : (unsigned)__builtin_ctzll(z) / 16;
}

// Whether the 32 bytes v at p start with eight three-byte sequences; if
// so, *entries holds the forms of those of them up to the first
// that is overlong or has no form, *converted how many (1 to 8). false,
// with nothing stored, where they are not eight or the first has no form.
KERNEL_INLINE bool eight_three_byte(const uint16_t *forms, const unsigned char *p, __m256i v,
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
  const __m128i e = byte_blocks::eight_entries(forms, u16);
  const uint64_t w0 = (uint64_t)_mm_cvtsi128_si64(e), w1 = (uint64_t)_mm_extract_epi64(e, 1);
  // Up to the first that is overlong or has no form: rare, and a branch
  // of its own, so that the next block's position does not wait for the
  // loads from the table, as it would for a conditional move.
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

// A block that starts with eight three-byte sequences, converted up to the
// first that is overlong or has no form: false where it does not. The
// forms of fewer than eight are stored by Steps::store_forms, exactly.
template <typename Steps>
KERNEL_INLINE bool convert_three_byte_block(const uint16_t *forms, __m256i v,
                                            const unsigned char *&p, unsigned char *&o) {
  __m128i e;
  size_t chars;
  if (!eight_three_byte(forms, p, v, &e, &chars)) return false;
  if (__builtin_expect(chars == 8, 1)) {
    store64(o, (uint64_t)_mm_cvtsi128_si64(e));
    store64(o + 8, (uint64_t)_mm_extract_epi64(e, 1));
    p += 24;
    o += 16;
    return true;
  }
  Steps::store_forms(o, e, chars);
  p += 3 * chars;
  o += 2 * chars;
  return true;
}

struct avx2_steps : byte_blocks::avx2_start<avx2_steps> {
  static KERNEL_INLINE bool rest_of_block(const uint16_t *forms, __m256i v, uint32_t,
                                          const unsigned char *&p, unsigned char *&o) {
    return convert_three_byte_block<avx2_steps>(forms, v, p, o);
  }
  static KERNEL_INLINE void store_forms(unsigned char *o, __m128i e, size_t chars) {
    const uint64_t w0 = (uint64_t)_mm_cvtsi128_si64(e), w1 = (uint64_t)_mm_extract_epi64(e, 1);
    if (chars <= 4) {
      store_prefix(o, w0, 2 * chars);
    } else {
      store64(o, w0);
      store_prefix(o + 8, w1, 2 * (chars - 4));
    }
  }
};

}  // namespace utf8_to_double_byte
}  // namespace

#endif
