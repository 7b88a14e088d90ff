/*
 * Where a fast path over a byte text must leave the input to the loop when
 * escapes are restored or look-alikes escaped: at an 'N' or 'I' that may
 * begin "NI--" or "IL--". In UTF-8 and in EUC-CN these bytes are always
 * characters of their own (no multibyte character holds a byte below
 * 0x80, and a lead byte before one is illegal alone), so a kernel that
 * knows nothing of escapes may convert everything before the first of
 * them.
 */
#ifndef BYTE_ESCAPE_STOPS_H
#define BYTE_ESCAPE_STOPS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "generic_iconv/generic_iconv_texts.h"

static_assert(GENERIC_NON_ID_UCS4_REPLACE_PREFIX[0] == 'N' &&
              GENERIC_NON_ID_UCS4_REPLACE_PREFIX[1] == 'I' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[0] == 'I' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[1] == 'L' &&
              GENERIC_NON_ID_UCS4_REPLACE_PREFIX[2] == '-' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[2] == '-');

namespace byte_escape_stops {

// How far ahead one search looks: a kernel that stops for other reasons
// is called again from there, and the search with it, so a bounded window
// keeps text with few escapes from being searched over and over.
constexpr size_t kWindow = 4096;

// The longest character of the byte texts here.
constexpr ptrdiff_t kLongestCharacter = 4;

// Whether the byte at p, an 'N' or an 'I', may begin an escape: the next
// two bytes are the prefix's, or the input ends before they can tell (it
// ends there, or may cut the character there short).
inline bool may_begin(const unsigned char *p, const unsigned char *end) {
  const unsigned char next[2] = {(unsigned char)(p[0] == 'N' ? 'I' : 'L'), '-'};
  for (int k = 1; k <= 2; ++k) {
    if (end - p <= k) return true;
    if (p[k] == next[k - 1]) continue;
    return p[k] >= 0x80 && end - (p + k) < kLongestCharacter;
  }
  return true;
}

// The first byte in [p, end) where an escape may begin, or end; searched
// up to kWindow bytes, beyond which the window's end is returned.
inline const unsigned char *next_stop(const unsigned char *p, const unsigned char *end) {
  const unsigned char *const limit = (size_t)(end - p) > kWindow ? p + kWindow : end;
  const uint64_t low = 0x0101010101010101ull, high = 0x8080808080808080ull;
  while (limit - p >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    const uint64_t n = w ^ (low * 'N'), i = w ^ (low * 'I');
    // A byte of the word is 'N' or 'I' (now and then a byte above one that
    // is, which the test below takes back).
    if ((((n - low) & ~n) | ((i - low) & ~i)) & high) {
      for (int k = 0; k < 8; ++k)
        if ((p[k] == 'N' || p[k] == 'I') && may_begin(p + k, end)) return p + k;
    }
    p += 8;
  }
  for (; p < limit; ++p)
    if ((*p == 'N' || *p == 'I') && may_begin(p, end)) return p;
  return limit;
}

// Runs convert (a kernel's call over [p, stop) that reports the bytes it
// consumed and wrote) window after window up to the first byte where an
// escape may begin, or until it stops short of a window's end.
template <typename Convert>
inline void run_to_stop(const unsigned char *in, size_t left, unsigned char *out, size_t room,
                        size_t *consumed, size_t *written, Convert convert) {
  const unsigned char *p = in;
  const unsigned char *const end = in + left;
  unsigned char *o = out;
  while (p != end) {
    const unsigned char *const stop = next_stop(p, end);
    size_t w = 0;
    p += convert(p, (size_t)(stop - p), o, room - (size_t)(o - out), &w);
    o += w;
    if (p != stop || stop == end || ((*stop == 'N' || *stop == 'I') && may_begin(stop, end))) break;
  }
  *consumed = (size_t)(p - in);
  *written = (size_t)(o - out);
}

}  // namespace byte_escape_stops

#endif
