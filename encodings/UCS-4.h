/* UCS-4 little-endian: the descriptor and its functions. */
#ifndef UCS_4_H
#define UCS_4_H

#include <string.h>

#include "encodings/encoding_traits.h"
#include "iconv_engine/encodings.h"

extern "C" {
encoding_read_fn read_ucs4_char;
encoding_output_fn output_ucs4_char;
encoding_to_ucs4_fn dummy_inc_to_ucs4;
encoding_from_ucs4_fn dummy_ucs4_to_inc;
}

/* What the reader and the writer do to the byte-order state before a
 * character, for a fast path that reads or writes characters itself. The
 * reader assigns the order at the first whole character of a text
 * (nothing happens with fewer than 4 bytes left); the writer assigns it
 * before its first character. Both say whether the characters are
 * little-endian (and, for the writer, no byte-order mark is owed). */
bool ucs4_prepare_read(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft);
bool ucs4_prepare_write(generic_iconv_state *st);
/* Whether the writer's next character is its four bytes little-endian and
 * nothing else, as it is once the order is assigned (the writer assigns
 * little-endian with no mark owed); nothing is changed. */
bool ucs4_write_needs_nothing_but_le(const generic_iconv_state *st);

/* What the pairing code knows of UCS-4LE at compile time (the traits of a
 * text of code points; module/pairing.h says what each member means). */
struct ucs4le_encoding : encoding_traits<ENCODING_CODE_POINTS, &ucs4le_desc, read_ucs4_char,
                                         output_ucs4_char, dummy_inc_to_ucs4, dummy_ucs4_to_inc> {
  // As a source: only little-endian text, once the reader would have
  // assigned the order; the byte-order word has nothing a character the
  // loop gives back takes with it.
  static bool prepare_read(generic_iconv_state *st, const unsigned char *in, size_t left) {
    return ucs4_prepare_read(st, in, left);
  }
  static void consumed(generic_iconv_state *) {}
  static void save(generic_iconv_state *) {}
  static void restore(generic_iconv_state *) {}
  // The next character, whatever its value (the lookups that follow stop
  // at a value they have no form for); false where fewer than four bytes
  // are left.
  static bool next(const unsigned char *p, const unsigned char *end, uint32_t *u, size_t *len) {
    if (end - p < 4) return false;
    memcpy(u, p, 4);
    *len = 4;
    return true;
  }
  // A character beyond ASCII, where a run of them goes on: the same.
  static bool next_beyond_ascii(const unsigned char *p, const unsigned char *end, uint32_t *u,
                                size_t *len) {
    return next(p, end, u, len);
  }

  // As a target: its four bytes little-endian and nothing else, as once
  // the writer has assigned the order with no mark owed.
  static bool prepare_write(const generic_iconv_state *st) {
    return ucs4_write_needs_nothing_but_le(st);
  }
  static void wrote(generic_iconv_state *st) { (void)ucs4_prepare_write(st); }
  static constexpr size_t length(uint32_t) { return 4; }
  static unsigned char *store(unsigned char *o, uint32_t u) {
    memcpy(o, &u, 4);
    return o + 4;
  }
};

#endif
