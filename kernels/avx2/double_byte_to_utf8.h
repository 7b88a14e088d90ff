/*
 * The AVX2 steps from a double-byte encoding to UTF-8: 32 bytes of
 * input classified at once. A block of ASCII is copied whole, the ASCII
 * a block starts with exactly; a run of up to eight pairs, whatever
 * their trails (a lead found by its place in its run of bytes from
 * 0x80, double_byte_steps.h), has its code
 * points loaded from the table one by one (which beat a gather of a
 * table beyond the first-level cache) and is encoded in one register,
 * the three-byte forms packed with a shuffle and stored exactly as long
 * as the run. A pair with a two-byte form, and anything that needs
 * care, is the common steps'.
 */
#ifndef KERNELS_AVX2_DOUBLE_BYTE_TO_UTF8_H
#define KERNELS_AVX2_DOUBLE_BYTE_TO_UTF8_H

#include "kernels/avx2/byte_blocks.h"
#include "kernels/generic/double_byte_to_utf8.h"

namespace {
namespace double_byte_to_utf8 {

struct avx2_steps : byte_blocks::avx2_start<avx2_steps> {
  static KERNEL_INLINE bool rest_of_block(const uint16_t *pairs, __m256i, uint32_t high,
                                          const unsigned char *&p, unsigned char *&o) {
    // The pairs of bytes from 0x80 the block starts with, up to eight, and
    // where that run is of odd length, so that it ends in a lead whose
    // trail is below 0x80, the pairs that follow one another from p, each
    // lead found by its place in its run (double_byte_steps.h). A lead
    // before a byte that is no trail of it is a pair the table has not,
    // where the lookups stop.
    const unsigned run = (unsigned)_tzcnt_u32(~high);
    size_t n = run / 2 > 8 ? 8 : run / 2;
    if (run % 2 != 0 && run < 16) {
      const uint32_t not_leads = ~(uint32_t)double_byte_steps::leads_of(high) & 0x5555u;
      n = not_leads == 0 ? 8 : (size_t)_tzcnt_u32(not_leads) / 2;
    }
    if (n == 0) return false;
    const __m128i w = _mm_loadu_si128((const __m128i *)p);
    const __m128i codes = byte_blocks::eight_entries(pairs, w);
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
      byte_blocks::copy_exact_31(o, buf, 3 * n);
    }
    p += 2 * n;
    o += 3 * n;
    return true;
  }
};

}  // namespace double_byte_to_utf8
}  // namespace

#endif
