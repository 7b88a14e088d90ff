/*
 * Where a fast path must leave the input to the loop when the handle
 * restores escapes: where one may begin ("NI--", "IL--"), which the loop
 * tries as an escape.
 */
#ifndef MODULE_ESCAPE_LETTERS_H
#define MODULE_ESCAPE_LETTERS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "generic_iconv/generic_iconv_texts.h"
#include "iconv_engine/generic_iconv.h"

static_assert(GENERIC_NON_ID_UCS4_REPLACE_PREFIX[0] == 'N' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[0] == 'I');

inline bool restoring(const generic_iconv_state *st) {
  return (st->flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID)) != 0;
}

// The bytes before the first place where an escape may begin in a byte
// text in which '-' is always the ASCII character: "NI--" or "IL--", or
// the start of one cut by the end of the text. Any other 'N' or 'I' is
// text, which restoration would give back as it is; so the kernel runs up
// to there, after a search that the rarity of '-' keeps short.
inline size_t before_escapes(const unsigned char *p, size_t n) {
  auto is_prefix_start = [](unsigned char a, unsigned char b) {
    return (a == 'N' && b == 'I') || (a == 'I' && b == 'L');
  };
  for (size_t from = 0; from < n;) {
    const void *dash = memchr(p + from, '-', n - from);
    if (dash == NULL) break;
    const size_t i = (size_t)((const unsigned char *)dash - p);
    if (i >= 2 && i + 1 < n && p[i + 1] == '-' && is_prefix_start(p[i - 2], p[i - 1])) return i - 2;
    from = i + 1;
  }
  // "N", "NI", "NI-", "I", "IL" or "IL-" near the end, before a character
  // that the end may cut (bytes of any value in GBK and GB18030), may go on
  // in the next call.
  for (size_t k = n > 6 ? n - 6 : 0; k < n; ++k)
    if (p[k] == 'N' || p[k] == 'I') return k;
  return n;
}

// The same for UCS-4LE text of n bytes (whole units and a cut one): the
// bytes before the first unit of "NI--" or "IL--", or of a start of one
// near the end.
inline size_t before_escapes_ucs4le(const unsigned char *p, size_t n) {
  auto unit = [p](size_t k) {
    uint32_t v;
    memcpy(&v, p + 4 * k, 4);
    return v;
  };
  const size_t units = n / 4;
  for (size_t from = 0; from < n;) {
    const void *dash = memchr(p + from, '-', n - from);
    if (dash == NULL) break;
    const size_t at = (size_t)((const unsigned char *)dash - p);
    from = at + 1;
    if (at % 4 != 0 || at / 4 + 1 >= units || at / 4 < 2) continue;
    const size_t k = at / 4;
    if (unit(k) != '-' || unit(k + 1) != '-') continue;
    const uint32_t a = unit(k - 2), b = unit(k - 1);
    if ((a == 'N' && b == 'I') || (a == 'I' && b == 'L')) return 4 * (k - 2);
  }
  for (size_t k = units > 3 ? units - 3 : 0; k < units; ++k)
    if (unit(k) == 'N' || unit(k) == 'I') return 4 * k;
  return n;
}

#endif
