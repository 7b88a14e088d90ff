/*
 * The steps every GB2312 to UCS-4LE kernel is made of, with the scalar
 * reference for each: one character at a time, pairs one by one, runs of
 * ASCII, and the loop that runs them. A kernel supplies its own test and
 * widening of ASCII, its own group of pairs or its own window of any mix
 * (an Isa type); everything here is inlined into it.
 * As in ucs4_gb2312_common.h, the steps have internal linkage so that each
 * kernel's file compiles them for its own instruction set.
 *
 * Which bytes form a character is learnt from a pair table (for GB2312
 * gb2312_pairs): 64K code points indexed by two bytes as one little-endian
 * 16-bit load, 0 for any two bytes that are not a mapped pair. The only
 * framing the kernels know is that a byte below 0x80 is ASCII and one from
 * 0x80 is part of a pair.
 */
#ifndef GB2312_UCS4_COMMON_H
#define GB2312_UCS4_COMMON_H

#include <stdint.h>
#include <string.h>

#include "kernels/kernel_isa.h"

namespace {
namespace gb2312_ucs4 {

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
KERNEL_INLINE void store32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }

// Whether escape restoration must see the ASCII character at p: an 'N'
// before "I-" or an 'I' before "L-", or one of their beginnings where the
// character after it may be incomplete, which the next call may complete.
// (Restoration gives any other 'N' or 'I' back as it stands, with no
// trace.)
KERNEL_INLINE bool may_begin_escape(unsigned b, const unsigned char *p,
                                    const unsigned char *p_end) {
  if (b != 'N' && b != 'I') return false;
  if (p_end - p < 3) return true;
  if (p[1] != (b == 'N' ? 'I' : 'L')) return false;
  if (p_end - p < 4) return true;
  return p[2] == '-';
}

// Whether the byte b, below 0x80, is a character the kernel converts.
template <unsigned V>
KERNEL_INLINE bool ascii_ok(unsigned b) {
  return !stops_at_nul(V) || b != 0;
}

// One character, the reference of every kernel: false, with nothing
// written, when it is not the kernel's or does not fit.
template <unsigned V>
KERNEL_INLINE bool convert_one(const uint16_t *pairs, const unsigned char *&p,
                               const unsigned char *const p_end, unsigned char *&o,
                               unsigned char *const o_end) {
  if (o_end - o < 4) return false;
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    if (!ascii_ok<V>(b0)) return false;
    if (stops_at_escapes(V) && may_begin_escape(b0, p, p_end)) return false;
    store32(o, b0);
    p += 1;
  } else {
    if (p_end - p < 2) return false;
    const uint16_t u = pairs[load16(p)];
    if (u == 0) return false;
    store32(o, u);
    p += 2;
  }
  o += 4;
  return true;
}

// Up to eight pairs at the input, looked up one by one: the pairs before
// the first two bytes that are not one are converted, and their number
// returned. The input must hold 16 bytes and the room 32.
KERNEL_INLINE size_t pairs_scalar(const uint16_t *pairs, const unsigned char *&p,
                                  unsigned char *&o) {
  size_t k = 0;
  for (; k < 8; ++k) {
    const uint16_t u = pairs[load16(p + 2 * k)];
    if (u == 0) break;
    store32(o + 4 * k, u);
  }
  p += 2 * k;
  o += 4 * k;
  return k;
}

// Which of the sixteen bytes at p end a run of ASCII (a bit for each): a
// byte from 0x80, and when stopping NUL, 'N' and 'I'. Without vector
// instructions.
template <unsigned V>
KERNEL_INLINE uint64_t ascii_stops_scalar(const unsigned char *p) {
  uint64_t stops = 0;
  for (unsigned k = 0; k < 16; ++k)
    if (p[k] >= 0x80 || !ascii_ok<V>(p[k]) || (stops_at_escapes(V) && (p[k] == 'N' || p[k] == 'I')))
      stops |= 1ull << k;
  return stops;
}

// The leads among the bytes from 0x80 of a window (a bit for each), when
// every run of them starts with a lead: those at an even offset from the
// start of their run. The carry of an addition clears the runs that start
// at odd positions.
KERNEL_INLINE uint64_t leads_of(uint64_t high) {
  const uint64_t run_starts = high & ~(high << 1);
  const uint64_t odd_starts = run_starts & 0xAAAAAAAAAAAAAAAAull;
  const uint64_t odd_runs = high & ~(high + odd_starts);
  return ((high & ~odd_runs) & 0x5555555555555555ull) | (odd_runs & 0xAAAAAAAAAAAAAAAAull);
}

