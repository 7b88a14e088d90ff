/*
 * The table of UTF-8 forms that the kernels from a double-byte encoding to
 * UTF-8 read (double_byte_table::utf8_forms), made at compile time from
 * the encoding's table of pairs for the pairings to UTF-8 alone: 256 KiB
 * that a text touches only in the rows of its leads. One load of the two
 * bytes where a character starts gives all the kernels write of it, so
 * that no code point is encoded on the way.
 */
#ifndef DOUBLE_BYTE_UTF8_FORMS_H
#define DOUBLE_BYTE_UTF8_FORMS_H

#include <stdint.h>

#include "encodings/double_byte_table.h"

// By the two bytes at the start of a character, as one little-endian
// 16-bit load reads them (first byte low): its UTF-8 form as one
// little-endian 32-bit store, its length (1 to 3) in the top byte.
// Where the first byte is ASCII the character is that byte, whatever
// follows it, so the word need not be cut to its first byte. 0 where the
// word begins nothing a kernel takes: NUL (a stop of the kernels that
// stop at it, and a byte their packing of forms cannot tell from none),
// a lead with a byte that is no trail of it, a byte from 0x80 that is no
// lead. The form's bytes below the top are never 0 but for that.
struct double_byte_utf8_forms {
  uint32_t form[0x10000];
};

// The entry of a code point of the BMP beyond NUL.
constexpr uint32_t utf8_form_entry(uint32_t u) {
  if (u < 0x80) return u | 1u << 24;
  if (u < 0x800) return (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8 | 2u << 24;
  return (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16 | 3u << 24;
}

constexpr double_byte_utf8_forms build_double_byte_utf8_forms(const uint16_t *pairs) {
  double_byte_utf8_forms t{};
  for (uint32_t w = 0; w < 0x10000; ++w) {
    const uint32_t first = w & 0xFF;
    if (first != 0 && first < 0x80)
      t.form[w] = utf8_form_entry(first);
    else if (first >= 0x80 && pairs[w] != 0)
      t.form[w] = utf8_form_entry(pairs[w]);
  }
  return t;
}

// An encoding's table as a pairing to UTF-8 gives it to its kernel: the
// same table with its UTF-8 forms.
template <const double_byte_table *Table>
struct with_utf8_forms {
  static constexpr double_byte_utf8_forms forms = build_double_byte_utf8_forms(Table->pairs);
  static constexpr double_byte_table table = {.forms = Table->forms,
                                              .pairs = Table->pairs,
                                              .lead_min = Table->lead_min,
                                              .lead_max = Table->lead_max,
                                              .trail_min = Table->trail_min,
                                              .trail_max = Table->trail_max,
                                              .utf8_forms = forms.form,
                                              .four_byte = Table->four_byte};
};

#endif
