/* GB 18030-2022: the descriptor, its functions and its four-byte codes. */
#ifndef GB18030_H
#define GB18030_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "encodings/encoding_common.h"
#include "encodings/encoding_traits.h"
#include "encodings/gb18030_tables.h"
#include "iconv_engine/encodings.h"

extern "C" {
encoding_read_fn read_gb18030_char;
encoding_output_fn output_gb18030_char;
encoding_from_ucs4_fn ucs4_to_gb18030_inc;
encoding_to_ucs4_fn gb18030_inc_to_ucs4;
}

/* The four-byte pointer of bytes b[0..3] that are a lead, a digit, a lead
 * and a digit. */
inline uint32_t gb18030_four_byte_pointer(const unsigned char b[4]) {
  return ((uint32_t)(b[0] - 0x81) * 10 + (uint32_t)(b[1] - 0x30)) * 1260 +
         (uint32_t)(b[2] - 0x81) * 10 + (uint32_t)(b[3] - 0x30);
}
/* The four bytes of a pointer in one word, the first byte lowest (on a
 * little-endian machine, one store writes them in order). */
constexpr uint32_t gb18030_pointer_bytes(uint32_t pointer) {
  const uint32_t b3 = 0x30 + pointer % 10;
  const uint32_t b2 = 0x81 + pointer / 10 % 126;
  const uint32_t b1 = 0x30 + pointer / 1260 % 10;
  const uint32_t b0 = 0x81 + pointer / 12600;
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

inline constexpr uint32_t GB18030_SUPPLEMENTARY_POINTER = 189000; /* U+10000, 90 30 81 30 */
static_assert(gb18030_four_byte_forms.supplementary == GB18030_SUPPLEMENTARY_POINTER);
static_assert(GENERIC_INC_NONE == 0xFFFFFFFFu, "the tables' lookups say none as the engine does");

/* The search of the runs of BMP four-byte codes, by pointer and by code
 * point: what the lookups below stand for (and, by code point, what they
 * leave to it), kept so that a test compares every pointer and code point. */
uint32_t gb18030_bmp_pointer_to_ucs4_by_search(uint32_t pointer);
uint32_t gb18030_ucs4_to_pointer_by_search(uint32_t ucs4);

/* The code point of a four-byte pointer, or GENERIC_INC_NONE where the
 * standard assigns none (pointers 39420..188999 and above 1237575). */
inline uint32_t gb18030_pointer_to_ucs4(uint32_t pointer) {
  if (pointer < GB18030_BMP_FOUR_BYTE_POINTERS) return gb18030_bmp_pointer_to_ucs4(pointer);
  if (pointer - GB18030_SUPPLEMENTARY_POINTER <= 0x10FFFF - 0x10000)
    return 0x10000 + (pointer - GB18030_SUPPLEMENTARY_POINTER);
  return GENERIC_INC_NONE;
}
/* The four-byte pointer of a scalar value that has no shorter form, or
 * GENERIC_INC_NONE for any other value. */
inline uint32_t gb18030_ucs4_to_pointer(uint32_t ucs4) {
  if (ucs4 >= 0x10000)
    return ucs4 <= 0x10FFFF ? GB18030_SUPPLEMENTARY_POINTER + (ucs4 - 0x10000) : GENERIC_INC_NONE;
  const uint32_t pointer = gb18030_bmp_pointer_by_rank(ucs4);
  return pointer != GENERIC_INC_NONE ? pointer : gb18030_ucs4_to_pointer_by_search(ucs4);
}

/* The kernels' table of whole forms (kernels/kernels.h, the four-byte
 * shapes): each BMP code point's bytes, the four-byte ones by the runs, so
 * that the few the lookup by rank leaves to the search are here too. Made
 * at compile time by the one pairing that asks for it. */
struct gb18030_whole_forms_table {
  uint16_t half[0x20000];
};
constexpr gb18030_whole_forms_table build_gb18030_whole_forms() {
  gb18030_whole_forms_table t{};
  auto put = [&t](uint32_t u, uint32_t form) {
    t.half[2 * (size_t)u] = (uint16_t)form;
    t.half[2 * (size_t)u + 1] = (uint16_t)(form >> 16);
  };
  for (uint32_t u = 0; u < 0x10000; ++u) put(u, gb18030_ucs4_kernel_index.form[u]);
  for (size_t i = 0; i < gb18030_bmp_run_count; ++i) {
    const uint32_t end = i + 1 < gb18030_bmp_run_count ? gb18030_bmp_ranges[i + 1].pointer
                                                       : GB18030_BMP_FOUR_BYTE_POINTERS;
    for (uint32_t q = gb18030_bmp_ranges[i].pointer; q < end; ++q) {
      const uint32_t u = gb18030_bmp_ranges[i].ucs4 + (q - gb18030_bmp_ranges[i].pointer);
      // The readers decide U+FEFF, U+FFFE and U+FFFF (see the indexes).
      if (gb18030_ucs4_kernel_index.form[u] == 0 && u != 0xFEFF && u < 0xFFFE)
        put(u, gb18030_pointer_bytes(q));
    }
  }
  return t;
}

/* What the pairing code knows of GB 18030 at compile time (the traits of
 * a double-byte encoding with four-byte forms; module/pairing.h says what
 * each member means). The four-byte forms the fast paths take are those of
 * the scalar values outside U+D800..U+FFFF, among which no reader or
 * writer treats a value specially (surrogates, and U+FEFF, U+FFFE and
 * U+FFFF, which the UCS-4 reader drops or refuses and the UTF-8 reader
 * reads by whether the text has begun, are all inside). Read, they are
 * every four-byte code but those of U+FEFF, U+FFFE and U+FFFF, as the
 * kernels take them (gb18030_four_byte_code_points). */
struct gb18030_encoding
    : double_byte_traits<&gb18030_desc, read_gb18030_char, output_gb18030_char, gb18030_inc_to_ucs4,
                         ucs4_to_gb18030_inc, &gb18030_double_byte> {
  static constexpr bool four_byte_forms = true;
  static constexpr size_t max_char_len = 4;

  // The whole forms of the kernels of the four-byte shapes.
  static constexpr gb18030_whole_forms_table whole_forms() { return build_gb18030_whole_forms(); }

  static bool plain_scalar(uint32_t u) { return u < 0xD800 || (u >= 0x10000 && u <= 0x10FFFF); }
  // The four bytes of a plain scalar value without a two-byte form, by the
  // descriptor's lookup of pointers, stored at o; false for any other
  // value, and for the few of the BMP that the lookup leaves to the search.
  static bool store_four_byte_form(uint32_t u, unsigned char *o) {
    if (!plain_scalar(u)) return false;
    const uint32_t pointer = u >= 0x10000 ? GB18030_SUPPLEMENTARY_POINTER + (u - 0x10000)
                                          : gb18030_bmp_pointer_by_rank(u);
    if (pointer == GENERIC_INC_NONE) return false;
    const uint32_t bytes = gb18030_pointer_bytes(pointer);  // first byte lowest
    memcpy(o, &bytes, 4);
    return true;
  }
  // The code point of the four-byte code at p (four bytes there) that the
  // fast paths give, as the kernels take them (four_byte_forms): by the
  // direct lookup of BMP pointers or the arithmetic of the rest; else
  // GENERIC_INC_NONE (none there, none assigned, or a value to leave to
  // the writer).
  static uint32_t four_byte_code_point(const unsigned char *p) {
    if (!gb18030_is_lead(p[0]) || !gb18030_is_four_byte_digit(p[1]) || !gb18030_is_lead(p[2]) ||
        !gb18030_is_four_byte_digit(p[3]))
      return GENERIC_INC_NONE;
    const uint32_t pointer = gb18030_four_byte_pointer(p);
    if (pointer < GB18030_BMP_FOUR_BYTE_POINTERS) {
      const uint32_t u = gb18030_four_byte_code_points.ucs4[pointer];
      return u != 0 ? u : GENERIC_INC_NONE;
    }
    if (pointer - GB18030_SUPPLEMENTARY_POINTER <= 0x10FFFF - 0x10000)
      return 0x10000 + (pointer - GB18030_SUPPLEMENTARY_POINTER);
    return GENERIC_INC_NONE;
  }
};

#endif
