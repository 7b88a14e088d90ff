/*
 * A double-byte encoding to another: the steps every kernel of this shape
 * is made of, with the scalar reference for each. The table is the
 * source's framing with, in place of code points, the target's two bytes
 * of each of the source's pairs (double_byte_table: pairs, 0 where the
 * target has no two-byte form). ASCII is the same byte in both, and a
 * pair becomes a pair, so what a kernel converts lies in its output
 * where it lay in its input: a run of ASCII is copied, a run of pairs
 * looked up in place. A folder supplies its own test and copy of ASCII,
 * its own group of pairs or its own window of any mix (a Steps type);
 * everything here is inlined into its kernel.
 *
 * The kernels take ASCII (NUL among it) and the pairs that the table
 * maps; they stop before anything else, and their variants before an
 * 'N' or 'I' that may begin an escape and before NUL, as the kernels to
 * code points do. Each pair is found from the character before it, so a
 * trail byte is never taken for a character's start whatever its value.
 */
#ifndef KERNELS_GENERIC_DOUBLE_BYTE_TO_DOUBLE_BYTE_H
#define KERNELS_GENERIC_DOUBLE_BYTE_TO_DOUBLE_BYTE_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/generic/double_byte_steps.h"
#include "kernels/generic/double_byte_to_code_points.h"
#include "kernels/kernel_isa.h"

namespace {
namespace double_byte_to_double_byte {

using namespace byte_words;
using double_byte_to_code_points::ascii_ok;
using double_byte_to_code_points::ascii_stops_scalar;

// The longest character of a source: GB 18030's four bytes.
constexpr ptrdiff_t kLongestCharacter = 4;

// Whether escape restoration must see the ASCII character b at p: where
// the kernels to code points stop (an 'N' before "I-" or an 'I' before
// "L-", or near the end of the input), and also where the character after
// the letter, or after "NI" or "IL", may be one that the end of the input
// cuts short (up to three bytes of a four-byte code, which the next call
// may complete).
KERNEL_INLINE bool may_begin_escape(unsigned b, const unsigned char *p,
                                    const unsigned char *p_end) {
  if (double_byte_to_code_points::may_begin_escape(b, p, p_end)) return true;
  if (b != 'N' && b != 'I') return false;
  // With the letter of an escape's second place, the third is looked at.
  const ptrdiff_t k = p[1] == (b == 'N' ? 'I' : 'L') ? 2 : 1;
  return p[k] >= 0x80 && p_end - (p + k) < kLongestCharacter;
}

// One character, the reference of every kernel: false, with nothing
// written, when it is not the kernel's or does not fit.
template <unsigned V>
KERNEL_INLINE bool convert_one(const uint16_t *forms, const unsigned char *&p,
                               const unsigned char *const p_end, unsigned char *&o,
                               const unsigned char *const o_end) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    if (o == o_end || !ascii_ok<V>(b0)) return false;
    if (stops_at_escapes(V) && may_begin_escape(b0, p, p_end)) return false;
    *o++ = (unsigned char)b0;
    p += 1;
    return true;
  }
  if (p_end - p < 2 || o_end - o < 2) return false;
  const uint16_t f = double_byte_steps::pair_code(forms, p);
  if (f == 0) return false;
  store16(o, f);
  p += 2;
  o += 2;
  return true;
}

// Up to n pairs at the input, as the target's two bytes each
// (double_byte_steps).
template <typename Count>
KERNEL_INLINE size_t pairs_one_by_one(const uint16_t *forms, const unsigned char *&p,
                                      unsigned char *&o, Count n) {
  return double_byte_steps::pairs_one_by_one<2>(forms, p, o, n);
}

// Copies the first n of the ascii_width bytes at p, all ASCII, with exact
// stores: nothing is written beyond them.
template <typename Steps>
KERNEL_INLINE void copy_ascii_exactly(const unsigned char *p, unsigned char *o, size_t n) {
  if (n > 8) {
    size_t k = 0;
    for (; k + 8 <= n; k += 8) store64(o + k, load64(p + k));
    if (k < n) store64(o + n - 8, load64(p + n - 8));
    return;
  }
  copy_up_to_8(o, p, n);
}

// The loop of every kernel: windows of any mix where the kernel has them,
// else a run of ASCII, up to as wide as the kernel tests it, else the
// pairs the kernel's group converts, else one character.
template <typename Steps, unsigned V>
KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  constexpr size_t W = Steps::ascii_width;
  constexpr size_t G = Steps::pair_group;
  const uint16_t *const forms = table->pairs;
  const unsigned char *p = in;
  const unsigned char *const p_end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    const size_t left = (size_t)(p_end - p);
    const size_t space = (size_t)(o_end - o);
    if constexpr (Steps::window_input != 0) {
      // A kernel that takes any mix of ASCII and pairs at once, as many
      // windows as it can, and near the end of the input or the room one
      // character at a time: it converts all it takes.
      if (left >= Steps::window_input && space >= Steps::window_room) {
        Steps::template windows<V>(forms, p, p_end, o, o_end);
        break;
      }
    }
    if (left >= W && space >= W && p[0] < 0x80 && p[1] < 0x80) {
      // (A lone ASCII byte, the newline at the end of a line of Chinese,
      // is left to the one-character step.)
      const uint64_t stops = Steps::template ascii_stops<V>(p);
      if (stops == 0) {
        Steps::copy_width(p, o);
        p += W;
        o += W;
        continue;
      }
      if (const size_t n = (size_t)__builtin_ctzll(stops); n != 0) {
        copy_ascii_exactly<Steps>(p, o, n);
        p += n;
        o += n;
        continue;
      }
    } else if (left >= 2 * G && space >= 2 * G && p[0] >= 0x80) {
      if (Steps::pairs(forms, p, o) != 0) continue;
    }
    if (left == 0 || !convert_one<V>(forms, p, p_end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

// The steps without vector instructions: the scalar kernel's.
struct scalar_steps {
  static constexpr size_t window_input = 0, window_room = 0;
  static constexpr size_t ascii_width = 16, pair_group = 8;
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    return ascii_stops_scalar<V>(p);
  }
  static KERNEL_INLINE void copy_width(const unsigned char *p, unsigned char *o) {
    store64(o, load64(p));
    store64(o + 8, load64(p + 8));
  }
  static KERNEL_INLINE size_t pairs(const uint16_t *forms, const unsigned char *&p,
                                    unsigned char *&o) {
    return pairs_one_by_one(forms, p, o, std::integral_constant<size_t, pair_group>());
  }
  template <unsigned V>
  static void windows(const uint16_t *, const unsigned char *&, const unsigned char *,
                      unsigned char *&, const unsigned char *) {}
};

}  // namespace double_byte_to_double_byte
}  // namespace

#endif
