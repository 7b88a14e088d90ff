/*
 * Where a fast path must leave the input to the loop when the handle
 * restores escapes: where one may begin ("NI--", "IL--"), which the loop
 * tries as an escape.
 */
#ifndef MODULE_ESCAPE_LETTERS_H
#define MODULE_ESCAPE_LETTERS_H

#include <stddef.h>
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
  // "N", "NI", "NI-", "I", "IL" or "IL-" at the end, or before a character
  // the end cuts (bytes from 0x80), may go on in the next call.
  size_t m = n;
  while (m > 0 && n - m < 4 && p[m - 1] >= 0x80) --m;
  if (m >= 3 && p[m - 1] == '-' && is_prefix_start(p[m - 3], p[m - 2])) return m - 3;
  if (m >= 2 && is_prefix_start(p[m - 2], p[m - 1])) return m - 2;
  if (m >= 1 && (p[m - 1] == 'N' || p[m - 1] == 'I')) return m - 1;
  return n;
}

#endif
