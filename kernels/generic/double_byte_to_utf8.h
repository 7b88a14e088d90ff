/*
 * A double-byte encoding to UTF-8: the steps every kernel of this shape is
 * made of, with the scalar reference for each: one character at a time,
 * four pairs at a time, and the loop that runs them (byte_loop.h). A
 * vector folder supplies a window step of its own (a Steps type, see
 * by_windows) that reads the UTF-8 forms of the table a pairing to UTF-8
 * gives (encodings/double_byte_utf8_forms.h), and takes every character
 * the scalar steps take but NUL; everything here is inlined into its
 * kernel.
 *
 * The kernels take ASCII and the pairs the table has (every code point of
 * a pair is of the BMP and beyond ASCII); they stop before anything else
 * (a lone or cut lead, an unassigned pair, any other byte).
 */
#ifndef KERNELS_GENERIC_DOUBLE_BYTE_TO_UTF8_H
#define KERNELS_GENERIC_DOUBLE_BYTE_TO_UTF8_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/generic/byte_loop.h"
#include "kernels/generic/double_byte_steps.h"
#include "kernels/generic/utf8_steps.h"
#include "kernels/kernel_isa.h"

// Internal linkage: each folder's kernels.cpp compiles these steps for its
// own instruction set.
namespace {
namespace double_byte_to_utf8 {

using namespace byte_words;

// The steps of the loop (byte_loop.h): the kernels of this shape are
// shape::run<Steps, V>.
struct shape : byte_loop::shape_loop<shape> {
  static KERNEL_INLINE const uint16_t *table_of(const double_byte_table *t) { return t->pairs; }

  // One character, the reference of every kernel: false, with nothing
  // written, when it is not the kernel's or does not fit.
  template <bool StopNul>
  static KERNEL_INLINE bool convert_one(const uint16_t *pairs, const unsigned char *&p,
                                        const unsigned char *end, unsigned char *&o,
                                        const unsigned char *o_end) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      if ((StopNul && b0 == 0) || o == o_end) return false;
      *o++ = (unsigned char)b0;
      ++p;
      return true;
    }
    if (end - p < 2) return false;
    const uint32_t u = double_byte_steps::pair_code(pairs, p);
    if (u == 0) return false;  // a lone lead, an unassigned pair, any other byte
    unsigned char form[4];
    const size_t n = (size_t)ucs4_to_utf8(u, form);
    if ((size_t)(o_end - o) < n) return false;
    copy_up_to_8(o, form, n);
    o += n;
    p += 2;
    return true;
  }

  // Where eight bytes of input and twelve of room are left, one load shows
  // whether four pairs with three-byte forms come (the bulk of Chinese
  // text), converted at once.
  static KERNEL_INLINE bool bulk_step(const uint16_t *pairs, const unsigned char *&p,
                                      unsigned char *&o, const unsigned char *o_end) {
    const uint64_t w = load64(p);
    if ((w & kHighBits) != kHighBits || o_end - o < 12) return false;
    const uint32_t u1 = pairs[w & 0xFFFF], u2 = pairs[w >> 16 & 0xFFFF];
    const uint32_t u3 = pairs[w >> 32 & 0xFFFF], u4 = pairs[w >> 48];
    // Unassigned (0) and two-byte forms are below U+0800.
    if (!((u1 >= 0x800) & (u2 >= 0x800) & (u3 >= 0x800) & (u4 >= 0x800))) return false;
    const uint64_t first =
        utf8_steps::three_byte_form(u1) | (uint64_t)utf8_steps::three_byte_form(u2) << 24;
    const uint64_t second =
        utf8_steps::three_byte_form(u3) | (uint64_t)utf8_steps::three_byte_form(u4) << 24;
    store64(o, first | second << 48);
    store32(o + 8, (uint32_t)(second >> 16));
    o += 12;
    p += 8;
    return true;
  }

  // The window step of a folder whose Steps give windows_per_block,
  // read_past (the bytes after its windows that a block reads) and
  // block<StopNul>(forms, q, windows, whole, p, o): the characters that
  // start in that many windows of 64 bytes from q, the bytes at p or, at
  // the end of the input, a copy of them padded with NUL (whole false),
  // with the trail of a lead in the last byte after them; true where it
  // took them all, false where it stopped before one it does not take
  // (NUL among them), p and o moved past what it took. A block needs the
  // room for the longest its windows may give, and writes nothing beyond
  // what it takes; what is left of the room goes to the scalar steps.
  template <typename Steps, bool StopNul>
  static KERNEL_INLINE void by_windows(const uint32_t *forms, const unsigned char *&p,
                                       const unsigned char *end, unsigned char *&o,
                                       const unsigned char *o_end) {
    constexpr size_t most = Steps::windows_per_block;
    while (p != end) {
      const size_t left = (size_t)(end - p), room = (size_t)(o_end - o);
      // The windows, fewer where the room is short. Each byte gives at
      // most one and a half (a pair's three), and a window's last byte may
      // begin a pair whose trail is the next window's.
      size_t windows = left / 64 + 1 < most ? left / 64 + 1 : most;
      bool whole;
      for (;; --windows) {
        if (windows == 0) return;
        whole = left >= 64 * windows + Steps::read_past;
        const size_t taken = whole ? 64 * windows : left;
        if (room >= 3 * (taken + 1) / 2) break;
      }
      if (whole) {
        if (!Steps::template block<StopNul>(forms, p, windows, true, p, o)) return;
      } else {
        // The input's end: a copy, so that no load reads past it, whose
        // NUL after the end stops the block as a stop of the kernel.
        alignas(64) unsigned char copy[64 * most + 64];
        memset(copy, 0, sizeof copy);
        memcpy(copy, p, left);
        Steps::template block<StopNul>(forms, copy, windows, false, p, o);
        return;
      }
    }
  }

  // A kernel of this shape. Given a table with UTF-8 forms and a folder
  // with a window step, that as far as it goes and past each stop one
  // character, or the stop of the kernel; else the loop of the byte
  // kernels (byte_loop.h).
  template <typename Steps, unsigned V>
  static KERNEL_INLINE size_t run(const double_byte_table *t, const unsigned char *in, size_t bytes,
                                  unsigned char *out, size_t room, size_t *written) {
    constexpr bool StopNul = stops_at_nul(V);
    if constexpr (requires { Steps::windows_per_block; }) {
      if (t->utf8_forms != nullptr) {
        const unsigned char *p = in;
        const unsigned char *const end = in + bytes;
        unsigned char *o = out;
        unsigned char *const o_end = out + room;
        for (;;) {
          by_windows<Steps, StopNul>(t->utf8_forms, p, end, o, o_end);
          if (p == end || !convert_one<StopNul>(t->pairs, p, end, o, o_end)) break;
        }
        *written = (size_t)(o - out);
        return (size_t)(p - in);
      }
      return byte_loop::run<shape, byte_loop::scalar_steps, StopNul>(t->pairs, in, bytes, out, room,
                                                                     written);
    } else {
      return byte_loop::run<shape, Steps, StopNul>(t->pairs, in, bytes, out, room, written);
    }
  }
};

}  // namespace double_byte_to_utf8
}  // namespace

#endif
