// The module UTF-8%GB2312: every policy on UTF-8 input, where errors stop,
// the one-shot call and control requests. The UTF-8 reader and writer are
// tested with the encoding (tests/encodings/utf8_*_test.cpp), the fast
// path and the text in pieces with every pairing
// (pairing_differential_test.cpp).
#include <errno.h>
#include <gtest/gtest.h>

#include "test_support.h"

using test::Call;
using test::convert;
using test::Handle;
using test::hex;

TEST(Utf8Gb2312Module, Policies) {
  const struct {
    int flags;
    std::string in;
    std::string out;
    size_t result;
  } cases[] = {
      {0,
       "\xE5\x95\x8A"
       "A\xC3\x80",
       "\xB0\xA1"
       "A?",
       1},
      {0, "\xF0\x9F\x98\x80", "?", 1},  // well-formed, no GB2312 form
      {GENERIC_HEX_NON_ID,
       "A\xC3\x80"
       "B",
       "ANI--C3NI--80B", 1},  // one escape per byte
      {GENERIC_HEX_NON_ID, "\xF0\x9F\x98\x80", "NI--F0NI--9FNI--98NI--80", 1},
      {GENERIC_DISCARD_NON_ID,
       "A\xC3\x80"
       "B",
       "AB", 1},
      {GENERIC_HEX_ILLEGAL,
       "A\xED\xA0\x80"
       "B",
       "AIL--EDIL--A0IL--80B", 0},
      {GENERIC_HEX_ILLEGAL, "\xE4\xB8\xE5\x95\x8A", "IL--E4IL--B8\xB0\xA1", 0},
      {GENERIC_DISCARD_ILLEGAL,
       "A\xE0\x80\x80\xF4\x90\x80\x80"
       "B",
       "AB", 0},
      {GENERIC_STR_REPLACE_ILLEGAL,
       "A\xFF\xFE"
       "B",
       "A??B", 0},
      {GENERIC_DISCARD_ILLEGAL | GENERIC_HEX_ILLEGAL,
       "A\x80"
       "B",
       "AB", 0},  // discard first
      // The byte-order mark is dropped at the start of the text only;
      // U+FEFF anywhere else, U+FFFE and U+FFFF are characters, which GB2312
      // has no form for.
      {0,
       "\xEF\xBB\xBF"
       "A\xEF\xBB\xBF"
       "B",
       "A?B", 1},
      {GENERIC_HEX_NON_ID, "\xEF\xBB\xBF", "", 0},
      {GENERIC_HEX_NON_ID, "\xEF\xBB\xBF\xEF\xBB\xBF", "NI--EFNI--BBNI--BF", 1},
      {GENERIC_DISCARD_NON_ID, "A\xEF\xBF\xBE\xEF\xBF\xBF", "A", 2},
      {GENERIC_HEX_ILLEGAL, "\xEF\xBF\xBF", "?", 1},
      // Restoration: escapes turn back into the bytes they stand for.
      {GENERIC_RESTORE_NON_ID, "NI--B0NI--A1!", "\xB0\xA1!", 0},
      {GENERIC_RESTORE_ILLEGAL, "IL--FFNI--41", "\xFFNI--41", 0},
      {GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL, "IL--41NI--42", "AB", 0},
      // Transliteration through the build's library.
      {GENERIC_TRANSLITERATE,
       "Stra\xC3\x9F"
       "e \xE2\x82\xAC",
       "Strasse EUR", 2},
      {GENERIC_TRANSLITERATE, "\xE9\x80\x99", "\xD5\xE2", 1},  // 這 to 这
      {GENERIC_TRANSLITERATE | GENERIC_HEX_NON_ID, "\xE2\x82\xAC", "NI--E2NI--82NI--AC", 1},
      // The codes where this module follows GB 18030.
      {0, "\xC2\xB7\xE2\x80\x94\xE3\x83\xBB\xE2\x80\x95", "\xA1\xA4\xA1\xAA??", 2},
      {0, "\xEE\xA0\x90\xEE\xA0\x94", "\xD7\xFA\xD7\xFE", 0},  // U+E810, U+E814
  };
  for (const auto &c : cases) {
    Handle h(c.flags);
    const Call r = convert(h.cd(), c.in, 256);
    EXPECT_EQ(hex(r.out), hex(c.out)) << "flags " << c.flags << " input " << hex(c.in);
    EXPECT_EQ(r.result, c.result) << "flags " << c.flags << " input " << hex(c.in);
    EXPECT_EQ(r.in_left, 0u);
  }
}

