// UTF-8's byte forms (encodings/utf8_form.h) against the Unicode
// standard's table of well-formed byte sequences, written out here as the
// table it is: every scalar value's form, and the division of every input
// of up to three bytes (and of four after each well-formed start of
// three) into sequences and maximal ill-formed subparts.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "encodings/utf8_form.h"

namespace {

struct Row {
  unsigned lead_lo, lead_hi;
  unsigned lo[3], hi[3];  // of the bytes after the lead
  int len;
};

const Row kWellFormed[] = {
    {0x00, 0x7F, {}, {}, 1},
    {0xC2, 0xDF, {0x80}, {0xBF}, 2},
    {0xE0, 0xE0, {0xA0, 0x80}, {0xBF, 0xBF}, 3},
    {0xE1, 0xEC, {0x80, 0x80}, {0xBF, 0xBF}, 3},
    {0xED, 0xED, {0x80, 0x80}, {0x9F, 0xBF}, 3},
    {0xEE, 0xEF, {0x80, 0x80}, {0xBF, 0xBF}, 3},
    {0xF0, 0xF0, {0x90, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}, 4},
    {0xF1, 0xF3, {0x80, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}, 4},
    {0xF4, 0xF4, {0x80, 0x80, 0x80}, {0x8F, 0xBF, 0xBF}, 4},
};

struct Division {
  int len;
  int error;
  uint32_t u;
  bool operator==(const Division &) const = default;
};

Division by_table(const unsigned char *s, size_t left) {
  for (const Row &row : kWellFormed) {
    if (s[0] < row.lead_lo || s[0] > row.lead_hi) continue;
    uint32_t u = row.len == 1 ? s[0] : s[0] & (0xFFu >> (row.len + 1));
    for (int i = 1; i < row.len; ++i) {
      if ((size_t)i == left) return {0, EINVAL, 0};
      if (s[i] < row.lo[i - 1] || s[i] > row.hi[i - 1]) return {i, EILSEQ, 0};
      u = u << 6 | (s[i] & 0x3Fu);
    }
    return {row.len, 0, u};
  }
  return {1, EILSEQ, 0};
}

Division by_form(const unsigned char *s, size_t left) {
  uint32_t u = 0;
  int error = 0;
  const int len = utf8_read_sequence(s, left, &u, &error);
  return {len, error, error == 0 ? u : 0};
}

}  // namespace

TEST(Utf8Form, EveryScalarValueHasItsShortestForm) {
  for (uint32_t u = 0; u <= 0x110001; ++u) {
    const bool scalar = u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
    ASSERT_EQ(utf8_has_form(u), scalar) << u;
    if (!scalar) continue;
    unsigned char mb[4] = {0, 0, 0, 0};
    const int n = ucs4_to_utf8(u, mb);
    ASSERT_EQ(n, utf8_form_length(u)) << u;
    ASSERT_EQ(n, u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4) << u;
    ASSERT_EQ(utf8_lead_length(mb[0]), n) << u;
    ASSERT_EQ(utf8_decode(mb, n), u);
    // The table reads it back, whole; cut short it awaits the rest.
    ASSERT_EQ(by_table(mb, (size_t)n), (Division{n, 0, u})) << u;
    for (int k = 1; k < n; ++k) ASSERT_EQ(by_table(mb, (size_t)k), (Division{0, EINVAL, 0})) << u;
  }
}

TEST(Utf8Form, EveryInputDividesAsTheTableSays) {
  unsigned char s[4];
  for (unsigned a = 0; a < 256; ++a) {
    s[0] = (unsigned char)a;
    ASSERT_EQ(by_form(s, 1), by_table(s, 1)) << a;
    for (unsigned b = 0; b < 256; ++b) {
      s[1] = (unsigned char)b;
      ASSERT_EQ(by_form(s, 2), by_table(s, 2)) << a << ' ' << b;
      for (unsigned c = 0; c < 256; ++c) {
        s[2] = (unsigned char)c;
        const Division three = by_table(s, 3);
        ASSERT_EQ(by_form(s, 3), three) << a << ' ' << b << ' ' << c;
        if (three.error != EINVAL) continue;
        for (unsigned d = 0; d < 256; ++d) {
          s[3] = (unsigned char)d;
          ASSERT_EQ(by_form(s, 4), by_table(s, 4)) << a << ' ' << b << ' ' << c << ' ' << d;
        }
      }
    }
  }
}
