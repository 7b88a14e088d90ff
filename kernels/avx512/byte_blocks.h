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

// A block step's start: the 64 bytes v at p, whose bytes from 0x80 are the
// bits of high and whose NULs that stop the kernel those of nul, copied
// whole where neither has any, else the ASCII they start with in one
// masked store. As ascii_start: 1 where it copied, 0 where the block
// starts with a NUL that stops the kernel, -1 where it starts with a byte
// from 0x80.
KERNEL_INLINE int ascii_start_64(__m512i v, uint64_t high, uint64_t nul, const unsigned char *&p,
                                 unsigned char *&o) {
  const uint64_t stops = high | nul;
  if (stops == 0) {
    _mm512_storeu_si512(o, v);
    p += 64;
    o += 64;
    return 1;
  }
  if ((p[0] & 0x80) != 0) return -1;
  const size_t n = (size_t)_tzcnt_u64(stops);
  if (n == 0) return 0;
  _mm512_mask_storeu_epi8(o, (1ull << n) - 1, v);
  p += n;
  o += n;
  return 1;
}

}  // namespace byte_blocks
}  // namespace

#endif
