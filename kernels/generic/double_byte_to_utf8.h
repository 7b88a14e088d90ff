/*
 * A double-byte encoding to UTF-8: the steps every kernel of this shape is
 * made of, with the scalar reference for each: one character at a time,
 * four pairs at a time, and the loop that runs them (byte_loop.h). A
 * vector folder supplies a block step of its own (a Steps type) that the
 * loop tries first; everything here is inlined into its kernel.
 *
 * The kernels take ASCII and the pairs the table has (every code point of
 * a pair is of the BMP and beyond ASCII); they stop before anything else
 * (a lone or cut lead, an unassigned pair, any other byte). The vector
 * steps take pairs whose two bytes are both from 0x80 and leave others to
 * the scalar steps, which take any pair the table has.
 */
#ifndef KERNELS_GENERIC_DOUBLE_BYTE_TO_UTF8_H
#define KERNELS_GENERIC_DOUBLE_BYTE_TO_UTF8_H

#include <stddef.h>
#include <stdint.h>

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
};

}  // namespace double_byte_to_utf8
}  // namespace

#endif
