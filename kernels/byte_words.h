/*
 * The kernels' loads and stores of words at any address (every one of
 * them is made here), and eight bytes of a byte-oriented text at a time,
 * for the kernels and fast paths that read or write bytes (UTF-8, a
 * double-byte encoding): how many ASCII bytes a word starts with, stores
 * of exactly the first bytes of a word or of a span, so that nothing
 * beyond the reported output is written, and the copy of an ASCII run
 * built on them.
 *
 * Internal linkage, as in the kernels' shape headers: each folder's
 * kernels.cpp compiles these for its own instruction set, and no linker
 * may merge a copy built for one set into a file built for another.
 */
#ifndef BYTE_WORDS_H
#define BYTE_WORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernels/kernel_isa.h"

// Words are read as they lie in memory, the first byte the lowest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte words are read little-endian");

namespace {
namespace byte_words {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

KERNEL_INLINE uint16_t load16(const unsigned char *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
KERNEL_INLINE uint32_t load32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
KERNEL_INLINE uint64_t load64(const unsigned char *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
KERNEL_INLINE void store16(unsigned char *p, uint16_t v) { memcpy(p, &v, 2); }
KERNEL_INLINE void store32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }
KERNEL_INLINE void store64(unsigned char *p, uint64_t v) { memcpy(p, &v, 8); }

// The number of ASCII bytes that w starts with, 0 to 8; NUL among them
// unless StopNul.
template <bool StopNul>
KERNEL_INLINE size_t ascii_prefix(uint64_t w) {
  uint64_t stop = w & kHighBits;
  // Below the first byte that is NUL or from 0x80, no byte borrows, so the
  // lowest bit set is that byte's high bit.
  if (StopNul) stop |= (w - kLowBits) & ~w & kHighBits;
  return stop == 0 ? 8 : (size_t)__builtin_ctzll(stop) / 8;
}

// Copies exactly n bytes (1 to 8) from p to o: two overlapping stores.
KERNEL_INLINE void copy_up_to_8(unsigned char *o, const unsigned char *p, size_t n) {
  if (n >= 4) {
    const uint32_t a = load32(p), b = load32(p + n - 4);
    store32(o, a);
    store32(o + n - 4, b);
  } else if (n >= 2) {
    const uint16_t a = load16(p), b = load16(p + n - 2);
    store16(o, a);
    store16(o + n - 2, b);
  } else {
    o[0] = p[0];
  }
}

// Stores exactly the first n bytes (1 to 8) of w.
KERNEL_INLINE void store_prefix(unsigned char *o, uint64_t w, size_t n) {
  if (n == 8) {
    store64(o, w);
  } else if (n >= 4) {
    store32(o, (uint32_t)w);
    store32(o + n - 4, (uint32_t)(w >> (8 * (n - 4))));
  } else if (n >= 2) {
    store16(o, (uint16_t)w);
    store16(o + n - 2, (uint16_t)(w >> (8 * (n - 2))));
  } else {
    o[0] = (unsigned char)w;
  }
}

// Copies the ASCII at p, whose first eight bytes are the word w and start
// with an ASCII byte: whole blocks of eight while eight bytes of input and
// of room are left (English text is nothing else), then the bytes before
// the first that is not ASCII, exactly. false when it copied nothing (a
// NUL where the caller stops at it).
template <bool StopNul>
KERNEL_INLINE bool copy_ascii_run(const unsigned char *&p, const unsigned char *end,
                                  unsigned char *&o, const unsigned char *o_end, uint64_t w) {
  size_t n = ascii_prefix<StopNul>(w);
  const unsigned char *const p0 = p;
  while (n == 8) {
    store64(o, w);
    p += 8;
    o += 8;
    if (end - p < 8 || o_end - o < 8) return true;
    w = load64(p);
    n = ascii_prefix<StopNul>(w);
  }
  if (n != 0) {
    copy_up_to_8(o, p, n);
    p += n;
    o += n;
  }
  return p != p0;
}

}  // namespace byte_words
}  // namespace

#endif
