/*
 * What the kernels from a double-byte encoding with four-byte codes share
 * (double_byte_table::four_byte: a lead, a digit, a lead and a digit):
 * the code point of a four-byte code, one character at a time, and the
 * loop of every kernel of these shapes, the same for code points and for
 * UTF-8 (a Target type: the length of a code point's form and its store).
 *
 * The kernels take ASCII (NUL among it, but where the variant stops
 * there), the pairs the table maps and the four-byte codes whose code
 * point the four-byte table gives; they stop before anything else (a
 * lone or cut lead, a bad trail, a lead and a digit not followed by a
 * lead and a digit, an unassigned pair or pointer, U+FEFF, U+FFFE,
 * U+FFFF, any other byte), which the loop reads. Escapes are left to the
 * caller (see kernels.h). With a table without four-byte codes they are
 * the kernels from double bytes.
 */
#ifndef KERNELS_GENERIC_FOUR_BYTE_FORMS_STEPS_H
#define KERNELS_GENERIC_FOUR_BYTE_FORMS_STEPS_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/generic/double_byte_steps.h"
#include "kernels/kernel_isa.h"

namespace {
namespace four_byte_forms_steps {

using namespace byte_words;

// The first and third byte of a four-byte code, and the second and fourth.
KERNEL_INLINE bool is_lead(unsigned b) { return b - 0x81u < 0x7Eu; }
KERNEL_INLINE bool is_digit(unsigned b) { return b - 0x30u < 10u; }

// The pointer of the four bytes at p, their framing already tested.
KERNEL_INLINE uint32_t pointer_of(const unsigned char *p) {
  return ((uint32_t)(p[0] - 0x81u) * 10 + (uint32_t)(p[1] - 0x30u)) * 1260 +
         (uint32_t)(p[2] - 0x81u) * 10 + (uint32_t)(p[3] - 0x30u);
}

// The code point of a pointer that the kernels give, 0 where they leave
// it to the loop.
KERNEL_INLINE uint32_t code_point_of(const four_byte_forms *f, uint32_t pointer) {
  if (pointer < f->bmp_pointers) return f->code_points[pointer];
  const uint32_t s = pointer - f->supplementary;
  return s <= 0x10FFFF - 0x10000 ? 0x10000 + s : 0;
}

// The code point of the four-byte code at p (four bytes there), 0 where
// the bytes are none or the kernels leave it to the loop.
KERNEL_INLINE uint32_t code_point(const four_byte_forms *f, const unsigned char *p) {
  if (!is_lead(p[0]) || !is_digit(p[1]) || !is_lead(p[2]) || !is_digit(p[3])) return 0;
  return code_point_of(f, pointer_of(p));
}

// One character, the reference of every kernel: false, with nothing
// written, when it is not the kernel's or its form does not fit.
template <typename Target, bool StopNul>
KERNEL_INLINE bool convert_one(const double_byte_table *table, const unsigned char *&p,
                               const unsigned char *const p_end, unsigned char *&o,
                               const unsigned char *const o_end) {
  const unsigned b0 = p[0];
  uint32_t u;
  size_t len;
  if (b0 < 0x80) {
    if (StopNul && b0 == 0) return false;
    u = b0;
    len = 1;
  } else {
    if (p_end - p < 2) return false;
    u = double_byte_steps::pair_code(table->pairs, p);
    len = 2;
    if (u == 0) {
      // A digit is no trail: a four-byte code, whole, or nothing.
      if (table->four_byte == nullptr || p_end - p < 4) return false;
      u = code_point(table->four_byte, p);
      if (u == 0) return false;
      len = 4;
    }
  }
  if ((size_t)(o_end - o) < Target::length(u)) return false;
  o = Target::store(o, u);
  p += len;
  return true;
}

// The loop of every kernel: a folder's windows as far as they go, then
// one character at a time to the end of what the kernel takes. A folder
// whose windows hand back (hands_back) has a kernel from double bytes of
// its own for the text without four-byte codes, and its windows take the
// text from where that kernel stops, up to the first window without
// four-byte codes, or as far as they go: Steps::windows says whether they
// handed back.
template <typename Target, typename Steps, bool StopNul>
KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  const unsigned char *p = in;
  const unsigned char *const p_end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    if constexpr (Steps::hands_back) {
      // Text without four-byte codes through the folder's kernel from
      // double bytes, to the first character that stops it.
      size_t w = 0;
      p += Steps::template two_byte_kernel<Target, StopNul>(table, p, (size_t)(p_end - p), o,
                                                            (size_t)(o_end - o), &w);
      o += w;
      if (p == p_end) break;
    }
    // Windows as far as they go, or where they hand back, to the first
    // window without four-byte codes.
    if constexpr (Steps::window_input != 0) {
      if ((size_t)(p_end - p) >= Steps::window_input &&
          (size_t)(o_end - o) >= Steps::template window_room<Target> &&
          Steps::template windows<Target, StopNul>(table, p, p_end, o, o_end))
        continue;
    }
    while (p != p_end && convert_one<Target, StopNul>(table, p, p_end, o, o_end)) {
    }
    break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

// A shape's kernel (a Target) with a folder's steps, as KERNEL_DEFINE
// takes it.
template <typename Target>
struct shape {
  template <typename Steps, unsigned V>
  static KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in,
                                  size_t bytes, unsigned char *out, size_t room, size_t *written) {
    return four_byte_forms_steps::run<Target, Steps, stops_at_nul(V)>(table, in, bytes, out, room,
                                                                      written);
  }
};

// The steps without vector instructions: no windows, every character
// one at a time.
struct scalar_steps {
  static constexpr bool hands_back = false;
  static constexpr size_t window_input = 0;
  template <typename Target>
  static constexpr size_t window_room = 0;
  template <typename Target, bool StopNul>
  static bool windows(const double_byte_table *, const unsigned char *&, const unsigned char *,
                      unsigned char *&, const unsigned char *) {
    return false;
  }
};

}  // namespace four_byte_forms_steps
}  // namespace

#endif
