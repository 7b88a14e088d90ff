// GB2312 text through every module of the build that reads or writes it,
// loaded as a host framework loads them, side by side in one process:
// every character both ways, every pair of bytes and how reading recovers
// from each kind of illegal input, under each policy, into UTF-8 and
// UCS-4LE alike; and real text.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "encoding_driver.h"
#include "encodings/gb2312_tables.h"
#include "host/iconv_host.h"
#include "host_support.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the modules are built into"
#endif

using test::bytes;
using test::hex;
using test::ucs4le;
using test::utf8;

namespace {

using Converted = test::HostConverted;

Converted run(const char *from, const char *to, int flags, const std::string &in) {
  return test::convert_through_host(TEST_MODULE_DIR, from, to, flags, in);
}

std::string gb2312_of(const gb2312_table_entry &e) {
  return std::string{(char)((e.gb_code >> 8) | 0x80), (char)((e.gb_code & 0xFF) | 0x80)};
}

}  // namespace

// Every character of the repertoire, in the table's order and alone, from
// and to UTF-8 and UCS-4LE: the bytes of the table.
TEST(Gb2312Text, EveryCharacterBothWays) {
  std::string gb, text;
  for (const gb2312_table_entry &e : unicode_gb2312_tab) {
    gb += gb2312_of(e);
    text += utf8(e.ucs4);
  }
  test::decode("GB2312", gb, text);
  test::encode("GB2312", text, gb);
  int wrong = 0;
  for (const char *unicode : {"UTF-8", "UCS-4LE"}) {
    const test::Entry from = test::module_named(TEST_MODULE_DIR, unicode, "GB2312");
    const test::Entry to = test::module_named(TEST_MODULE_DIR, "GB2312", unicode);
    for (const gb2312_table_entry &e : unicode_gb2312_tab) {
      const std::string u = std::string(unicode) == "UTF-8" ? utf8(e.ucs4) : ucs4le({e.ucs4});
      const bool ok = test::convert(from, 0, u, {}, 4).out == gb2312_of(e) &&
                      test::convert(to, 0, gb2312_of(e), {}, 4).out == u;
      if (!ok && ++wrong <= 10) ADD_FAILURE() << unicode << " U+" << std::hex << e.ucs4;
    }
  }
  EXPECT_EQ(wrong, 0);
}

namespace {

// What reading a text of GB2312 meets, in order.
struct Piece {
  enum { character, illegal, cut } kind;
  std::string bytes;
  uint32_t u;
};

// Two bytes as the reader divides them: a lead 0xA1..0xF7 takes the next
// byte with it, also a bad trail, but not an ASCII byte (the lead is then
// illegal alone and the ASCII byte is read on its own); an assigned pair is
// a character, an unassigned one illegal with both bytes; any other byte
// from 0x80 is illegal alone; a lead at the end is cut short.
std::vector<Piece> divide(int b1, int b2) {
  auto lead = [](int b) { return b >= 0xA1 && b <= 0xF7; };
  std::vector<Piece> pieces;
  auto one = [&](int b, bool last) {
    if (b < 0x80)
      pieces.push_back({Piece::character, std::string(1, (char)b), (uint32_t)b});
    else if (lead(b) && last)
      pieces.push_back({Piece::cut, std::string(1, (char)b), 0});
    else
      pieces.push_back({Piece::illegal, std::string(1, (char)b), 0});
  };
  if (lead(b1) && b2 >= 0x80) {
    const std::string pair = bytes({b1, b2});
    const uint32_t u =
        b2 >= 0xA1 && b2 <= 0xFE ? gb2312_unicode_tab[(b1 - 0xA1) * 94 + (b2 - 0xA1)].ucs4 : 0;
    pieces.push_back({u != 0 ? Piece::character : Piece::illegal, pair, u});
    return pieces;
  }
  one(b1, false);
  one(b2, true);
  return pieces;
}

}  // namespace

