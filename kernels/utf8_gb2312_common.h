/*
 * The steps every UTF-8 to GB2312 kernel is made of, with the scalar
 * reference for each: one character at a time, eight bytes of input at a
 * time, and the loop that runs them. A vector kernel supplies a block step
 * of its own (an Isa type) that the loop tries first; everything here is
 * inlined into it. As in ucs4_gb2312_common.h, the steps have internal
 * linkage so that each kernel's file compiles them for its own
 * instruction set.
 */
#ifndef UTF8_GB2312_COMMON_H
#define UTF8_GB2312_COMMON_H

#include <stdint.h>
#include <string.h>

#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"

namespace {
namespace utf8_gb2312 {

using namespace byte_words;

// The code point of the three-byte sequence in the low bytes of w, first
// byte lowest, its framing already tested.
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

// One character, the reference of every kernel: false, with nothing
// written, when it is not the kernel's or does not fit.
template <bool StopNul>
KERNEL_INLINE bool convert_one(const uint16_t *index, const unsigned char *&p,
                               const unsigned char *end, unsigned char *&o, unsigned char *o_end) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    if ((StopNul && b0 == 0) || o == o_end) return false;
    *o++ = (unsigned char)b0;
    ++p;
    return true;
  }
  // Chinese text is mostly three-byte sequences: test those first.
  uint32_t u;
  size_t len;
  if ((b0 & 0xF0) == 0xE0) {
    if (end - p < 3) return false;
    const unsigned b1 = p[1], b2 = p[2];
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
    u = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    if (u < 0x800) return false;  // overlong
    len = 3;
  } else if ((b0 & 0xE0) == 0xC0) {
    if (end - p < 2) return false;
    const unsigned b1 = p[1];
    if ((b1 & 0xC0) != 0x80) return false;
    u = (b0 & 0x1F) << 6 | (b1 & 0x3F);
    if (u < 0x80) return false;  // overlong
    len = 2;
  } else {
    return false;
  }
  const uint16_t e = index[u];
  if (e == 0 || o_end - o < 2) return false;
  store16(o, e);
  o += 2;
  p += len;
  return true;
}

// Where eight bytes of input and of room are left, one load shows whether
// two three-byte sequences come, or one, each converted at once. false,
// with nothing written, for anything else.
KERNEL_INLINE bool three_byte_step(const uint16_t *index, const unsigned char *&p,
                                   unsigned char *&o) {
  const uint64_t w = load64(p);
  if ((w & 0xC0C0F0C0C0F0ull) == 0x8080E08080E0ull) {
    const uint64_t both_values = two_three_byte_values(w);
    // Overlong forms (a value below U+0800) and everything without a form
    // go one at a time.
    if (((both_values & 0xF800) == 0) | ((both_values & (0xF800ull << 24)) == 0)) return false;
    const uint16_t e1 = index[both_values & 0xFFFF], e2 = index[both_values >> 24 & 0xFFFF];
    if ((e1 == 0) | (e2 == 0)) return false;
    store32(o, (uint32_t)e1 | (uint32_t)e2 << 16);
    o += 4;
    p += 6;
    return true;
  }
  if ((w & 0xC0C0F0) == 0x8080E0) {
    const uint32_t u = three_byte_value(w);
    const uint16_t e = index[u];
    if (u < 0x800 || e == 0) return false;
    store16(o, e);
    o += 2;
    p += 3;
    return true;
  }
  return false;
}

// As three_byte_step, and a run of ASCII: false, with nothing written, for
// anything else (two-byte sequences and what needs care go one character
// at a time).
template <bool StopNul>
KERNEL_INLINE bool word_step(const uint16_t *index, const unsigned char *&p,
                             const unsigned char *end, unsigned char *&o,
                             const unsigned char *o_end) {
  if (three_byte_step(index, p, o)) return true;
  const uint64_t w = load64(p);
  if ((w & 0x80) == 0) return copy_ascii_run<StopNul>(p, end, o, o_end, w);
  return false;
}

// The loop of every kernel: the kernel's own block step where it has one
// and enough input and room are left, else eight bytes at a time, else
// one character, up to the character that stops the kernel.
template <typename Isa, bool StopNul>
KERNEL_INLINE size_t run(const uint16_t *index, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  const unsigned char *p = in;
  const unsigned char *const end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    if constexpr (Isa::block_bytes != 0) {
      if ((size_t)(end - p) >= Isa::block_bytes && (size_t)(o_end - o) >= Isa::block_room &&
          Isa::template block<StopNul>(index, p, o))
        continue;
    }
    if constexpr (Isa::block_bytes != 0) {
      // Once the block step has failed, the rest of a run shorter than a
      // block two at a time: a block tried between them fails again, and
      // cost a tenth on Chinese verse.
      bool any = false;
      while (end - p >= 8 && o_end - o >= 8 && three_byte_step(index, p, o)) any = true;
      if (any) continue;
    }
    if (end - p >= 8 && o_end - o >= 8 && word_step<StopNul>(index, p, end, o, o_end)) continue;
    if (p == end || !convert_one<StopNul>(index, p, end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

}  // namespace utf8_gb2312
}  // namespace

// A kernel's two variants from its Isa type, as the table expects them.
#define UTF8_GB2312_KERNEL(name, Isa)                                                          \
  namespace {                                                                                  \
  size_t name##_convert(const uint16_t *index, const unsigned char *in, size_t bytes,          \
                        unsigned char *out, size_t room, size_t *written) {                    \
    return utf8_gb2312::run<Isa, false>(index, in, bytes, out, room, written);                 \
  }                                                                                            \
  size_t name##_convert_stopping(const uint16_t *index, const unsigned char *in, size_t bytes, \
                                 unsigned char *out, size_t room, size_t *written) {           \
    return utf8_gb2312::run<Isa, true>(index, in, bytes, out, room, written);                  \
  }                                                                                            \
  }                                                                                            \
  extern const utf8_gb2312_kernel utf8_gb2312_##name##_kernel = {name##_convert,               \
                                                                 name##_convert_stopping};

#endif