// An illegal sequence fails the call at its first byte, with everything
// before it converted and nothing of it or after it written.
TEST(Utf8Gb2312Module, ErrorsStopAtTheBadBytes) {
  for (size_t before = 0; before < 12; ++before) {
    std::string text;
    for (size_t i = 0; i < before; ++i) text += i % 2 ? "a" : "\xE4\xB8\xAD";
    for (const char *bad : {"\x80", "\xED\xA0\x80", "\xC0\x80",
                            "\xE4\xB8"
                            "!"}) {
      Handle h;
      const Call c = convert(h.cd(), text + bad + "\xE4\xB8\xAD", 64);
      EXPECT_EQ(c.result, (size_t)-1);
      EXPECT_EQ(c.err, EILSEQ);
      EXPECT_EQ(c.consumed, text.size()) << hex(text + bad);
      EXPECT_EQ(c.out.size(), before / 2 + 2 * (before - before / 2));
    }
  }
}

TEST(Utf8Gb2312Module, OneShot) {
  auto iconvstr = [](std::string in, int flags, size_t *left) {
    std::string out(64, '\0');
    size_t il = in.size(), ol = out.size();
    errno = 0;
    const size_t r = _icv_iconvstr(in.data(), &il, out.data(), &ol, flags);
    *left = il;
    return std::make_pair(r == (size_t)-1 ? -errno : (long)r, out.substr(0, out.size() - ol));
  };
  size_t left;
  // A cut last character: EINVAL, or '?' with the replacement flag.
  auto r = iconvstr("\xE5\x95\x8A\xE4\xB8", 0, &left);
  EXPECT_EQ(r.first, -EINVAL);
  EXPECT_EQ(r.second, "\xB0\xA1");
  EXPECT_EQ(left, 2u);
  r = iconvstr("\xE5\x95\x8A\xE4\xB8", GENERIC_STR_REPLACE_ILLEGAL, &left);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "\xB0\xA1?");
  EXPECT_EQ(left, 0u);
  // An ill-formed last sequence is illegal, not cut: '?' per subpart.
  r = iconvstr("A\xE0\x80", GENERIC_STR_REPLACE_ILLEGAL, &left);
  EXPECT_EQ(r.second, "A??");
  // NUL ends the string, or is skipped.
  r = iconvstr(std::string("A\0\xC3\x80", 4), 0, &left);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "A");
  EXPECT_EQ(left, 3u);
  r = iconvstr(std::string("A\0\xC3\x80", 4), GENERIC_STR_SKIP_NUL, &left);
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.second, "A?");
  // Other policies are not the one-shot call's.
  r = iconvstr("A\xC3\x80", GENERIC_HEX_NON_ID | GENERIC_DISCARD_ILLEGAL, &left);
  EXPECT_EQ(r.second, "A?");
}

TEST(Utf8Gb2312Module, ControlRequests) {
  Handle h(GENERIC_HEX_ILLEGAL);
  int v = 1;
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_DISCARD, &v), 0);
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_GET_FLAGS, &v), 0);
  EXPECT_EQ(v, GENERIC_HEX_ILLEGAL | GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID);
  EXPECT_EQ(convert(h.cd(),
                    "A\xC3\x80\xED\xA0\x80"
                    "B",
                    16)
                .out,
            "AB");
  v = 1;
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_TRANSLITERATE, &v), 0);
  v = 0;
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_DISCARD, &v), 0);
  EXPECT_EQ(convert(h.cd(), "\xE2\x82\xAC\xED\xA0\x80", 32).out, "EURIL--EDIL--A0IL--80");
  EXPECT_EQ(_icv_iconvctl(h.cd(), 8, &v), -1);
  EXPECT_EQ(errno, ENOTSUP);
}
