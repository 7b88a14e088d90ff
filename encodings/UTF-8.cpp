/*
 * UTF-8: a code point in one to four bytes. The internal code of a
 * character is its code point, as for UCS-4, so the escape prefixes and the
 * replacement text are the shared ASCII texts.
 *
 * The reader accepts only the well-formed sequences of the Unicode
 * standard (its table of well-formed byte sequences): no overlong forms,
 * no encoded surrogates, nothing above U+10FFFF, no 0xC0, 0xC1 or 0xF5 to
 * 0xFF. What it rejects is one maximal ill-formed subpart at a time: the
 * longest start of a well-formed sequence, or else the single bad byte, so
 * that a policy that discards, replaces or escapes it never swallows the
 * valid character that follows. U+FEFF is a byte-order mark only as the
 * first thing in a text, where it is dropped; anywhere else it is the
 * character ZERO WIDTH NO-BREAK SPACE, and U+FFFE and U+FFFF are
 * characters like any other, as every UTF-8 decoder reads them, so that a
 * text of any encoding paired with UTF-8 comes back as it went. The word
 * that says whether the text has begun is the reader's private data; the
 * loop checkpoints it around each character, since a character it reads
 * may be given back (no room for it, escape restoration reading ahead) and
 * read again.
 *
 * The writer writes the shortest form and has no state: no byte-order mark
 * and no closing sequence.
 */
#include "encodings/UTF-8.h"

#include <errno.h>
#include <stdlib.h>

#include "encodings/encoding_common.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "platform/icv_assert.h"

extern "C" {

int32_t read_utf8_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc) {
  ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
  int error = 0;
  const int32_t len = utf8_read_sequence(inbuf, inbytesleft, inc, &error);
  if (error != 0) st->_errno = error;
  // Whatever is consumed begins the text: a character, the mark itself, an
  // illegal sequence. A character cut by the end of the input is not
  // consumed yet. Without private data nothing says where a text starts,
  // and nothing is dropped.
  utf8_reader_state *text = (utf8_reader_state *)st->from_enc_udata;
  if (text == NULL) return len;
  // Text that escape restoration holds back was consumed, by this call or
  // an earlier one, whatever the checkpoint says (a call that stops at a
  // character cut inside an escape returns to the one before the escape).
  if (st->pending_len > 0) text->word = text->saved = UTF8_TEXT_BEGUN;
  if (error == EINVAL) return len;
  if (error == 0 && *inc == 0xFEFF && (text->word & UTF8_TEXT_BEGUN) == 0) *inc = GENERIC_INC_NONE;
  text->word |= UTF8_TEXT_BEGUN;
  return len;
}

int32_t output_utf8_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft) {
  // Codes come from ucs4_to_utf8_inc or from this descriptor's own reader,
  // which give scalar values only.
  ICV_ASSERT(utf8_has_form(inc));
  unsigned char mb[4];
  const int n = ucs4_to_utf8(inc, mb);
  if ((size_t)n > outbytesleft) {
    st->_errno = E2BIG;
    return 0;
  }
  for (int i = 0; i < n; ++i) outbuf[i] = mb[i];
  return n;
}

int32_t utf8_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  if (inc == GENERIC_INC_NONE) return -1;
  *ucs4 = inc;
  *ucs4_len = 4;
  return 4;
}

// Surrogates and values above U+10FFFF, which a UCS-4 source can hold,
// have no UTF-8 form: they are characters without an identical form, left
// to the policies.
int32_t ucs4_to_utf8_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
  (void)ucs4_len;  // exactly one value is converted; callers pass at least one
  if (!utf8_has_form(*ucs4)) return 0;
  *inc = *ucs4;
  return 4;
}

int32_t init_utf8_udata(void **udata) {
  if (*udata == NULL) {
    utf8_reader_state *text = (utf8_reader_state *)malloc(sizeof(utf8_reader_state));
    if (text == NULL) {
      errno = ENOMEM;
      return -1;
    }
    *udata = text;
  }
  // Opened or reset: what comes next is the start of a text.
  utf8_reader_state *text = (utf8_reader_state *)*udata;
  text->word = 0;
  text->saved = 0;
  return 1;
}

// A record made without its private data (no _generic_iconv_open) has no
// word to keep; its reader drops nothing.
void save_utf8_udata(void *udata) {
  utf8_reader_state *text = (utf8_reader_state *)udata;
  if (text != NULL) text->saved = text->word;
}

void restore_utf8_udata(void *udata) {
  utf8_reader_state *text = (utf8_reader_state *)udata;
  if (text != NULL) text->word = text->saved;
}

constexpr const char *utf8_aliases[] = {"UTF8", NULL};
constexpr unsigned char utf8_bom[] = {0xEF, 0xBB, 0xBF};

ENCODING_DESC_BEGIN
constinit const encoding_desc utf8_desc =
    family_encoding<utf8_encoding>("UTF-8", utf8_aliases,
                                   {
                                       .init_udata = init_utf8_udata,
                                       .save_udata = save_utf8_udata,
                                       .restore_udata = restore_utf8_udata,
                                       .bom = utf8_bom,
                                       .bom_len = sizeof utf8_bom,
                                       .udata_size = sizeof(utf8_reader_state),
                                   });
ENCODING_DESC_END

}  // extern "C"
