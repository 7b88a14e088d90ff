// Escapes that round-trip exactly: any text of any source, escaped where
// look-alikes are escaped and restored where runs come back only as
// well-formed text, gives back its original bytes, whatever they were;
// and where a caller may end a call so that nothing is held back.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/gb2312_tables.h"
#include "escape_stream.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

using namespace escape_stream;
using test::hex;

// ---------------------------------------------------------------------------
// Escaped, then restored: the original bytes, whatever they were.

namespace {

std::string convert_whole(const encoding_desc *from, const encoding_desc *to, int flags,
                          const std::string &in, size_t *result) {
  Pair h(from, to, flags);
  std::string out(in.size() * 96 + 64, '\0');
  char *ip = const_cast<char *>(in.data()), *op = out.data();
  size_t il = in.size(), ol = out.size();
  *result = _generic_iconv_end(h.st(), &ip, &il, &op, &ol);
  out.resize(out.size() - ol);
  return out;
}

// Random text of a source encoding: look-alikes of every kind and their
// parts, characters with and without a form in GB2312, illegal input,
// NUL, and now and then a character cut short at the end.
std::string random_source(const encoding_desc *from, std::mt19937 &rng) {
  static const char *const escapish[] = {"NI--41", "NI--e4", "IL--FF", "IL--0a", "NI--4", "NI--",
                                         "IL-",    "N",      "I",      "NI",     "IL",    "ni--41",
                                         "NI--4G", "NI--NI", "NNI--",  "IL--IL", "--41",  "4F"};
  static const uint32_t no_form[] = {0xC0,     0x20AC, 0x30FB, 0x2015, 0x10000, 0x1F600,
                                     0x10FFFF, 0xE5E5, 0x80,   0x4E02, 0x9555};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::string s;
  const int tokens = pick(20);
  for (int t = 0; t < tokens; ++t) {
    std::vector<uint32_t> cps;
    std::string raw;  // bytes that are no character of the source
    switch (pick(8)) {
      case 0:
        cps.push_back((uint32_t)std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        break;
      case 1:
        cps.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                             0, UNICODE_GB2312_TAB_LEN - 1)(rng)]
                          .ucs4);
        break;
      case 2:
        cps.push_back(no_form[pick(11)]);
        break;
      case 3:
        cps.push_back(pick(4) ? 0x20 : 0);
        break;
      case 4:
        if (from == UTF8) {
          static const char *const bad[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                            "\x80", "\xE4\xB8", "\xC3"};
          raw = bad[pick(7)];
        } else if (from == UCS4) {
          static const uint32_t bad[] = {0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x80000000, 0xFFFFFFFF};
          raw = test::ucs4le({bad[pick(6)]});
        } else {
          static const char *const bad[] = {"\xFF", "\xA1", "\xAA\xA1", "\xD6", "\x81\x30"};
          raw = bad[pick(5)];
          if (from != GB2312 && raw == "\xAA\xA1") raw = "\xFF";
        }
        break;
      case 5:
        if (from == UCS4)
          cps.push_back(std::uniform_int_distribution<uint32_t>(0x110000, 0x7FFFFFFF)(rng));
        break;
      default: {
        for (const char *e = escapish[pick(18)]; *e; ++e) cps.push_back((unsigned char)*e);
      }
    }
    for (uint32_t u : cps) {
      if (from == UTF8) {
        s += test::utf8(u);
      } else if (from == UCS4) {
        s += test::ucs4le({u});
      } else {
        size_t r;
        const std::string c = convert_whole(UCS4, from, 0, test::ucs4le({u}), &r);
        if (r == 0) s += c;
      }
    }
    s += raw;
  }
  if (!s.empty() && pick(6) == 0) s.pop_back();  // cut short
  return s;
}

// Texts a round trip cannot give back as bytes: a byte-order mark, which
// is dropped (in UTF-8 only at the start of the text), and GBK's second
// form of the euro sign.
bool round_trips_as_bytes(const encoding_desc *from, const std::string &s) {
  if (from == UTF8) return s.compare(0, 3, "\xEF\xBB\xBF") != 0;
  if (from == UCS4) {
    for (size_t i = 0; i + 4 <= s.size(); i += 4)
      if (s.compare(i, 4, std::string("\xFF\xFE\0\0", 4)) == 0) return false;
    return true;
  }
  if (from == GBK) return s.find("\xA2\xE3") == std::string::npos;
  if (from == GB18030) return s.find("\x84\x31\x95\x33") == std::string::npos;
  return true;
}

}  // namespace

