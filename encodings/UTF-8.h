/* UTF-8: the descriptor and its functions; the byte forms themselves are
 * utf8_form.h. */
#ifndef UTF_8_H
#define UTF_8_H

#include <string.h>

#include "encodings/encoding_traits.h"
#include "encodings/utf8_form.h"
#include "iconv_engine/encodings.h"

extern "C" {
encoding_read_fn read_utf8_char;
encoding_output_fn output_utf8_char;
encoding_to_ucs4_fn utf8_inc_to_ucs4;
encoding_from_ucs4_fn ucs4_to_utf8_inc;
int32_t init_utf8_udata(void **udata);
void save_utf8_udata(void *udata);
void restore_utf8_udata(void *udata);
}

/* The reader's private data: whether the text has begun, that is whether
 * anything (a character, the mark, an illegal sequence) has been read
 * since the handle was opened or reset, and the same word as it stood at
 * the checkpoint a conversion returns to when it gives a character back.
 * Only the first character of a text can be a byte-order mark. */
#define UTF8_TEXT_BEGUN 0x1u
typedef struct utf8_reader_state {
  uint32_t word;
  uint32_t saved;
} utf8_reader_state;

/* For a fast path that converts characters without the reader: once it has
 * consumed input, the text has begun, and a U+FEFF after it is a character.
 * Its bytes are consumed for good, so the checkpoint has begun too. */
inline void utf8_text_has_begun(generic_iconv_state *st) {
  utf8_reader_state *text = (utf8_reader_state *)st->from_enc_udata;
  if (text != NULL) text->word = text->saved = UTF8_TEXT_BEGUN;
}

/* What the pairing code knows of UTF-8 at compile time (the traits of a
 * byte text of code points; module/pairing.h says what each member
 * means). */
struct utf8_encoding : encoding_traits<ENCODING_UTF8, &utf8_desc, read_utf8_char, output_utf8_char,
                                       utf8_inc_to_ucs4, ucs4_to_utf8_inc> {
  // As a source: whether the text has begun is the one thing that decides
  // what U+FEFF is, the mark at the start (dropped) or a character. A run
  // the fast path consumed begins the text; a character the loop gives
  // back takes the word back with it.
  static bool prepare_read(generic_iconv_state *, const unsigned char *, size_t) { return true; }
  static void consumed(generic_iconv_state *st) { utf8_text_has_begun(st); }
  static void save(generic_iconv_state *st) { save_utf8_udata(st->from_enc_udata); }
  static void restore(generic_iconv_state *st) { restore_utf8_udata(st->from_enc_udata); }
  // The next well-formed sequence of one to four bytes and its value;
  // false where it is cut, ill-formed or overlong (the reader's to say).
  static bool next(const unsigned char *p, const unsigned char *end, uint32_t *u, size_t *len) {
    int error = 0;
    const int n = utf8_read_sequence(p, (size_t)(end - p), u, &error);
    if (n <= 0 || error != 0) return false;
    *len = (size_t)n;
    return true;
  }
  // A three- or four-byte sequence where a run of them goes on, its
  // framing in one test of a word (four bytes there); false for anything
  // else.
  static bool next_beyond_ascii(const unsigned char *p, const unsigned char *end, uint32_t *u,
                                size_t *len) {
    if (end - p < 4) return false;
    uint32_t w;
    memcpy(&w, p, 4);
    if ((w & 0xC0C0F0) == 0x8080E0) {
      *u = (w & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F);
      *len = 3;
      return *u >= 0x800;
    }
    if ((w & 0xC0C0C0F8) == 0x808080F0) {
      *u = (w & 0x07) << 18 | (w << 4 & 0x3F000) | (w >> 10 & 0xFC0) | (w >> 24 & 0x3F);
      *len = 4;
      return *u >= 0x10000 && *u <= 0x10FFFF;
    }
    return false;
  }

  // As a target: the shortest form, nothing owed before it.
  static bool prepare_write(const generic_iconv_state *) { return true; }
  static void wrote(generic_iconv_state *) {}
  static constexpr size_t length(uint32_t u) { return (size_t)utf8_form_length(u); }
  static unsigned char *store(unsigned char *o, uint32_t u) {
    if (u - 0x800 < 0xF800) {  // Chinese text is mostly three-byte forms
      const uint16_t first = (uint16_t)((0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8);
      memcpy(o, &first, 2);
      o[2] = (unsigned char)(0x80 | (u & 0x3F));
      return o + 3;
    }
    return o + ucs4_to_utf8(u, o);
  }
};

#endif
