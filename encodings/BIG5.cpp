/*
 * Big5 as Windows code page 950: ASCII as single bytes 0x00..0x7F, and the
 * pairs of big5_framing.h as big5_tables.h maps them, the end-user-defined
 * areas as private-use code points included. The internal code of a
 * character is its bytes packed most significant first (mb_to_inc).
 *
 * Where two pairs read as one character, the writer writes the pair that
 * Windows writes (U+5341 A451, U+2550 F9F9, U+256D A27E ...); the other
 * still reads as the character.
 *
 * Illegal input is cut as the WHATWG big5 decoder cuts it: 0x80 and 0xFF
 * are illegal alone; a lead before a byte with which it makes no
 * character is illegal alone where that byte is ASCII, which is read again,
 * and together with it otherwise (illegal_lead_length). A lead at the end
 * of the input asks for more (EINVAL), so a text split anywhere reads the
 * same.
 */
#include "encodings/BIG5.h"

#include "encodings/encoding_common.h"
#include "generic_iconv/generic_iconv_texts.h"

extern "C" {

int32_t read_big5_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc) {
  return read_double_byte_char<is_ascii_byte, big5_is_lead, big5_pair_ucs4>(st, inbuf, inbytesleft,
                                                                            inc);
}

int32_t output_big5_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft) {
  return output_packed_inc(st, inc, outbuf, outbytesleft);
}

int32_t ucs4_to_big5_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
  (void)ucs4_len;  // exactly one value is converted; callers pass at least one
  return ascii_or_pair_inc<big5_form>(*ucs4, inc) ? 4 : 0;
}

int32_t big5_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  uint32_t u = inc;
  if (inc >= 0x80) {
    u = inc <= 0xFFFF ? big5_pair_ucs4(inc >> 8, inc & 0xFFu) : 0;
    if (u == 0) return 0;
  }
  *ucs4 = u;
  *ucs4_len = 4;
  return 4;
}

constexpr const char *big5_aliases[] = {"CP950", "BIG-5",         "BIG5-CP950", "WINDOWS-950",
                                        "MS950", "X-WINDOWS-950", "CSBIG5",     NULL};

// Big5 has no host wide-character form: no wide-character slots.
ENCODING_DESC_BEGIN
constinit const encoding_desc big5_desc = family_encoding<big5_encoding>("BIG5", big5_aliases, {});
ENCODING_DESC_END

}  // extern "C"
