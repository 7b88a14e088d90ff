/*
 * The loop of the kernels between two byte encodings (UTF-8 to a
 * double-byte encoding and back): a folder's block step where it has one
 * and enough input and room are left, else the shape's bulk step (the
 * characters Chinese text is made of, a word at a time) or a run of ASCII,
 * else one character, up to the character that stops the kernel. Escapes
 * are left to the caller (see kernels.h): of the variant only NUL matters.
 *
 * A Shape (deriving from shape_loop<Shape>) gives the table it reads,
 * bulk_step(table, p, o, o_end), which takes eight bytes of input and
 * tests the room itself, and convert_one<StopNul>(table, p, end, o,
 * o_end). A Steps type gives block_bytes and block_room (0 for no block
 * step) and block<StopNul>(table, p, o), a folder's start of a block
 * (kernels/avx2/byte_blocks.h) with the shape's step on what is not ASCII.
 * Each step returns false, with nothing written, for what it does not
 * take.
 */
#ifndef KERNELS_GENERIC_BYTE_LOOP_H
#define KERNELS_GENERIC_BYTE_LOOP_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"

namespace {
namespace byte_loop {

template <typename Shape, typename Steps, bool StopNul>
KERNEL_INLINE size_t run(const uint16_t *table, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  const unsigned char *p = in;
  const unsigned char *const end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    if constexpr (Steps::block_bytes != 0) {
      if ((size_t)(end - p) >= Steps::block_bytes && (size_t)(o_end - o) >= Steps::block_room &&
          Steps::template block<StopNul>(table, p, o))
        continue;
      // Once the block step has failed, the rest of a run shorter than a
      // block in bulk steps: a block tried between them fails again, and
      // cost a tenth on Chinese verse.
      bool any = false;
      while (end - p >= 8 && Shape::bulk_step(table, p, o, o_end)) any = true;
      if (any) continue;
    }
    if (end - p >= 8 && o_end - o >= 8) {
      if (Shape::bulk_step(table, p, o, o_end)) continue;
      const uint64_t w = byte_words::load64(p);
      if ((w & 0x80) == 0 && byte_words::copy_ascii_run<StopNul>(p, end, o, o_end, w)) continue;
    }
    if (p == end || !Shape::template convert_one<StopNul>(table, p, end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

// A shape's kernel with a folder's steps, as KERNEL_DEFINE takes it.
template <typename Shape>
struct shape_loop {
  template <typename Steps, unsigned V>
  static KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in,
                                  size_t bytes, unsigned char *out, size_t room, size_t *written) {
    return byte_loop::run<Shape, Steps, stops_at_nul(V)>(Shape::table_of(table), in, bytes, out,
                                                         room, written);
  }
};

// The steps without vector instructions, no block step: the scalar
// kernels', eight bytes of input at a time in general-purpose registers.
struct scalar_steps {
  static constexpr size_t block_bytes = 0, block_room = 0;
  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *, const unsigned char *&, unsigned char *&) {
    return false;
  }
};

}  // namespace byte_loop
}  // namespace

#endif
