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

// How far ahead one search looks, so that the first call of a text does
// not search all of it before converting any.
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

// Sixteen bytes at a time, in whatever vector unit the processor's
// baseline has (GCC's vector extensions).
typedef unsigned char bytes16 __attribute__((vector_size(16)));

// The bytes among the 16 at p that begin "NI" or "IL": 0xFF in each. The
// bytes at p + 1 must be readable.
inline bytes16 prefix_starts(const unsigned char *p) {
  bytes16 a, b;
  memcpy(&a, p, 16);
  memcpy(&b, p + 1, 16);
  return (bytes16)(((a == 'N') & (b == 'I')) | ((a == 'I') & (b == 'L')));
}

// The first of the 16 bytes at p that begins "NI-" or "IL-", or NULL.
inline const unsigned char *first_prefix(const unsigned char *p) {
  const bytes16 hits = prefix_starts(p);
  uint64_t w[2];
  memcpy(w, &hits, 16);
  for (size_t h = 0; h < 2; ++h) {
    // One bit for each byte that begins "NI" or "IL".
    for (uint64_t m = w[h] & 0x0101010101010101ull; m != 0; m &= m - 1) {
      const unsigned char *const at = p + 8 * h + (size_t)__builtin_ctzll(m) / 8;
      if (at[2] == '-') return at;
    }
  }
  return NULL;
}

// Whether an escape may begin at p, before end.
inline bool may_begin_at(const unsigned char *p, const unsigned char *end) {
  return p != end && (*p == 'N' || *p == 'I') && may_begin(p, end);
}

// The first byte in [p, end) where an escape may begin, or end; searched
// up to kWindow bytes, beyond which the window's end is returned.
inline const unsigned char *next_stop(const unsigned char *p, const unsigned char *end) {
  const unsigned char *const limit = (size_t)(end - p) > kWindow ? p + kWindow : end;
  // Sixteen starts at a time, four such groups tested at once, while the
  // input cannot end within reach of any of them (may_begin's tests of the
  // end); the rest one by one.
  while (limit - p >= 65 && end - p >= 72) {
    const bytes16 any =
        prefix_starts(p) | prefix_starts(p + 16) | prefix_starts(p + 32) | prefix_starts(p + 48);
    uint64_t w[2];
    memcpy(w, &any, 16);
    if ((w[0] | w[1]) != 0) {
      for (int g = 0; g < 64; g += 16)
        if (const unsigned char *at = first_prefix(p + g)) return at;
    }
    p += 64;
  }
  for (; p < limit; ++p)
    if ((*p == 'N' || *p == 'I') && may_begin(p, end)) return p;
  return limit;
}

// The last search of a call: where it stopped, for input ending at end.
// The loop hands the fast path the rest of the same input after every
// character it takes, and until the input passes that stop there is none
// before it, so the search goes on from there and never over the same
// bytes twice.
struct search {
  const unsigned char *stop = nullptr;
  const unsigned char *end = nullptr;
};

// Runs convert (a kernel's call over [p, stop) that reports the bytes it
// consumed and wrote) window after window up to the first byte where an
// escape may begin, or until it stops short of a window's end.
template <typename Convert>
inline void run_to_stop(search *last, const unsigned char *in, size_t left, unsigned char *out,
                        size_t room, size_t *consumed, size_t *written, Convert convert) {
  const unsigned char *p = in;
  const unsigned char *const end = in + left;
  unsigned char *o = out;
  while (p != end) {
    // A stop the last search found ahead still holds; one it reached is
    // searched past, unless an escape may begin there.
    const bool known = last->end == end && last->stop != nullptr &&
                       (p < last->stop || (p == last->stop && may_begin_at(p, end)));
    const unsigned char *const stop = known ? last->stop : next_stop(p, end);
    *last = {stop, end};
    size_t w = 0;
    p += convert(p, (size_t)(stop - p), o, room - (size_t)(o - out), &w);
    o += w;
    if (p != stop || stop == end || may_begin_at(stop, end)) break;
  }
  *consumed = (size_t)(p - in);
  *written = (size_t)(o - out);
}

}  // namespace byte_escape_stops

#endif
