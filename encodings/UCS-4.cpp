/*
 * UCS-4 little-endian: one code point in four bytes, least significant
 * first. The internal code of a character is its code point.
 *
 * The functions support both byte orders through the state word, but this
 * descriptor always chooses little-endian and never looks at a byte-order
 * mark to change it: a mark is dropped wherever it stands.
 */
#include "encodings/UCS-4.h"

#include <errno.h>
#include <stdlib.h>

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "platform/icv_assert.h"

extern "C" {

int32_t init_unicode_udata(void **udata) {
  if (*udata == NULL) {
    endianness_state *word = (endianness_state *)malloc(sizeof(endianness_state));
    if (word == NULL) {
      errno = ENOMEM;
      return -1;
    }
    *word = 0;  // a new word has no other bits to keep
    *udata = word;
  }
  *(endianness_state *)*udata &= ~UCS_STATE_FIELDS;
  return 1;
}

void assign_endianness(endianness_state *state) {
  *state = (*state & ~UCS_STATE_FIELDS) | UCS_ENDIANNESS_KNOWN | UCS_LITTLE_ENDIAN | UCS_BOM_DONE;
}

// The place where an encoding may choose its byte order from the first
// character's bytes; UCS-4LE is little-endian whatever the text starts with.
// NOLINTNEXTLINE(readability-non-const-parameter): the shape every encoding's hook has
void detect_endianness(endianness_state *state, const unsigned char *inbuf) {
  (void)state;
  (void)inbuf;
}

void set_endianness(endianness_state *state, const unsigned char *inbuf) {
  assign_endianness(state);
  detect_endianness(state, inbuf);
}

int32_t read_ucs4_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc) {
  ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
  if (inbytesleft < 4) {
    st->_errno = EINVAL;
    return 0;
  }
  const endianness_state *state = (const endianness_state *)st->from_enc_udata;
  (void)ucs4_prepare_read(st, inbuf, inbytesleft);
  uint32_t v;
  if (*state & UCS_LITTLE_ENDIAN)
    v = (uint32_t)inbuf[0] | (uint32_t)inbuf[1] << 8 | (uint32_t)inbuf[2] << 16 |
        (uint32_t)inbuf[3] << 24;
  else
    v = (uint32_t)inbuf[3] | (uint32_t)inbuf[2] << 8 | (uint32_t)inbuf[1] << 16 |
        (uint32_t)inbuf[0] << 24;

  if (v == 0xFEFF) {
    *inc = GENERIC_INC_NONE;
    return 4;
  }
  if (v == 0xFFFE || v == 0xFFFF || v > 0x7FFFFFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    st->_errno = EILSEQ;
    return 4;
  }
  *inc = v;
  return 4;
}

int32_t output_ucs4_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft) {
  endianness_state *state = (endianness_state *)st->to_enc_udata;
  (void)ucs4_prepare_write(st);
  const bool little = (*state & UCS_LITTLE_ENDIAN) != 0;
  const bool with_bom = (*state & UCS_BOM_DONE) == 0;
  const size_t need = with_bom ? 8 : 4;
  if (outbytesleft < need) {
    st->_errno = E2BIG;
    return 0;
  }
  unsigned char *p = outbuf;
  const uint32_t values[2] = {0xFEFF, inc};
  for (int k = with_bom ? 0 : 1; k < 2; ++k) {
    const uint32_t v = values[k];
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (little ? 8 * i : 8 * (3 - i)));
    p += 4;
  }
  if (with_bom) *state |= UCS_BOM_DONE;
  return (int32_t)need;
}

int32_t dummy_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  if (inc == GENERIC_INC_NONE) return -1;
  *ucs4 = inc;
  *ucs4_len = 4;
  return 4;
}

int32_t dummy_ucs4_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
  ICV_ASSERT(ucs4_len == sizeof(unsigned));
  *inc = *ucs4;
  return 4;
}

// Marks are dropped wherever they stand, in the one byte order there is.
constexpr const char *ucs4le_aliases[] = {"UTF-32LE", NULL};
constexpr unsigned char ucs4le_bom[] = {0xFF, 0xFE, 0x00, 0x00};

ENCODING_DESC_BEGIN
constinit const encoding_desc ucs4le_desc =
    family_encoding<ucs4le_encoding>("UCS-4LE", ucs4le_aliases,
                                     {
                                         .init_udata = init_unicode_udata,
                                         .bom = ucs4le_bom,
                                         .bom_len = sizeof ucs4le_bom,
                                         .udata_size = sizeof(endianness_state),
                                     });
ENCODING_DESC_END

}  // extern "C"

bool ucs4_prepare_read(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft) {
  endianness_state *state = (endianness_state *)st->from_enc_udata;
  if ((*state & UCS_ENDIANNESS_KNOWN) == 0 && inbytesleft >= 4) set_endianness(state, inbuf);
  return (*state & (UCS_ENDIANNESS_KNOWN | UCS_LITTLE_ENDIAN)) ==
         (UCS_ENDIANNESS_KNOWN | UCS_LITTLE_ENDIAN);
}

bool ucs4_prepare_write(generic_iconv_state *st) {
  endianness_state *state = (endianness_state *)st->to_enc_udata;
  if ((*state & UCS_ENDIANNESS_KNOWN) == 0) assign_endianness(state);
  return (*state & (UCS_LITTLE_ENDIAN | UCS_BOM_DONE)) == (UCS_LITTLE_ENDIAN | UCS_BOM_DONE);
}

bool ucs4_write_needs_nothing_but_le(const generic_iconv_state *st) {
  endianness_state state = *(const endianness_state *)st->to_enc_udata;
  if ((state & UCS_ENDIANNESS_KNOWN) == 0) assign_endianness(&state);
  return (state & (UCS_LITTLE_ENDIAN | UCS_BOM_DONE)) == (UCS_LITTLE_ENDIAN | UCS_BOM_DONE);
}
