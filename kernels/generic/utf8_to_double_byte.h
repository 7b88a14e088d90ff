/*
 * UTF-8 to a double-byte encoding: the steps every kernel of this shape is
 * made of, with the scalar reference for each: one character at a time,
 * eight bytes of input at a time, and the loop that runs them. A vector
 * folder supplies a block step of its own (a Steps type) that the loop
 * tries first; everything here is inlined into its kernel.
 *
 * The kernels take ASCII and the well-formed two- and three-byte sequences
 * whose code point has a form in the table; they stop before anything
 * else (ill-formed, cut by the end of the input, overlong, four bytes
 * long, without a form). Forms below U+0080 are never read (ASCII is
 * copied as it is), and every other one is two bytes (double_byte_table).
 * The table has no form for the surrogates, U+FEFF, U+FFFE and U+FFFF,
 * which are the readers' to decide (UTF-8 drops U+FEFF at the start of a
 * text only): the kernels do not test for them.
 */
#ifndef KERNELS_GENERIC_UTF8_TO_DOUBLE_BYTE_H
#define KERNELS_GENERIC_UTF8_TO_DOUBLE_BYTE_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/generic/byte_loop.h"
#include "kernels/generic/utf8_steps.h"
#include "kernels/kernel_isa.h"

// Internal linkage: each folder's kernels.cpp compiles these steps for its
// own instruction set.
namespace {
namespace utf8_to_double_byte {

using namespace byte_words;

// Two three-byte sequences at p, or one, each converted at once; false,
// with nothing written, for anything else. Eight bytes of input and of
// room must be left.
KERNEL_INLINE bool three_byte_step(const uint16_t *forms, const unsigned char *&p,
                                   unsigned char *&o) {
  const uint64_t w = load64(p);
  if (utf8_steps::frames_two_threes(w)) {
    const uint64_t both_values = utf8_steps::two_three_byte_values(w);
    // Overlong forms (a value below U+0800) and everything without a form
    // go one at a time.
    if (((both_values & 0xF800) == 0) | ((both_values & (0xF800ull << 24)) == 0)) return false;
    const uint16_t e1 = forms[both_values & 0xFFFF], e2 = forms[both_values >> 24 & 0xFFFF];
    if ((e1 == 0) | (e2 == 0)) return false;
    store32(o, (uint32_t)e1 | (uint32_t)e2 << 16);
    o += 4;
    p += 6;
    return true;
  }
  if (utf8_steps::frames_three(w)) {
    const uint32_t u = utf8_steps::three_byte_value(w);
    const uint16_t e = forms[u];
    if (u < 0x800 || e == 0) return false;
    store16(o, e);
    o += 2;
    p += 3;
    return true;
  }
  return false;
}

// The steps of the loop (byte_loop.h): the kernels of this shape are
// shape::run<Steps, V>.
struct shape : byte_loop::shape_loop<shape> {
  static KERNEL_INLINE const uint16_t *table_of(const double_byte_table *t) { return t->forms; }

  // The kernel of a folder's steps. Steps whose block is large may give
  // smaller ones (Steps::lead_in) for the first lead_in_bytes of a call:
  // where the target lacks many characters of a text, every call ends
  // soon after it begins, and a large block does work for the characters
  // after the one that ends it. The lead-in ends at a character that stops
  // the kernel, or goes on in the large blocks from where it ends.
  template <typename Steps, unsigned V>
  static KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in,
                                  size_t bytes, unsigned char *out, size_t room, size_t *written) {
    constexpr bool stop_nul = stops_at_nul(V);
    if constexpr (requires { typename Steps::lead_in; }) {
      const size_t first = bytes < Steps::lead_in_bytes ? bytes : Steps::lead_in_bytes;
      size_t lead_written;
      const size_t lead =
          run<typename Steps::lead_in, V>(table, in, first, out, room, &lead_written);
      // Short of the last three bytes, it stopped at a character the
      // kernel does not take; within them, the end may have cut one.
      if (first == bytes || lead + 3 < first) {
        *written = lead_written;
        return lead;
      }
      size_t rest_written;
      const size_t rest = byte_loop::run<shape, Steps, stop_nul>(
          table->forms, in + lead, bytes - lead, out + lead_written, room - lead_written,
          &rest_written);
      *written = lead_written + rest_written;
      return lead + rest;
    } else {
      return byte_loop::run<shape, Steps, stop_nul>(table->forms, in, bytes, out, room, written);
    }
  }

  // One character, the reference of every kernel: false, with nothing
  // written, when it is not the kernel's or does not fit.
  template <bool StopNul>
  static KERNEL_INLINE bool convert_one(const uint16_t *forms, const unsigned char *&p,
                                        const unsigned char *end, unsigned char *&o,
                                        const unsigned char *o_end) {
    uint32_t u;
    const size_t len = utf8_steps::decode_up_to_three(p, end, &u);
    if (len == 0) return false;
    if (u < 0x80) {
      if ((StopNul && u == 0) || o == o_end) return false;
      *o++ = (unsigned char)u;
      ++p;
      return true;
    }
    const uint16_t e = forms[u];
    if (e == 0 || o_end - o < 2) return false;
    store16(o, e);
    o += 2;
    p += len;
    return true;
  }

  // Where eight bytes of input and of room are left, one load shows
  // whether two three-byte sequences come, or one, each converted at once.
  static KERNEL_INLINE bool bulk_step(const uint16_t *forms, const unsigned char *&p,
                                      unsigned char *&o, const unsigned char *o_end) {
    return o_end - o >= 8 && three_byte_step(forms, p, o);
  }
};

}  // namespace utf8_to_double_byte
}  // namespace

#endif
