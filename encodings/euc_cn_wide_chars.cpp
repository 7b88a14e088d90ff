/*
 * EUC-CN wide characters of the zh_CN.EUC locale: codeset 0 (ASCII) is the
 * byte itself; codeset 1 is 0x30000000 | (lead & 0x7F) << 7 | (trail & 0x7F).
 *
 * Lead bytes here run to 0xFE, wider than the 0xA1..0xF7 that the GB2312
 * byte reader accepts: these functions describe the EUC codeset, not the
 * characters assigned in it.
 */
#include "iconv_engine/encodings.h"

#include <errno.h>

namespace {
inline bool is_cs1_byte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }
}  // namespace

extern "C" {

int __mbtowc_euc_euccn(void *handle, wchar_t *pwc, const char *s, size_t n) {
  (void)handle;
  if (s == NULL) return 0;  // no shift states
  if (n == 0) return -1;
  const unsigned char *b = (const unsigned char *)s;
  if (b[0] < 0x80) {
    if (pwc != NULL) *pwc = (wchar_t)b[0];
    return b[0] == 0 ? 0 : 1;
  }
  if (!is_cs1_byte(b[0])) {
    errno = EILSEQ;
    return -1;
  }
  if (n < 2) return -1;  // incomplete: not an error of the bytes seen so far
  if (!is_cs1_byte(b[1])) {
    errno = EILSEQ;
    return -1;
  }
  if (pwc != NULL)
    *pwc = (wchar_t)(EUCCN_CS1_TAG | (uint32_t)(b[0] & 0x7F) << 7 | (uint32_t)(b[1] & 0x7F));
  return 2;
}

// Each byte is stored before its range is checked, so a failure can leave
// the first byte, or both, changed in the buffer; callers rely on nothing
// beyond the result.
int __wctomb_euc_euccn(void *handle, char *s, wchar_t wc) {
  (void)handle;
  if (s == NULL) return 0;
  if (wc == (wchar_t)-1) return -1;
  const uint32_t w = (uint32_t)wc;  // NOLINT(bugprone-signed-char-misuse): wchar_t, 32 bits wide
  if (w <= 0x7F) {
    s[0] = (char)w;
    return 1;
  }
  if ((w & EUCCN_CS1_TAG) != EUCCN_CS1_TAG) return -1;
  const unsigned lead = ((w >> 7) & 0x7F) | 0x80;
  s[0] = (char)lead;
  if (!is_cs1_byte(lead)) return -1;
  const unsigned trail = (w & 0x7F) | 0x80;
  s[1] = (char)trail;
  if (!is_cs1_byte(trail)) return -1;
  return 2;
}

}  // extern "C"
