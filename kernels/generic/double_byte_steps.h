/*
 * What the kernels from a double-byte encoding share: which bytes form a
 * character, learnt from the table of pairs (double_byte_table: 64K code
 * points indexed by two bytes as one little-endian 16-bit load, 0 for any
 * two bytes that are not a pair). The only framing the kernels know is
 * that a byte below 0x80 is ASCII and one from 0x80 begins a pair (every
 * lead is from 0x80); where the trail bytes are from 0x80 too, which of a
 * run of such bytes are leads follows from their places in it.
 */
#ifndef KERNELS_GENERIC_DOUBLE_BYTE_STEPS_H
#define KERNELS_GENERIC_DOUBLE_BYTE_STEPS_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"

namespace {
namespace double_byte_steps {

// The code point of the pair at p (two bytes there), 0 if the table has
// none.
KERNEL_INLINE uint16_t pair_code(const uint16_t *pairs, const unsigned char *p) {
  return pairs[byte_words::load16(p)];
}

// The leads among the bytes from 0x80 of a window (a bit for each), when
// every run of them starts with a lead and holds pairs of two such bytes:
// those at an even offset from the start of their run. The carry of an
// addition clears the runs that start at odd positions.
KERNEL_INLINE uint64_t leads_of(uint64_t high) {
  const uint64_t run_starts = high & ~(high << 1);
  const uint64_t odd_starts = run_starts & 0xAAAAAAAAAAAAAAAAull;
  const uint64_t odd_runs = high & ~(high + odd_starts);
  return ((high & ~odd_runs) & 0x5555555555555555ull) | (odd_runs & 0xAAAAAAAAAAAAAAAAull);
}

// Up to n pairs at the input, looked up one by one: the pairs before the
// first two bytes that are not one are written, as Width bytes each (2:
// a target's two bytes, 4: a code point), and their number returned. The
// input must hold 2n bytes and the room Width * n. A count known at
// compile time (a std::integral_constant) keeps the loop as the scalar
// steps had it: a count of 8 given as a value ran Chinese text a tenth to
// a third slower, its loop entered and left by jumps.
template <unsigned Width, typename Count>
KERNEL_INLINE size_t pairs_one_by_one(const uint16_t *values, const unsigned char *&p,
                                      unsigned char *&o, Count n) {
  static_assert(Width == 2 || Width == 4, "a pair becomes two bytes or a code point");
  size_t k = 0;
  for (; k < n; ++k) {
    const uint16_t v = pair_code(values, p + 2 * k);
    if (v == 0) break;
    if constexpr (Width == 2)
      byte_words::store16(o + 2 * k, v);
    else
      byte_words::store32(o + 4 * k, v);
  }
  p += 2 * k;
  o += Width * k;
  return k;
}

}  // namespace double_byte_steps
}  // namespace

#endif
