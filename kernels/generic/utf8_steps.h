/*
 * The UTF-8 steps of the kernels: a sequence of up to three bytes decoded
 * for the tails, where a kernel goes one character at a time, and the
 * forms of three bytes decoded and encoded a word at a time for their
 * bulk. The tails read and write UTF-8 as everything here does
 * (encodings/utf8_form.h), which a folder's kernels.cpp includes before
 * its region.
 */
#ifndef KERNELS_UTF8_STEPS_H
#define KERNELS_UTF8_STEPS_H

#include <stddef.h>
#include <stdint.h>

// Its inline functions have external linkage: compiled in a region, a
// copy could stand in for every other (see kernels/region_begin.h).
#if defined(KERNEL_REGION_OPEN) && !defined(UTF8_FORM_H)
#error "include encodings/utf8_form.h before the region"
#endif
#include "encodings/utf8_form.h"
#include "kernels/kernel_isa.h"

namespace {
namespace utf8_steps {

// The value of the well-formed sequence of one to three bytes at p, before
// end, and its length; 0 where the sequence is cut, ill-formed (a
// surrogate among it) or of four bytes, which the reader must see.
KERNEL_INLINE size_t decode_up_to_three(const unsigned char *p, const unsigned char *end,
                                        uint32_t *u) {
  int error = 0;
  const int n = utf8_read_sequence(p, (size_t)(end - p), u, &error);
  return error == 0 && n <= 3 ? (size_t)n : 0;
}

// Whether the low three bytes of w (first byte lowest) frame a three-byte
// sequence; the low six, two of them.
KERNEL_INLINE bool frames_three(uint64_t w) { return (w & 0xC0C0F0) == 0x8080E0; }
KERNEL_INLINE bool frames_two_threes(uint64_t w) {
  return (w & 0xC0C0F0C0C0F0ull) == 0x8080E08080E0ull;
}

// The code point of the three-byte sequence in the low bytes of w, its
// framing already tested.
KERNEL_INLINE uint32_t three_byte_value(uint64_t w) {
  return (uint32_t)((w & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F));
}

// The code points of the two three-byte sequences in the low six bytes of
// w, their framing already tested: the first in bits 0..15, the second in
// bits 24..39. Each of the three shifts moves one field of both sequences
// into place at once.
KERNEL_INLINE uint64_t two_three_byte_values(uint64_t w) {
  constexpr uint64_t lanes = 1 | 1ull << 24;
  return ((w << 12) & 0xF000 * lanes) | ((w >> 2) & 0xFC0 * lanes) | ((w >> 16) & 0x3F * lanes);
}

// The three-byte form of a code point from U+0800 in the low bytes of a
// word, first byte lowest.
KERNEL_INLINE uint32_t three_byte_form(uint32_t u) {
  return (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
}

// What a block of windows of 64 bytes of UTF-8 on a grid takes from one
// of them, from masks of its bytes (bit i for byte i): cont the
// continuations, lead the leads from 0xC0, lead3 those from 0xE0, stops
// the bytes it never takes (leads from 0xF0, NUL where the kernel stops
// at it); *carry holds the continuations that the leads of the window
// before still expect (bits 0 and 1), and is updated for the next one.
struct window_take {
  uint64_t starts;   // where the characters it takes begin
  unsigned end;      // the byte after them
  bool ends_block;   // nothing after end is taken (else end is 64)
  bool drop_before;  // nor is the last character of the window before
};
KERNEL_INLINE window_take take_from_window(uint64_t cont, uint64_t lead, uint64_t lead3,
                                           uint64_t stops, bool last, uint64_t *carry) {
  const uint64_t expected = lead << 1 | lead3 << 2 | *carry;
  const uint64_t errors = (cont ^ expected) | stops;
  *carry = lead >> 63 | lead3 >> 62;
  window_take t = {~cont, 64, last, false};
  if (__builtin_expect(errors == 0, 1)) {
    if (last) {
      // The character that the block's end cuts is the next block's.
      const unsigned cut = (lead >> 63) != 0 ? 1u : (unsigned)(lead3 >> 62 & 1) * 2;
      t.starts &= ~0ull >> cut;
      t.end = 64 - cut;
    }
    return t;
  }
  // Up to the first byte out of place; where it was expected as a
  // continuation, without the character that expected it, whose lead is
  // one or two bytes before (a start there is that lead: a continuation
  // expected after it would be out of place before).
  const unsigned b = (unsigned)__builtin_ctzll(errors);
  t.starts = b == 0 ? 0 : ~cont & (~0ull >> (64 - b));
  t.end = b;
  t.ends_block = true;
  if ((expected >> b & 1) != 0) {
    const unsigned lead_at = b >= 1 && (t.starts >> (b - 1) & 1) != 0   ? b - 1
                             : b >= 2 && (t.starts >> (b - 2) & 1) != 0 ? b - 2
                                                                        : 64;
    if (lead_at == 64) {
      t.drop_before = true;
      t.end = 0;
    } else {
      t.starts &= ~(1ull << lead_at);
      t.end = lead_at;
    }
  }
  return t;
}

}  // namespace utf8_steps
}  // namespace

#endif
