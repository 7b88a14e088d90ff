/* TOY: the descriptor and its functions (TOY.h). */
#include "tests/modules/toy_encoding/TOY.h"

#include <errno.h>

#include "encodings/encoding_common.h"

extern "C" {

// Needs at least one byte of input. On an error st->_errno is set and *inc is left alone.
int32_t read_toy_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc) {
  const unsigned b0 = inbuf[0];
  if (b0 < 0x80) {
    *inc = b0;
    return 1;
  }
  if (b0 < toy_double_byte.lead_min || b0 > toy_double_byte.lead_max) {
    st->_errno = EILSEQ;
    return 1;
  }
  // A lead at the end of the input consumes nothing, so it can be read again with its trail.
  if (inbytesleft < 2) {
    st->_errno = EINVAL;
    return 0;
  }
  if (toy_pairs.ucs4[b0 | (unsigned)inbuf[1] << 8] == 0) {
    st->_errno = EILSEQ;
    return illegal_lead_length(inbuf[1]);
  }
  *inc = mb_to_inc(inbuf, 2);
  return 2;
}

int32_t output_toy_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                        size_t outbytesleft) {
  return output_packed_inc(st, inc, outbuf, outbytesleft);
}

int32_t toy_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  uint32_t u = inc;
  if (inc >= 0x80) {
    if (inc > 0xFFFF) return 0;
    // The table's key has the lead in its low byte, the packed form in its high one: 0xA240
    // becomes key 0x40A2, which gives U+3041.
    u = toy_pairs.ucs4[(inc >> 8) | (inc & 0xFF) << 8];
    if (u == 0) return 0;
  }
  *ucs4 = u;
  *ucs4_len = 4;
  return 4;
}

int32_t ucs4_to_toy_inc(uint32_t *inc, const uint32_t *ucs4, size_t) {
  const uint32_t u = *ucs4;
  if (u < 0x80) {
    *inc = u;
    return 4;
  }
  const uint16_t form = u < 0x10000 ? toy_forms.form[u] : (uint16_t)0;
  // Zero can mean "no form" because NUL has already returned with the ASCII characters.
  if (form == 0) return 0;
  *inc = (uint32_t)(form & 0xFF) << 8 | (uint32_t)(form >> 8);
  return 4;
}

ENCODING_DESC_BEGIN
constinit const encoding_desc toy_desc = family_encoding<toy_encoding>("TOY", nullptr, {});
ENCODING_DESC_END

}  // extern "C"
