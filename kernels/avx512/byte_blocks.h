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
// masked store; the NULs that stop the kernel kept too.
struct avx512_start {
  static constexpr size_t block_bytes = 64, block_room = 64;
  struct block {
    __m512i v;
    uint64_t high, nul;
  };
  template <bool StopNul>
  static KERNEL_INLINE int ascii_start(const unsigned char *&p, unsigned char *&o, block *b) {
    b->v = _mm512_loadu_si512(p);
    b->high = _mm512_movepi8_mask(b->v);
    b->nul = StopNul ? _mm512_testn_epi8_mask(b->v, b->v) : 0;
    const uint64_t stops = b->high | b->nul;
    if (stops == 0) {
      _mm512_storeu_si512(o, b->v);
      p += 64;
      o += 64;
      return 1;
    }
    if ((p[0] & 0x80) != 0) return -1;
    const size_t n = (size_t)_tzcnt_u64(stops);
    if (n == 0) return 0;
    _mm512_mask_storeu_epi8(o, (1ull << n) - 1, b->v);
    p += n;
    o += n;
    return 1;
  }
};

}  // namespace byte_blocks
}  // namespace

#endif
