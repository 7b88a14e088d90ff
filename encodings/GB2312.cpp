/*
 * GB2312 in EUC-CN form: ASCII as single bytes, GB 2312 characters as a lead
 * byte 0xA1..0xF7 and a trail byte 0xA1..0xFE. The internal code of a
 * character is its bytes packed most significant first (mb_to_inc), so an
 * ASCII character's code is its code point.
 *
 * The coded character set itself (which code point has which row and cell)
 * is the generated table in gb2312_tables.inc; this file is only the EUC-CN
 * framing around it.
 */
#include "encodings/GB2312.h"

#include <errno.h>
#include <string.h>
#include <wchar.h>

#include "encodings/encoding_common.h"
#include "encodings/gb2312_tables.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "iconv_engine/encodings.h"
#include "platform/icv_assert.h"

#define MSB 0x80

namespace {

inline bool is_lead_byte(unsigned b) { return b >= 0xA1 && b <= 0xF7; }
inline bool is_trail_byte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

// Code point to EUC-CN bytes: 1 or 2, or 0 when GB2312 has no form for it.
int ucs4_to_gb2312(uint32_t ucs4, unsigned char *mb) {
  ICV_ASSERT(mb);
  if (ucs4 < 0x80) {
    mb[0] = (unsigned char)ucs4;
    return 1;
  }
  // The direct index gives the binary search's answer for every value (a
  // test tries them all) with one load; above U+FFFF there is no entry.
  const uint16_t euc = ucs4 < 0x10000 ? gb2312_bmp_index.euc[ucs4] : 0;
  if (euc == 0) return 0;
  mb[0] = (unsigned char)(euc & 0xFF);
  mb[1] = (unsigned char)(euc >> 8);
  return 2;
}

// EUC-CN bytes to a code point: the number of bytes used, 0 without mapping.
// Only real EUC-CN pairs are looked up: the position formula alone would
// turn a pair with a trail byte below 0xA1 into another character.
int gb2312_to_ucs4(const unsigned char *mb, int len, uint32_t *ucs4) {
  ICV_ASSERT_TEXT((mb && (len == 1 && *mb < MSB)) || len == 2,
                  "mb && (len == 1 && *mb < MSB) || len == 2");
  if (len == 1) {
    *ucs4 = mb[0];
    return 1;
  }
  if (!is_lead_byte(mb[0]) || !is_trail_byte(mb[1])) return 0;
  const uint32_t pos = (uint32_t)((int32_t)(mb[0] - 0xA1) * 94 + (int32_t)(mb[1] - 0xA1));
  if (pos >= GB2312_UNICODE_TAB_LEN) return 0;
  const uint32_t u = gb2312_unicode_tab[pos].ucs4;
  if (u == 0) return 0;  // a position that GB 2312 leaves unassigned
  *ucs4 = u;
  return 2;
}

int gb2312_to_wc(wchar_t *pwc, const char *s, size_t n) {
  return __mbtowc_euc_euccn(NULL, pwc, s, n);
}

int wc_to_gb2312(char *s, wchar_t wc) { return __wctomb_euc_euccn(NULL, s, wc); }

}  // namespace

// The search over unicode_gb2312_tab as the table's own order allows: the
// reference the direct index is proven against.
int gb2312_table_search(uint32_t ucs4) {
  int32_t lo = 0, hi = UNICODE_GB2312_TAB_LEN - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uint32_t key = unicode_gb2312_tab[mid].ucs4;
    if (ucs4 < key)
      hi = mid - 1;
    else if (ucs4 > key)
      lo = mid + 1;
    else
      return mid;
  }
  return -1;
}

extern "C" {

int32_t read_gb2312_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                         uint32_t *inc) {
  ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
  const unsigned b0 = inbuf[0];
  int ret_len;
  if (b0 < 0x80) {
    ret_len = 1;
  } else if (is_lead_byte(b0)) {
    if (inbytesleft < 2) {
      st->_errno = EINVAL;
      return 0;
    }
    if (!is_trail_byte(inbuf[1])) {
      st->_errno = EILSEQ;
      return illegal_lead_length(inbuf[1]);
    }
    ret_len = 2;
  } else {
    st->_errno = EILSEQ;
    return 1;
  }
  ICV_ASSERT(ret_len);
  *inc = mb_to_inc(inbuf, (size_t)ret_len);
  return ret_len;
}

int32_t read_gb2312_wchar(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                          uint32_t *inc) {
  ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
  if (inbytesleft < 4) {
    st->_errno = EINVAL;
    return 0;
  }
  wchar_t wc;
  memcpy(&wc, inbuf, sizeof wc);
  if (wc == 0) {
    *inc = 0;
    return 4;
  }
  unsigned char mb[4];
  const int n = wc_to_gb2312((char *)mb, wc);
  if (n <= 0) {
    st->_errno = EILSEQ;
    return 4;
  }
  *inc = mb_to_inc(mb, (size_t)n);
  return 4;
}

int32_t output_gb2312_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                           size_t outbytesleft) {
  return output_packed_inc(st, inc, outbuf, outbytesleft);
}

int32_t output_gb2312_wchar(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                            size_t outbytesleft) {
  if (outbytesleft < 4) {
    st->_errno = E2BIG;
    return 0;
  }
  unsigned char mb[4];
  const int n = inc_to_mb(inc, mb);
  // The descriptor only ever hands over codes that convert; for anything
  // else the wide character 0 is written rather than uninitialised bytes.
  wchar_t wc = 0;
  (void)gb2312_to_wc(&wc, (const char *)mb, (size_t)n);
  memcpy(outbuf, &wc, sizeof wc);
  return 4;
}

int32_t ucs4_to_gb2312_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
  (void)ucs4_len;  // exactly one value is converted; callers pass at least one
  unsigned char mb[4];
  const int n = ucs4_to_gb2312(*ucs4, mb);
  if (n == 0) return 0;
  *inc = mb_to_inc(mb, (size_t)n);
  return 4;
}

int32_t gb2312_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  unsigned char mb[4];
  const int n = inc_to_mb(inc, mb);
  uint32_t u;
  if (gb2312_to_ucs4(mb, n, &u) == 0) return 0;
  *ucs4 = u;
  *ucs4_len = 4;
  return 4;
}

constexpr const char *gb2312_aliases[] = {"EUC-CN", "GB_2312-80", "CSGB2312", NULL};

ENCODING_DESC_BEGIN
constinit const encoding_desc gb2312_desc =
    family_encoding<gb2312_encoding>("GB2312", gb2312_aliases,
                                     {
                                         .read_wchar = read_gb2312_wchar,
                                         .output_wchar = output_gb2312_wchar,
                                     });
ENCODING_DESC_END

}  // extern "C"
