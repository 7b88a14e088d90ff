/*
 * What the AVX-512 kernels between two byte encodings share: the ASCII a
 * window of 64 bytes starts with, copied in one store.
 */
#ifndef KERNELS_AVX512_BYTE_BLOCKS_H
#define KERNELS_AVX512_BYTE_BLOCKS_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/avx2/byte_blocks.h"

namespace {
namespace byte_blocks {

// As avx2_start, 64 bytes at a time, the ASCII a block starts with in one
// masked store; the shape's step on the rest takes the NULs that stop the
// kernel too: Steps::rest_of_block(table, bytes, high, nul, p, o).
template <typename Steps>
struct avx512_start {
  static constexpr size_t block_bytes = 64, block_room = 64;
  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *table, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v = _mm512_loadu_si512(p);
    const uint64_t high = _mm512_movepi8_mask(v);
    const uint64_t nul = StopNul ? _mm512_testn_epi8_mask(v, v) : 0;
    const uint64_t stops = high | nul;
    if (stops == 0) {
      _mm512_storeu_si512(o, v);
      p += 64;
      o += 64;
      return true;
    }
    if ((p[0] & 0x80) != 0) return Steps::rest_of_block(table, v, high, nul, p, o);
    const size_t n = (size_t)_tzcnt_u64(stops);
    if (n == 0) return false;  // NUL
    _mm512_mask_storeu_epi8(o, (1ull << n) - 1, v);
    p += n;
    o += n;
    return true;
  }
};

}  // namespace byte_blocks
}  // namespace

#endif
