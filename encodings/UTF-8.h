/* UTF-8: the descriptor and its functions; the byte forms themselves are
 * utf8_form.h. */
#ifndef UTF_8_H
#define UTF_8_H

#include "encodings/utf8_form.h"
#include "iconv_engine/encodings.h"

extern "C" {
int32_t read_utf8_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc);
int32_t output_utf8_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft);
int32_t utf8_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
int32_t ucs4_to_utf8_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);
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

#endif
