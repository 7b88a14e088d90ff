/*
 * Eight bytes of a byte-oriented text at a time, for the fast paths of the
 * UTF-8 modules: how many ASCII bytes a word starts with, a store of
 * exactly the first bytes of a word, so that nothing beyond the reported
 * output is written, and the copy of an ASCII run built on them.
 */
#ifndef BYTE_WORDS_H
#define BYTE_WORDS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Words are read as they lie in memory, the first byte the lowest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the fast path reads little-endian words");

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

// The number of ASCII bytes other than NUL that w starts with, 0 to 8.
inline size_t ascii_prefix(uint64_t w) {
  // Below the first byte that is NUL or from 0x80, no byte borrows, so the
  // lowest bit set is that byte's high bit.
  const uint64_t stop = (w & kHighBits) | ((w - kLowBits) & ~w & kHighBits);
  return stop == 0 ? 8 : (size_t)__builtin_ctzll(stop) / 8;
}

// Stores exactly the first n bytes of w (1 to 7).
inline void store_prefix(unsigned char *o, uint64_t w, size_t n) {
  if (n >= 4) {
    const uint32_t a = (uint32_t)w, b = (uint32_t)(w >> (8 * (n - 4)));
    memcpy(o, &a, 4);
    memcpy(o + n - 4, &b, 4);
  } else if (n >= 2) {
    const uint16_t a = (uint16_t)w, b = (uint16_t)(w >> (8 * (n - 2)));
    memcpy(o, &a, 2);
    memcpy(o + n - 2, &b, 2);
  } else {
    o[0] = (unsigned char)w;
  }
}

// Copies the ASCII at p, whose first eight bytes are the word w and start
// with an ASCII byte: whole blocks of eight while eight bytes of input and
// of room are left (English text is nothing else), then the bytes before
// the first that is not ASCII, in two overlapping stores. false when it
// stops at a NUL, which is not its to convert.
inline bool copy_ascii_run(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                           const unsigned char *out_end, uint64_t w) {
  const unsigned char *p = *pp;
  unsigned char *o = *op;
  size_t n = ascii_prefix(w);
  while (n == 8) {
    memcpy(o, &w, 8);
    p += 8;
    o += 8;
    if (end - p < 8 || out_end - o < 8) break;
    memcpy(&w, p, 8);
    n = ascii_prefix(w);
  }
  bool go_on = true;
  if (n != 8) {
    if (n == 0) {
      go_on = (w & 0xFF) != 0;  // else a block that starts with something else
    } else {
      store_prefix(o, w, n);
      p += n;
      o += n;
    }
  }
  *pp = p;
  *op = o;
  return go_on;
}

#endif
