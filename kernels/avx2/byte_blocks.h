/*
 * What the AVX2 kernels between two byte encodings share, and the AVX-512
 * ones with them (their features hold AVX2): the ASCII a block of 32 bytes
 * starts with, copied exactly, and eight entries of a 64K table looked up
 * at once.
 */
#ifndef KERNELS_AVX2_BYTE_BLOCKS_H
#define KERNELS_AVX2_BYTE_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"

namespace {
namespace byte_blocks {

// Copies exactly n bytes (1 to 31) from p to o.
KERNEL_INLINE void copy_exact_31(unsigned char *o, const unsigned char *p, size_t n) {
  if (n >= 16) {
    _mm_storeu_si128((__m128i *)o, _mm_loadu_si128((const __m128i *)p));
    _mm_storeu_si128((__m128i *)(o + n - 16), _mm_loadu_si128((const __m128i *)(p + n - 16)));
  } else if (n >= 8) {
    byte_words::store64(o, byte_words::load64(p));
    byte_words::store64(o + n - 8, byte_words::load64(p + n - 8));
  } else {
    byte_words::copy_up_to_8(o, p, n);
  }
}

// The block step of a shape's Steps (byte_loop.h): the 32 bytes at p
// copied whole where they are all ASCII (and none NUL where NUL stops the
// kernel), else the ASCII they start with, exactly, else the shape's step
// on them, Steps::rest_of_block(table, bytes, those from 0x80, p, o). The
// bytes go to it as values: kept in a structure, they went through the
// stack, and Chinese text ran a tenth slower.
template <typename Steps>
struct avx2_start {
  static constexpr size_t block_bytes = 32, block_room = 32;
  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *table, const unsigned char *&p,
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
    if ((p[0] & 0x80) != 0) return Steps::rest_of_block(table, v, high, p, o);
    const size_t n = (size_t)_tzcnt_u32(stops);
    if (n == 0) return false;  // NUL
    copy_exact_31(o, p, n);
    p += n;
    o += n;
    return true;
  }
};

// The entries of a table of 64K for the eight 16-bit keys in k, inserted
// lane by lane: built in general-purpose registers, the entries were
// spilled and merged again with vector instructions.
KERNEL_INLINE __m128i eight_entries(const uint16_t *table, __m128i k) {
  __m128i e = _mm_cvtsi32_si128(table[_mm_extract_epi16(k, 0)]);
  e = _mm_insert_epi16(e, table[_mm_extract_epi16(k, 1)], 1);
  e = _mm_insert_epi16(e, table[_mm_extract_epi16(k, 2)], 2);
  e = _mm_insert_epi16(e, table[_mm_extract_epi16(k, 3)], 3);
  e = _mm_insert_epi16(e, table[_mm_extract_epi16(k, 4)], 4);
  e = _mm_insert_epi16(e, table[_mm_extract_epi16(k, 5)], 5);
  e = _mm_insert_epi16(e, table[_mm_extract_epi16(k, 6)], 6);
  return _mm_insert_epi16(e, table[_mm_extract_epi16(k, 7)], 7);
}

}  // namespace byte_blocks
}  // namespace

#endif
