/*
 * A double-byte encoding to code points (UCS-4LE words): the steps every
 * kernel of this shape is made of, with the scalar reference for each: one
 * character at a time, pairs one by one, runs of ASCII, and the loop that
 * runs them. A folder supplies its own test and widening of ASCII, its own
 * group of pairs or its own window of any mix (a Steps type); everything
 * here is inlined into its kernel.
 *
 * The kernels take ASCII (NUL among it) and the pairs that the table maps;
 * they stop before anything else (a lone or cut lead, a bad trail, an
 * unassigned pair, any other byte), and their variants before an 'N' or
 * 'I' that may begin an escape (may_begin_escape) and before NUL.
 */
#ifndef KERNELS_GENERIC_DOUBLE_BYTE_TO_CODE_POINTS_H
#define KERNELS_GENERIC_DOUBLE_BYTE_TO_CODE_POINTS_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/generic/double_byte_steps.h"
#include "kernels/kernel_isa.h"

// Internal linkage: each folder's kernels.cpp compiles these steps for its
// own instruction set.
namespace {
namespace double_byte_to_code_points {

using namespace byte_words;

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
                               const unsigned char *const o_end) {
  if (o_end - o < 4) return false;
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    if (!ascii_ok<V>(b0)) return false;
    if (stops_at_escapes(V) && may_begin_escape(b0, p, p_end)) return false;
    store32(o, b0);
    p += 1;
  } else {
    if (p_end - p < 2) return false;
    const uint16_t u = double_byte_steps::pair_code(pairs, p);
    if (u == 0) return false;
    store32(o, u);
    p += 2;
  }
  o += 4;
  return true;
}

// Up to n pairs at the input, as code points (double_byte_steps).
template <typename Count>
KERNEL_INLINE size_t pairs_one_by_one(const uint16_t *pairs, const unsigned char *&p,
                                      unsigned char *&o, Count n) {
  return double_byte_steps::pairs_one_by_one<4>(pairs, p, o, n);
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

// Widens the first n of the ascii_width bytes at p, all ASCII, to
// characters with exact stores: the kernel's chunks (widen_chunk widens
// ascii_chunk bytes), the last one overlapping its predecessor where n is
// no multiple of a chunk, and fewer than a chunk one by one. Nothing is
// written beyond the n characters.
template <typename Steps>
KERNEL_INLINE void widen_ascii_exactly(const unsigned char *p, unsigned char *o, size_t n) {
  constexpr size_t C = Steps::ascii_chunk;
  if (n < C) {
    for (size_t k = 0; k < n; ++k) store32(o + 4 * k, p[k]);
    return;
  }
  size_t k = 0;
  for (; k + C <= n; k += C) Steps::widen_chunk(p + k, o + 4 * k);
  if (k < n) Steps::widen_chunk(p + n - C, o + 4 * (n - C));
}

// The loop of every kernel: windows of any mix where the kernel has them,
// else a run of ASCII, up to as wide as the kernel widens it, else the
// pairs the kernel's group converts, else one character.
template <typename Steps, unsigned V>
KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  constexpr size_t W = Steps::ascii_width;
  const uint16_t *const pairs = table->pairs;
  constexpr size_t G = Steps::pair_group;
  const unsigned char *p = in;
  const unsigned char *const p_end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    const size_t left = (size_t)(p_end - p);
    const size_t space = (size_t)(o_end - o);
    if constexpr (Steps::window_bytes != 0 && Steps::window_input != 0 && Steps::window_room != 0) {
      // A kernel that takes any mix of ASCII and pairs at once, as many
      // windows as it can, and near the end of the input or the room one
      // character at a time: it converts all it takes.
      if (left >= Steps::window_input && space >= Steps::window_room) {
        Steps::template windows<V>(pairs, p, p_end, o, o_end);
        break;
      }
    } else if (left >= W && space >= 4 * W && p[0] < 0x80 && p[1] < 0x80) {
      // (A lone ASCII byte, the newline at the end of a line of Chinese,
      // is left to the one-character step, which takes it without a test.)
      const uint64_t stops = Steps::template ascii_stops<V>(p);
      if (stops == 0) {
        // A whole width: the next step's position does not wait for the
        // test, as it would for the length of a shorter run.
#pragma GCC unroll 8
        for (size_t k = 0; k < W; k += Steps::ascii_chunk) Steps::widen_chunk(p + k, o + 4 * k);
        p += W;
        o += 4 * W;
        continue;
      }
      // A run up to the first byte that is not ASCII, which the mixed text
      // of ASCII words between Chinese ones is made of.
      if (const size_t n = (size_t)__builtin_ctzll(stops); n != 0) {
        widen_ascii_exactly<Steps>(p, o, n);
        p += n;
        o += 4 * n;
        continue;
      }
    } else if (left >= 2 * G && space >= 4 * G && p[0] >= 0x80) {
      if (Steps::pairs(pairs, p, o) != 0) continue;
    }
    if (left == 0 || !convert_one<V>(pairs, p, p_end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

// The steps without vector instructions: the scalar kernel's.
struct scalar_steps {
  static constexpr size_t window_bytes = 0, window_input = 0, window_room = 0;
  static constexpr size_t ascii_width = 16, ascii_chunk = 1, pair_group = 8;
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    return ascii_stops_scalar<V>(p);
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *p, unsigned char *o) {
    store32(o, p[0]);
  }
  static KERNEL_INLINE size_t pairs(const uint16_t *table, const unsigned char *&p,
                                    unsigned char *&o) {
    return pairs_one_by_one(table, p, o, std::integral_constant<size_t, pair_group>());
  }
  template <unsigned V>
  static void windows(const uint16_t *, const unsigned char *&, const unsigned char *,
                      unsigned char *&, const unsigned char *) {}
};

}  // namespace double_byte_to_code_points
}  // namespace

#endif
