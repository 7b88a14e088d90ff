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

#include "kernels/kernel_isa.h"

// Words are read as they lie in memory, the first byte the lowest.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the kernels read little-endian words");

namespace {
namespace gb2312_utf8 {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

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
    uint32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + n - 4, 4);
    store32(o, a);
    store32(o + n - 4, b);
  } else if (n >= 2) {
    uint16_t a, b;
    memcpy(&a, p, 2);
    memcpy(&b, p + n - 2, 2);
    store16(o, a);
    store16(o + n - 2, b);
  } else {
    o[0] = p[0];
  }
}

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

// Copies the ASCII at p, whose first eight bytes are the word w and start
// with an ASCII byte: whole blocks of eight while eight bytes of input and
// of room are left, then the bytes before the first that is not ASCII,
// exactly. false when it copied nothing (a NUL where the kernel stops).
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

// Where eight bytes of input and twelve of room are left, one load shows
// whether four pairs with three-byte forms come (the bulk of Chinese
// text), converted at once; false, with nothing written, for anything else.
KERNEL_INLINE bool four_pair_step(const uint16_t *pairs, const unsigned char *&p,
                                  unsigned char *&o, const unsigned char *o_end) {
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
