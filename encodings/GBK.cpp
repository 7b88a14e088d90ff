/*
 * GBK as CP936: ASCII as single bytes 0x00..0x7F, the euro sign as the
 * single byte 0x80, and the two-byte codes of GB 18030-2022
 * (gb18030_tables.h; GBK is its two-byte part). The internal code of a
 * character is its bytes packed most significant first (mb_to_inc).
 *
 * A character without a two-byte form (U+0080, the CJK extensions beyond
 * the BMP's two-byte repertoire, emoji) has no GBK form; the engine's
 * policies or transliteration decide what becomes of it. U+20AC is written
 * as 0x80; A2E3 still reads as U+20AC, as in GB 18030.
 *
 * There are no four-byte codes: a lead followed by a digit is a lead before
 * a byte that cannot be its trail, illegal alone, and the digit is read
 * again, as every ASCII byte after a lead is (illegal_lead_length); 0xFF is
 * illegal alone.
 */
#include "encodings/GBK.h"

#include "encodings/encoding_common.h"
#include "encodings/gb18030_tables.h"
#include "generic_iconv/generic_iconv_texts.h"

namespace {

// A byte of its own: ASCII, and the euro sign that GB 18030 does not have.
constexpr bool is_single_byte(unsigned b) { return b < 0x80 || b == GBK_EURO_BYTE; }

}  // namespace

extern "C" {

int32_t read_gbk_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc) {
  return read_double_byte_char<is_single_byte, gb18030_is_lead, gb18030_two_byte_ucs4>(
      st, inbuf, inbytesleft, inc);
}

int32_t output_gbk_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                        size_t outbytesleft) {
  return output_packed_inc(st, inc, outbuf, outbytesleft);
}

int32_t ucs4_to_gbk_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
  (void)ucs4_len;  // exactly one value is converted; callers pass at least one
  const uint32_t u = *ucs4;
  // Before the table, which gives the euro sign GB 18030's A2E3.
  if (u == GBK_EURO_UCS4) {
    *inc = GBK_EURO_BYTE;
    return 4;
  }
  return ascii_or_pair_inc<gb18030_two_byte_form>(u, inc) ? 4 : 0;
}

int32_t gbk_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  unsigned char mb[4];
  const int n = inc_to_mb(inc, mb);
  uint32_t u;
  if (n == 1 && mb[0] < 0x80) {
    u = mb[0];
  } else if (n == 1 && mb[0] == GBK_EURO_BYTE) {
    u = GBK_EURO_UCS4;
  } else if (n == 2) {
    u = gb18030_two_byte_ucs4(mb[0], mb[1]);
    if (u == 0) return 0;
  } else {
    return 0;
  }
  *ucs4 = u;
  *ucs4_len = 4;
  return 4;
}

constexpr const char *gbk_aliases[] = {"CP936", "MS936", "WINDOWS-936", NULL};

// GBK has no host wide-character form: no wide-character slots.
ENCODING_DESC_BEGIN
constinit const encoding_desc gbk_desc = family_encoding<gbk_encoding>("GBK", gbk_aliases, {});
ENCODING_DESC_END

}  // extern "C"