TEST(RoundTrip, RandomTextsComeBackByteForByte) {
  struct Route {
    const encoding_desc *source, *target;
  } routes[] = {
      {UTF8, GB2312},  {UCS4, GB2312},  {UTF8, GBK},    {UCS4, GBK},
      {UTF8, GB18030}, {UCS4, GB18030}, {GB2312, UTF8}, {GB2312, UCS4},
      {GBK, UTF8},     {GB18030, UCS4}, {UCS4, UTF8},   {UTF8, UCS4},
  };
  std::mt19937 rng(20240611);
  size_t checked = 0, with_escapes = 0;
  for (const Route &route : routes) {
    for (int n = 0; n < 150; ++n) {
      const std::string original = random_source(route.source, rng);
      if (!round_trips_as_bytes(route.source, original)) continue;
      const std::string where = std::string(name_of(route.source)) + " via " +
                                name_of(route.target) + ": " + hex(original);
      const Stream escaped = stream(route.source, route.target, ESCAPE, original);
      ASSERT_EQ(escaped.err, 0) << where;
      const Stream restored = stream(route.target, route.source, RESTORE, escaped.out);
      ASSERT_EQ(restored.err, 0) << where;
      ASSERT_EQ(hex(restored.out), hex(original)) << where << " escaped " << escaped.out;
      if (escaped.out.find("--") != std::string::npos) ++with_escapes;
      // Cut anywhere, through rooms that hold an escape or a piece.
      const size_t unit = route.source == UCS4 ? 4 : 1;
      for (size_t cut = 0; cut <= original.size(); cut += unit) {
        const Stream e = stream(route.source, route.target, ESCAPE, original, {cut}, 96);
        ASSERT_EQ(e.violation, "") << where << " cut " << cut;
        ASSERT_EQ(hex(e.out), hex(escaped.out)) << where << " cut " << cut;
      }
      for (size_t cut = 0; cut <= escaped.out.size(); ++cut) {
        const Stream r = stream(route.target, route.source, RESTORE, escaped.out, {cut}, 128);
        ASSERT_EQ(r.violation, "") << where << " cut " << cut;
        ASSERT_EQ(hex(r.out), hex(original)) << where << " cut " << cut;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1500u);
  EXPECT_GT(with_escapes, 1000u);
}

// Two handles in one process, one escaping and one restoring, fed a piece
// at a time as a pipe would feed them.
TEST(RoundTrip, AnEscapingAndARestoringHandleSideBySide) {
  const std::string original = "NI--41 朱镕基 IL--ff \xFF NI--E9NI--95NI--95 NI--4";
  Pair out(UTF8, GB2312, ESCAPE);
  Pair back(GB2312, UTF8, RESTORE);
  std::string middle, result, carry_out, carry_back;
  for (size_t at = 0; at <= original.size(); at += 3) {
    const bool last = at + 3 > original.size();
    const std::string piece = carry_out + original.substr(at, 3);
    const Call e = call(out.st(), piece, 256, last);
    carry_out = piece.substr(e.consumed);
    ASSERT_TRUE(e.result != (size_t)-1 || e.err == EINVAL) << at;
    const std::string next = carry_back + e.out;
    const Call r = call(back.st(), next, 256, last);
    carry_back = next.substr(r.consumed);
    ASSERT_TRUE(r.result != (size_t)-1 || r.err == EINVAL) << at;
    middle += e.out;
    result += r.out;
  }
  EXPECT_EQ(carry_out, "");
  EXPECT_EQ(carry_back, "");
  EXPECT_EQ(hex(result), hex(original)) << middle;
}

// ---------------------------------------------------------------------------
// Where a caller may end a call.

TEST(CleanEnd, NeverInsideALookalikeOrARun) {
  struct Case {
    int flags;
    std::string in;
    size_t end;
  } cases[] = {
      {ESCAPE, "abc", 3},
      {ESCAPE, "abcN", 3},
      {ESCAPE, "abcNI-", 3},
      {ESCAPE, "abcIL--4", 3},
      {ESCAPE, "abcNI--41", 9},
      {ESCAPE, "abcNI--4G", 9},
      {ESCAPE, "abcni--4", 8},
      {HEX, "abcNI-", 6},
      {LOOK, "abcNI-", 6},
      {RESTORE, "abcNI--4", 3},
      {RESTORE, "abcNI--41", 3},
      {RESTORE, "abcNI--41x", 10},
      {RESTORE, "abcNI--41NI--4", 3},
      {RESTORE, "abcIL--41", 9},
      {RNI | WELL, "abcIL--4", 8},
      {RNI, "abcNI--41", 9},
      {RNI | RIL, "abcNI--41NI", 9},
      {RESTORE, "NI--41NI--42", 0},
  };
  for (const Case &c : cases) {
    Pair h(UTF8, GB2312, c.flags);
    EXPECT_EQ(_generic_iconv_clean_end(h.st(), c.in.data(), c.in.size()), c.end)
        << c.flags << " " << c.in;
  }
}

// A call given the input up to the clean end of any prefix converts all of
// it: it stops neither inside a look-alike nor inside a run.
TEST(CleanEnd, ACallEndingThereNeedsNothingMore) {
  std::mt19937 rng(7);
  int checked = 0;
  for (const encoding_desc *from : {UTF8, UCS4}) {
    // Illegal input is replaced or escaped, so that nothing but the end
    // of the input stops a call.
    for (int flags : {ESCAPE, RESTORE | GENERIC_STR_REPLACE_ILLEGAL, RESTORE | ESCAPE,
                      RNI | WELL | GENERIC_HEX_ILLEGAL | LOOK}) {
      for (int n = 0; n < 60; ++n) {
        const std::string text = random_source(from, rng);
        for (size_t len = 0; len <= text.size(); ++len) {
          Pair h(from, GB2312, flags);
          const size_t end = _generic_iconv_clean_end(h.st(), text.data(), len);
          ASSERT_LE(end, len);
          const Call r = call(h.st(), text.substr(0, end), 1 << 14);
          ASSERT_EQ(r.consumed, end) << flags << " " << hex(text.substr(0, len));
          ASSERT_NE(r.result, (size_t)-1) << flags << " " << hex(text.substr(0, len));
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 5000);
}