// Every pair of bytes, into UTF-8 and UCS-4LE: what a call without policy
// converts and where it stops (EILSEQ at an illegal sequence, EINVAL
// before a lead cut short), and what each policy makes of each illegal
// sequence: nothing, one '?', or IL--XX for each of its bytes.
TEST(Gb2312Text, EveryBytePairUnderEveryPolicy) {
  int assigned = 0, wrong = 0;
  const int policies[] = {0, GENERIC_DISCARD_ILLEGAL, GENERIC_STR_REPLACE_ILLEGAL,
                          GENERIC_HEX_ILLEGAL};
  for (int b1 = 0; b1 < 256; ++b1) {
    for (int b2 = 0; b2 < 256; ++b2) {
      const std::string in = bytes({b1, b2});
      const std::vector<Piece> pieces = divide(b1, b2);
      if (pieces.size() == 1 && pieces[0].kind == Piece::character) ++assigned;
      for (const char *unicode : {"UTF-8", "UCS-4LE"}) {
        const bool to_utf8 = std::string(unicode) == "UTF-8";
        auto form = [&](uint32_t u) { return to_utf8 ? utf8(u) : ucs4le({u}); };
        for (int flags : policies) {
          std::string out;
          int err = 0;
          size_t consumed = 0;
          for (const Piece &p : pieces) {
            if (p.kind == Piece::cut) {
              err = EINVAL;
              break;
            }
            if (p.kind == Piece::illegal) {
              if (flags == 0) {
                err = EILSEQ;
                break;
              }
              if (flags == GENERIC_STR_REPLACE_ILLEGAL) out += form('?');
              if (flags == GENERIC_HEX_ILLEGAL)
                for (char b : p.bytes) out += test::ascii_form(unicode, "IL--" + hex({b}));
            } else {
              out += form(p.u);
            }
            consumed += p.bytes.size();
          }
          const Converted c = run("GB2312", unicode, flags, in);
          const bool ok = c.out == out && c.err == err && (err == 0 || c.consumed == consumed) &&
                          (err != 0 || c.result == 0);
          if (!ok && ++wrong <= 10)
            ADD_FAILURE() << hex(in) << " to " << unicode << " flags " << flags << ": "
                          << hex(c.out) << " errno " << c.err << " after " << c.consumed;
        }
      }
    }
  }
  EXPECT_EQ(assigned, UNICODE_GB2312_TAB_LEN);
  EXPECT_EQ(wrong, 0);
}

// The host C library's GB2312 decoder is an independent peer: it reads every
// assigned pair as this one does, but for the mappings chosen otherwise.
TEST(Gb2312Text, TheHostDecoderAgreesButWhereChosenOtherwise) {
  iconv_t host = iconv_open("UCS-4LE", "GB2312");
  if (host == (iconv_t)-1) GTEST_SKIP() << "the host has no GB2312 converter";
  int disagreements = 0;
  for (const gb2312_table_entry &e : unicode_gb2312_tab) {
    std::string in = gb2312_of(e);
    ASSERT_EQ(run("GB2312", "UCS-4LE", 0, in).out, ucs4le({e.ucs4}));
    char out[8];
    char *ip = in.data(), *op = out;
    size_t il = 2, ol = sizeof out;
    iconv(host, nullptr, nullptr, nullptr, nullptr);
    const bool host_has = iconv(host, &ip, &il, &op, &ol) != (size_t)-1;
    if (!host_has || std::string(out, 4) != ucs4le({e.ucs4})) ++disagreements;
  }
  iconv_close(host);
  EXPECT_EQ(disagreements, 7);  // 0xA1A4, 0xA1AA and 0xD7FA..0xD7FE
}

// How reading recovers after each kind of illegal input, under each
// policy, into both partners, whole, after padding and in pieces.
TEST(Gb2312Text, RecoveryFromIllegalInput) {
  test::decode("GB2312",
               "A\xAA\xA1"
               "B",
               "AIL--AAIL--A1B", GENERIC_HEX_ILLEGAL);
  test::decode("GB2312", "\xB0\x41", "?A", GENERIC_STR_REPLACE_ILLEGAL);
  test::decode("GB2312", "\xB0\x80", "?", GENERIC_STR_REPLACE_ILLEGAL);
  test::decode("GB2312", "ab\xB0\ncd", "abIL--B0\ncd", GENERIC_HEX_ILLEGAL);
  test::decode("GB2312", "\xB0\x41\xFF", "IL--B0AIL--FF", GENERIC_HEX_ILLEGAL);
  test::decode("GB2312",
               "A\x80\xF8"
               "B\xAA\xA1",
               "AB", GENERIC_DISCARD_ILLEGAL);
  test::decode("GB2312",
               "A\xAA\xA1\x80"
               "B",
               "A??B", GENERIC_STR_REPLACE_ILLEGAL);
  test::decode("GB2312", "a\xA1\x41z", "a?Az", GENERIC_STR_REPLACE_ILLEGAL);
  test::decode("GB2312",
               "a\xFF"
               "z",
               "az", GENERIC_DISCARD_ILLEGAL);
  test::decode("GB2312", "\xA1\xA4\xA1\xAA\xD7\xFA\xD7\xFE",
               "\xC2\xB7\xE2\x80\x94\xEE\xA0\x90\xEE\xA0\x94");
}