// Widens the first n of the ascii_width bytes at p, all ASCII, to
// characters with exact stores: the kernel's chunks (widen_chunk widens
// ascii_chunk bytes), the last one overlapping its predecessor where n is
// no multiple of a chunk, and fewer than a chunk one by one. Nothing is
// written beyond the n characters.
template <typename Isa>
KERNEL_INLINE void widen_ascii_exactly(const unsigned char *p, unsigned char *o, size_t n) {
  constexpr size_t C = Isa::ascii_chunk;
  if (n < C) {
    for (size_t k = 0; k < n; ++k) store32(o + 4 * k, p[k]);
    return;
  }
  size_t k = 0;
  for (; k + C <= n; k += C) Isa::widen_chunk(p + k, o + 4 * k);
  if (k < n) Isa::widen_chunk(p + n - C, o + 4 * (n - C));
}

// The loop of every kernel: windows of any mix where the kernel has them,
// else a run of ASCII, up to as wide as the kernel widens it, else the
// pairs the kernel's group converts, else one character.
template <typename Isa, unsigned V>
KERNEL_INLINE size_t run(const uint16_t *pairs, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  constexpr size_t W = Isa::ascii_width;
  constexpr size_t G = Isa::pair_group;
  const unsigned char *p = in;
  const unsigned char *const p_end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    const size_t left = (size_t)(p_end - p);
    const size_t space = (size_t)(o_end - o);
    if constexpr (Isa::window_bytes != 0 && Isa::window_input != 0 && Isa::window_room != 0) {
      // A kernel that takes any mix of ASCII and pairs at once, as many
      // windows as it can; it stops at a character it leaves to the loop,
      // or near the end of the input or the room.
      if (left >= Isa::window_input && space >= Isa::window_room) {
        if (Isa::template windows<V>(pairs, p, p_end, o, o_end)) break;
        continue;
      }
    } else if (left >= W && space >= 4 * W && p[0] < 0x80 && p[1] < 0x80) {
      // (A lone ASCII byte, the newline at the end of a line of Chinese,
      // is left to the one-character step, which takes it without a test.)
      const uint64_t stops = Isa::template ascii_stops<V>(p);
      if (stops == 0) {
        // A whole width: the next step's position does not wait for the
        // test, as it would for the length of a shorter run.
#pragma GCC unroll 8
        for (size_t k = 0; k < W; k += Isa::ascii_chunk) Isa::widen_chunk(p + k, o + 4 * k);
        p += W;
        o += 4 * W;
        continue;
      }
      // A run up to the first byte that is not ASCII, which the mixed text
      // of ASCII words between Chinese ones is made of.
      if (const size_t n = (size_t)__builtin_ctzll(stops); n != 0) {
        widen_ascii_exactly<Isa>(p, o, n);
        p += n;
        o += 4 * n;
        continue;
      }
    } else if (left >= 2 * G && space >= 4 * G && p[0] >= 0x80) {
      if (Isa::pairs(pairs, p, o) != 0) continue;
    }
    if (left == 0 || !convert_one<V>(pairs, p, p_end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

}  // namespace gb2312_ucs4
}  // namespace

#define GB2312_UCS4_KERNEL_VARIANT(name, Isa, table, v)                                \
  size_t name##_convert_##v(const unsigned char *in, size_t bytes, unsigned char *out, \
                            size_t room, size_t *written) {                            \
    return gb2312_ucs4::run<Isa, v>(table, in, bytes, out, room, written);             \
  }
#define GB2312_UCS4_KERNEL(name, Isa, table)      \
  namespace {                                     \
  GB2312_UCS4_KERNEL_VARIANT(name, Isa, table, 0) \
  GB2312_UCS4_KERNEL_VARIANT(name, Isa, table, 1) \
  GB2312_UCS4_KERNEL_VARIANT(name, Isa, table, 2) \
  GB2312_UCS4_KERNEL_VARIANT(name, Isa, table, 3) \
  }                                               \
  extern const gb2312_ucs4_kernel name = {        \
      {name##_convert_0, name##_convert_1, name##_convert_2, name##_convert_3}};

#endif
