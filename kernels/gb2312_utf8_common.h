/*
 * The steps every GB2312 to UTF-8 kernel is made of, with the scalar
 * reference for each: one character at a time, eight bytes of input at a
 * time, and the loop that runs them. A vector kernel supplies a block step
 * of its own (an Isa type) that the loop tries first; everything here is
 * inlined into it, and has internal linkage so that each kernel's file
 * compiles it for its own instruction set.
 */
#ifndef GB2312_UTF8_COMMON_H
#define GB2312_UTF8_COMMON_H

#include <stdint.h>
#include <string.h>

#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"

namespace {
namespace gb2312_utf8 {

using namespace byte_words;

// The three-byte UTF-8 form of a code point from U+0800, first byte lowest.
KERNEL_INLINE uint32_t utf8_three(uint32_t u) {
  return (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
}

// The code point of the pair at p (lead from 0x80), 0 if the table has none.
KERNEL_INLINE uint32_t pair_code(const uint16_t *pairs, const unsigned char *p) {
  return pairs[(unsigned)p[0] | (unsigned)p[1] << 8];
}

// One character, the reference of every kernel: false, with nothing
// written, when it is not the kernel's or does not fit.
template <bool StopNul>
KERNEL_INLINE bool convert_one(const uint16_t *pairs, const unsigned char *&p,
                               const unsigned char *end, unsigned char *&o, unsigned char *o_end) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    if ((StopNul && b0 == 0) || o == o_end) return false;
    *o++ = (unsigned char)b0;
    ++p;
    return true;
  }
  if (end - p < 2) return false;
  const uint32_t u = pair_code(pairs, p);
  if (u == 0) return false;  // a lone lead, an unassigned pair, any other byte
  if (u < 0x800) {
    if (o_end - o < 2) return false;
    o[0] = (unsigned char)(0xC0 | u >> 6);
    o[1] = (unsigned char)(0x80 | (u & 0x3F));
    o += 2;
  } else {
    if (o_end - o < 3) return false;
    const uint32_t f = utf8_three(u);
    store16(o, (uint16_t)f);
    o[2] = (unsigned char)(f >> 16);
    o += 3;
  }
  p += 2;
  return true;
}

// Where eight bytes of input and twelve of room are left, one load shows
// whether four pairs with three-byte forms come (the bulk of Chinese
// text), converted at once; false, with nothing written, for anything else.
KERNEL_INLINE bool four_pair_step(const uint16_t *pairs, const unsigned char *&p, unsigned char *&o,
                                  const unsigned char *o_end) {
  const uint64_t w = load64(p);
  if ((w & kHighBits) != kHighBits || o_end - o < 12) return false;
  const uint32_t u1 = pairs[w & 0xFFFF], u2 = pairs[w >> 16 & 0xFFFF];
  const uint32_t u3 = pairs[w >> 32 & 0xFFFF], u4 = pairs[w >> 48];
  // Unassigned (0) and two-byte forms are below U+0800.
  if (!((u1 >= 0x800) & (u2 >= 0x800) & (u3 >= 0x800) & (u4 >= 0x800))) return false;
  const uint64_t first = utf8_three(u1) | (uint64_t)utf8_three(u2) << 24;
  const uint64_t second = utf8_three(u3) | (uint64_t)utf8_three(u4) << 24;
  store64(o, first | second << 48);
  store32(o + 8, (uint32_t)(second >> 16));
  o += 12;
  p += 8;
  return true;
}

// As four_pair_step, and a run of ASCII; false, with nothing written, for
// anything else, which goes one character at a time.
template <bool StopNul>
KERNEL_INLINE bool word_step(const uint16_t *pairs, const unsigned char *&p,
                             const unsigned char *end, unsigned char *&o,
                             const unsigned char *o_end) {
  if (four_pair_step(pairs, p, o, o_end)) return true;
  const uint64_t w = load64(p);
  if ((w & 0x80) == 0) return copy_ascii_run<StopNul>(p, end, o, o_end, w);
  return false;
}

// The loop of every kernel: the kernel's own block step where it has one
// and enough input and room are left, else eight bytes at a time, else
// one character, up to the character that stops the kernel.
template <typename Isa, bool StopNul>
KERNEL_INLINE size_t run(const uint16_t *pairs, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  const unsigned char *p = in;
  const unsigned char *const end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    if constexpr (Isa::block_bytes != 0) {
      if ((size_t)(end - p) >= Isa::block_bytes && (size_t)(o_end - o) >= Isa::block_room &&
          Isa::template block<StopNul>(pairs, p, o))
        continue;
    }
    if constexpr (Isa::block_bytes != 0) {
      // Once the block step has failed, the rest of a run shorter than a
      // block four pairs at a time: a block tried between them fails
      // again.
      bool any = false;
      while (end - p >= 8 && four_pair_step(pairs, p, o, o_end)) any = true;
      if (any) continue;
    }
    if (end - p >= 8 && o_end - o >= 8 && word_step<StopNul>(pairs, p, end, o, o_end)) continue;
    if (p == end || !convert_one<StopNul>(pairs, p, end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

}  // namespace gb2312_utf8
}  // namespace

// A kernel's two variants from its Isa type, as the table expects them.
#define GB2312_UTF8_KERNEL(name, Isa)                                                          \
  namespace {                                                                                  \
  size_t name##_convert(const uint16_t *pairs, const unsigned char *in, size_t bytes,          \
                        unsigned char *out, size_t room, size_t *written) {                    \
    return gb2312_utf8::run<Isa, false>(pairs, in, bytes, out, room, written);                 \
  }                                                                                            \
  size_t name##_convert_stopping(const uint16_t *pairs, const unsigned char *in, size_t bytes, \
                                 unsigned char *out, size_t room, size_t *written) {           \
    return gb2312_utf8::run<Isa, true>(pairs, in, bytes, out, room, written);                  \
  }                                                                                            \
  }                                                                                            \
  extern const gb2312_utf8_kernel gb2312_utf8_##name##_kernel = {name##_convert,               \
                                                                 name##_convert_stopping};

#endif