// The four GB2312 modules through the driver every encoding's tests share.
TEST(Gb2312Text, ThroughTheSharedDriver) {
  test::encode("GB2312",
               "A\xE5\x95\x8A"
               "B\xE4\xB8\xAD",
               "A\xB0\xA1"
               "B\xD6\xD0");
  test::decode("GB2312",
               "A\xB0\xA1"
               "B\xD6\xD0",
               "A\xE5\x95\x8A"
               "B\xE4\xB8\xAD");
  // Without a form: '?' by default, nothing when discarded.
  test::encode("GB2312", "a\xE9\x95\x95z", "a?z");
  test::encode("GB2312", "a\xE9\x95\x95z", "az", GENERIC_DISCARD_NON_ID);
}

// GB2312%UCS-4LE's own escapes, one-shot call and control requests.
TEST(Gb2312Text, EscapesOneShotAndControlRequestsOfTheUcs4leModule) {
  // An escape in GB2312 text is restored as the byte it stands for,
  // written as it is into the UCS-4LE output.
  EXPECT_EQ(hex(run("GB2312", "UCS-4LE", GENERIC_RESTORE_NON_ID, "xNI--41").out),
            hex(ucs4le("x") + "\x41"));
  // The one-shot call: a lead byte at the end is replaced with flag 2.
  icv_module m;
  ASSERT_EQ(icv_module_load(&m, TEST_MODULE_DIR, "GB2312", "UCS-4LE"), 0);
  std::string in = bytes({0xB0, 0xA1, 0xB0});
  std::string out(64, '\0');
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(m.iconvstr(in.data(), &il, out.data(), &ol, GENERIC_STR_REPLACE_ILLEGAL), 0u);
  EXPECT_EQ(out.substr(0, out.size() - ol), ucs4le({0x554A, 0x3F}));
  il = in.size();
  ol = out.size();
  errno = 0;
  EXPECT_EQ(m.iconvstr(in.data(), &il, out.data(), &ol, 0), (size_t)-1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(il, 1u);
  icv_module_unload(&m);
  // Control requests act on its handles as on the forward module's.
  icv_host *h = icv_host_open(TEST_MODULE_DIR, "UCS-4LE", "GB2312", GENERIC_HEX_ILLEGAL);
  ASSERT_NE(h, nullptr);
  int v = 1;
  EXPECT_EQ(icv_host_ctl(h, ICVCTL_SET_DISCARD, &v), 0);
  EXPECT_EQ(icv_host_ctl(h, ICVCTL_GET_FLAGS, &v), 0);
  EXPECT_EQ(v, GENERIC_HEX_ILLEGAL | GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID);
  std::string bad = bytes({0x41, 0xF8, 0x42});
  char *ip = bad.data(), *op = out.data();
  il = bad.size();
  ol = out.size();
  EXPECT_EQ(icv_host_iconv(h, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(out.substr(0, out.size() - ol), ucs4le("AB"));
  icv_host_close(h);
}

// Real text from both sources: the same GB2312, which reads back as the
// text but for what GB2312 has no form for, and converts again unchanged;
// escapes of what has no form turn back into the original text.
TEST(Gb2312Text, RealTextFromBothSourcesAndBack) {
  const std::string text = test::sample_text();
  const Converted from_utf8 = run("UTF-8", "GB2312", 0, text);
  const Converted from_ucs4 = run("UCS-4LE", "GB2312", 0, ucs4le(text));
  EXPECT_EQ(from_utf8.result, 5u);  // the titles' U+30FB and one rare character
  EXPECT_EQ(from_ucs4.result, 5u);
  EXPECT_TRUE(from_utf8.out == from_ucs4.out);
  for (const char *unicode : {"UTF-8", "UCS-4LE"}) {
    SCOPED_TRACE(unicode);
    const Converted back = run("GB2312", unicode, 0, from_utf8.out);
    ASSERT_EQ(back.result, 0u);
    // One character for each: '?' stands where GB2312 has no form.
    if (std::string(unicode) == "UCS-4LE") {
      EXPECT_EQ(back.out.size(), ucs4le(text).size());
    }
    const Converted again = run(unicode, "GB2312", 0, back.out);
    EXPECT_EQ(again.result, 0u);
    EXPECT_TRUE(again.out == from_utf8.out);
  }
  const Converted escaped = run("UTF-8", "GB2312", GENERIC_HEX_NON_ID, text);
  EXPECT_TRUE(run("GB2312", "UTF-8", GENERIC_RESTORE_NON_ID, escaped.out).out == text);
}
