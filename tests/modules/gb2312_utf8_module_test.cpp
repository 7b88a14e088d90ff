// The module GB2312%UTF-8: every policy on GB2312 input, the one-shot call
// and control requests. GB2312's every byte pair is tested with the
// encoding (tests/encodings/gb2312_text_test.cpp), the fast path and the
// text in pieces with every pairing (pairing_differential_test.cpp).
#include <errno.h>
#include <gtest/gtest.h>

#include "test_support.h"

using test::bytes;
using test::Call;
using test::convert;
using test::Handle;
using test::hex;

TEST(Gb2312Utf8Module, Policies) {
  const struct {
    int flags;
    std::string in;
    std::string out;
  } cases[] = {
      {0,
       "\xB0\xA1"
       "A\xA1\xA4\xA1\xAA",
       "\xE5\x95\x8A"
       "A\xC2\xB7\xE2\x80\x94"},
      {0, "\xD7\xFA\xD7\xFE", "\xEE\xA0\x90\xEE\xA0\x94"},  // U+E810, U+E814
      {GENERIC_HEX_ILLEGAL,
       "A\xAA\xA1"
       "B",
       "AIL--AAIL--A1B"},
      {GENERIC_HEX_ILLEGAL, "\xB0\x41\xFF", "IL--B0AIL--FF"},  // the lead leaves the 'A'
      {GENERIC_DISCARD_ILLEGAL,
       "A\x80\xF8"
       "B\xAA\xA1",
       "AB"},
      {GENERIC_STR_REPLACE_ILLEGAL,
       "A\xAA\xA1\x80"
       "B",
       "A??B"},
      {GENERIC_RESTORE_NON_ID, "xNI--E5NI--95NI--8A", "x\xE5\x95\x8A"},
      {GENERIC_RESTORE_ILLEGAL, "IL--C3IL--80NI--41", "\xC3\x80NI--41"},
      {GENERIC_TRANSLITERATE | GENERIC_DISCARD_NON_ID, "\xB0\xA1", "\xE5\x95\x8A"},
  };
  for (const auto &c : cases) {
    Handle h(c.flags);
    const Call r = convert(h.cd(), c.in, 256);
    EXPECT_EQ(hex(r.out), hex(c.out)) << "flags " << c.flags << " input " << hex(c.in);
    EXPECT_EQ(r.result, 0u) << "flags " << c.flags << " input " << hex(c.in);
  }
}

TEST(Gb2312Utf8Module, OneShotAndControlRequests) {
  std::string in = bytes({0xB0, 0xA1, 0xB0});
  std::string out(64, '\0');
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(_icv_iconvstr(in.data(), &il, out.data(), &ol, GENERIC_STR_REPLACE_ILLEGAL), 0u);
  EXPECT_EQ(out.substr(0, out.size() - ol), "\xE5\x95\x8A?");
  il = in.size();
  ol = out.size();
  errno = 0;
  EXPECT_EQ(_icv_iconvstr(in.data(), &il, out.data(), &ol, 0), (size_t)-1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(il, 1u);
  EXPECT_EQ(out.substr(0, out.size() - ol), "\xE5\x95\x8A");

  Handle h;
  int v = 1;
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_DISCARD, &v), 0);
  EXPECT_EQ(convert(h.cd(), bytes({0x41, 0xF8, 0xB0, 0xA1}), 16).out, "A\xE5\x95\x8A");
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_GET_DISCARD, &v), 0);
  EXPECT_EQ(v, 1);
}
