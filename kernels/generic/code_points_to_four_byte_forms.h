/*
 * Code points (UCS-4LE words) to a double-byte encoding whose other
 * characters have four-byte forms: the loop every kernel of the four-byte
 * shapes runs, and the scalar steps of code points for it.
 *
 * A text without four-byte characters is the double-byte kernel's (the
 * folder's kernel of the shape without them, called as it is): the loop
 * gives it the text first, and where it stops, a stretch of the steps
 * here takes every character that has a whole form (kernels/kernels.h),
 * a group at a time where the folder has groups, until a group holds no
 * four-byte form; then the double-byte kernel again. What neither takes
 * stops the kernel. The stretch costs more a character than the
 * double-byte kernel, which must not pay for it on text that has no
 * four-byte forms, and less than a call of that kernel for every few
 * characters, as text with some four-byte characters in each line would
 * make.
 */
#ifndef KERNELS_GENERIC_CODE_POINTS_TO_FOUR_BYTE_FORMS_H
#define KERNELS_GENERIC_CODE_POINTS_TO_FOUR_BYTE_FORMS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/generic/code_points_to_double_byte.h"
#include "kernels/kernel_isa.h"
#include "kernels/kernels.h"

namespace {
namespace to_four_byte_forms {

using namespace byte_words;

// The pointer's digits are those of the code point's offset from U+10000
// but for the highest, which this adds to.
static_assert(kFourByteSupplementaryPointer % 12600 == 0);
constexpr uint32_t kSupplementaryLead = 0x81 + kFourByteSupplementaryPointer / 12600;
// The bytes of offset 0: the lead, and the lowest of every other digit.
constexpr uint32_t kSupplementaryBase = kSupplementaryLead | 0x30u << 8 | 0x81u << 16 | 0x30u << 24;

// The four bytes of a code point from U+10000 to U+10FFFF, first lowest.
KERNEL_INLINE uint32_t supplementary_form(uint32_t u) {
  const uint32_t x = u - 0x10000;
  return kSupplementaryBase +
         (x / 12600 | (x / 1260 % 10) << 8 | (x / 10 % 126) << 16 | (x % 10) << 24);
}

// The whole form of code point u, 0 where the kernel stops (NUL's form is
// 0 too).
KERNEL_INLINE uint32_t whole_form(const uint16_t *whole, uint32_t u) {
  if (u < 0x10000) {
    uint32_t f;
    memcpy(&f, whole + 2 * (size_t)u, 4);
    return f;
  }
  return u <= 0x10FFFF ? supplementary_form(u) : 0;
}

KERNEL_INLINE size_t form_length(uint32_t f) { return f < 0x100 ? 1 : f < 0x10000 ? 2 : 4; }

// Writes the len bytes of form f, exactly.
KERNEL_INLINE void store_form(unsigned char *o, uint32_t f, size_t len) {
  if (len == 4)
    store32(o, f);
  else if (len == 2)
    store16(o, (uint16_t)f);
  else
    o[0] = (unsigned char)f;
}

// A stretch of groups ends after this many in a row without a four-byte
// form: with a quarter of four-byte characters, one group of sixteen in a
// hundred has none, and handing each such group back cost a tenth of the
// time of such text.
constexpr unsigned kPlainGroups = 4;

// How a stretch ended: stopped before a character that no step takes
// (the kernel stops), or not, after a group or character without a
// four-byte form (the double-byte kernel's again).
using stretch = bool;

// The loop of every kernel of the four-byte shapes: Steps gives the
// double-byte kernel (double_byte<V>, of the kernel_fn signature, with the
// same table) and the stretch (four_byte_stretch<V>(whole, p, p_end, o,
// o_end)).
template <typename Steps, unsigned V>
KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  const unsigned char *p = in;
  const unsigned char *const p_end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    const unsigned char *const before = p;
    size_t w = 0;
    p += Steps::template double_byte<V>(table, p, (size_t)(p_end - p), o, (size_t)(o_end - o), &w);
    o += w;
    const stretch stopped = Steps::template four_byte_stretch<V>(table->pairs, p, p_end, o, o_end);
    if (stopped || p == before) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

// The stretch one character at a time, while each is four bytes long:
// Source::one<V> converts one character as convert_one does.
template <typename Source, unsigned V>
KERNEL_INLINE stretch one_by_one(const uint16_t *whole, const unsigned char *&p,
                                 const unsigned char *p_end, unsigned char *&o,
                                 const unsigned char *o_end) {
  for (;;) {
    bool four = false;
    if (!Source::template one<V>(whole, p, p_end, o, o_end, &four)) return true;
    if (!four) return false;
  }
}

// The steps of a folder's double-byte kernel (Kernel::double_byte<V>)
// with the stretch one character at a time.
template <typename Kernel, typename Source>
struct one_by_one_steps : Kernel {
  template <unsigned V>
  static KERNEL_INLINE stretch four_byte_stretch(const uint16_t *whole, const unsigned char *&p,
                                                 const unsigned char *p_end, unsigned char *&o,
                                                 const unsigned char *o_end) {
    return one_by_one<Source, V>(whole, p, p_end, o, o_end);
  }
};

namespace code_points {

// The source's characters one at a time, for the stretch of
// one_by_one_steps: one(...) converts one character, false, nothing
// written, where the kernel stops before it; *four whether its form was
// four bytes.
struct source {
  template <unsigned V>
  static KERNEL_INLINE bool one(const uint16_t *whole, const unsigned char *&p,
                                const unsigned char *p_end, unsigned char *&o,
                                const unsigned char *o_end, bool *four) {
    if (p_end - p < 4) return false;
    const uint32_t u = load32(p);
    const uint32_t f = whole_form(whole, u);
    if (f == 0 && (u != 0 || stops_at_nul(V))) return false;
    if (stops_at_escapes(V) && code_points_to_double_byte::may_begin_escape(u, p, p_end))
      return false;
    const size_t len = form_length(f);
    if ((size_t)(o_end - o) < len) return false;
    store_form(o, f, len);
    p += 4;
    o += len;
    *four = len == 4;
    return true;
  }
};

// The steps of a folder without vector steps of these shapes: its
// double-byte kernel (Kernel::double_byte<V>) and the stretch one
// character at a time.
template <typename Kernel>
using one_by_one_steps = to_four_byte_forms::one_by_one_steps<Kernel, source>;

}  // namespace code_points

}  // namespace to_four_byte_forms
}  // namespace

#endif
