// The module GB2312%UTF-8: every byte pair, every policy on GB2312 input,
// the one-shot call, streaming through pieces cut anywhere, and the
// module's fast path against the generic path.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>

#include "byte_text_support.h"
#include "differential_harness.h"
#include "encodings/UTF-8.h"
#include "encodings/gb2312_tables.h"
#include "test_support.h"

using test::bytes;
using test::Call;
using test::convert;
using test::Handle;
using test::hex;

namespace {

std::string utf8(uint32_t u) {
  unsigned char mb[4];
  return std::string((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
}

}  // namespace

// Every pair of bytes: a character gives its UTF-8 form, an unassigned
// pair or a bad trail byte is illegal with both bytes, a byte that starts
// nothing is illegal alone, a lead byte at the end is cut short.
TEST(Gb2312Utf8Module, EveryBytePair) {
  int assigned = 0, wrong = 0;
  // Neither encoding keeps state, and nothing is held back without
  // restoration: two handles serve for every pair.
  Handle plain, escaped(GENERIC_HEX_ILLEGAL);
  for (int b1 = 0; b1 < 256; ++b1)
    for (int b2 = 0; b2 < 256; ++b2) {
      const std::string in = bytes({b1, b2});
      const Call p = convert(plain.cd(), in, 16);
      const Call e = convert(escaped.cd(), in, 64);
      const bool lead = b1 >= 0xA1 && b1 <= 0xF7, trail = b2 >= 0xA1 && b2 <= 0xFE;
      std::string expected;
      if (b1 < 0x80) {
        expected = std::string(1, (char)b1);
        if (b2 < 0x80)
          expected += (char)b2;
        else if (b2 >= 0xA1 && b2 <= 0xF7)
          expected = "cut";
        else
          expected += "IL--" + hex(std::string(1, (char)b2));
      } else if (lead && trail) {
        const uint32_t u = gb2312_unicode_tab[(b1 - 0xA1) * 94 + (b2 - 0xA1)].ucs4;
        if (u != 0) {
          ++assigned;
          expected = utf8(u);
        } else {
          expected = "IL--" + hex(in.substr(0, 1)) + "IL--" + hex(in.substr(1));
        }
      } else if (lead && b2 < 0x80) {
        expected = "IL--" + hex(in.substr(0, 1)) + (char)b2;  // the ASCII byte stays
      } else if (lead) {
        expected = "IL--" + hex(in.substr(0, 1)) + "IL--" + hex(in.substr(1));
      } else {
        expected = "IL--" + hex(in.substr(0, 1));
        if (b2 < 0x80)
          expected += (char)b2;
        else if (b2 >= 0xA1 && b2 <= 0xF7)
          expected = "cut";
        else
          expected += "IL--" + hex(in.substr(1));
      }
      const bool illegal = expected.find("IL--") != std::string::npos;
      bool ok;
      if (expected == "cut")
        ok = e.err == EINVAL && e.consumed == 1;
      else
        ok = e.out == expected && e.result == 0 &&
             (illegal ? p.err == EILSEQ : p.out == expected && p.result == 0);
      if (!ok && ++wrong <= 10) ADD_FAILURE() << hex(in) << " gave " << e.out;
    }
  EXPECT_EQ(assigned, UNICODE_GB2312_TAB_LEN);
  EXPECT_EQ(wrong, 0);
}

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

// A UTF-8 character of three bytes does not fit in two: the call stops
// before it with nothing of it written.
TEST(Gb2312Utf8Module, NothingWrittenBeyondTheReportedOutput) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += i % 3 ? "\xB0\xA1\xC4\xE3" : "ab cd\n";
  text +=
      "\xA6\xC1\xA1\xA4\xD7\xFA\x80"
      "B";
  for (size_t room = 0; room < 40; ++room) {
    Handle h(GENERIC_STR_REPLACE_ILLEGAL);
    std::string buf(room + 16, '\x5A'), all;
    char *ip = text.data();
    size_t il = text.size();
    for (int calls = 0; il > 0 && calls < 1000; ++calls) {
      char *op = buf.data();
      size_t ol = room;
      std::fill(buf.begin(), buf.end(), '\x5A');
      const size_t r = _icv_iconv(h.cd(), &ip, &il, &op, &ol);
      const size_t written = (size_t)(op - buf.data());
      ASSERT_EQ(buf.substr(written), std::string(buf.size() - written, '\x5A')) << "room " << room;
      all += buf.substr(0, written);
      if (r != (size_t)-1 || written == 0) break;
    }
    if (room >= 3) {
      Handle whole(GENERIC_STR_REPLACE_ILLEGAL);
      EXPECT_EQ(all, convert(whole.cd(), text, 4096).out) << "room " << room;
    }
  }
}

TEST(Gb2312Utf8Module, StreamingPiecesEqualOneCall) {
  std::mt19937 rng(1515);
  int compared = 0;
  const int kCases = 4000;
  static const int bits[] = {GENERIC_STR_SKIP_NUL,    GENERIC_STR_REPLACE_ILLEGAL,
                             GENERIC_DISCARD_ILLEGAL, GENERIC_HEX_ILLEGAL,
                             GENERIC_RESTORE_ILLEGAL, GENERIC_RESTORE_NON_ID};
  for (int i = 0; i < kCases && !testing::Test::HasFatalFailure(); ++i) {
    const std::string in = bytes_text::random_gb2312(rng);
    const auto segments = bytes_text::gb2312_segments(in);
    int flags = 0;
    for (int b : bits)
      if (rng() % 3 == 0) flags |= b;
    test::Plan plan;
    for (int k = std::uniform_int_distribution<int>(0, 6)(rng); k > 0; --k)
      plan.cuts.push_back(std::uniform_int_distribution<size_t>(0, in.size())(rng));
    std::sort(plan.cuts.begin(), plan.cuts.end());
    plan.rooms.clear();
    for (int k = std::uniform_int_distribution<int>(1, 4)(rng); k > 0; --k)
      plan.rooms.push_back(std::uniform_int_distribution<size_t>(24, 64)(rng));
    const bytes_text::Run whole = bytes_text::run_whole(flags, in, segments);
    const bytes_text::Run pieces = bytes_text::run_plan(flags, in, plan, segments);
    ASSERT_EQ(whole.violation, "") << hex(in);
    ASSERT_EQ(pieces.violation, "") << hex(in);
    if (bytes_text::release_may_differ(in, flags, pieces)) continue;
    const std::string where = "flags " + std::to_string(flags) + " input " + hex(in);
    ASSERT_EQ(hex(pieces.out), hex(whole.out)) << where;
    ASSERT_EQ(pieces.err, whole.err) << where;
    ASSERT_EQ(pieces.consumed, whole.consumed) << where;
    ++compared;
  }
  EXPECT_GT(compared, kCases * 9 / 10);
}

// The module's own instantiation of the loop (through _icv_iconv, and with
// each kernel the processor has, forced in turn) against the generic path.
class Gb2312Utf8Kernels : public differential::KernelTest {};

TEST_P(Gb2312Utf8Kernels, FastPathEqualsGenericPath) {
  std::mt19937 rng(3131);
  int calls = 0;
  for (int combination = 0; combination < 512; ++combination) {
    const int word = differential::flag_word(combination);
    for (int t = 0; t < 24; ++t) {
      std::string in = bytes_text::random_gb2312(rng);
      if (t % 3 == 0) {
        std::string run;
        for (int k = 0; k < 30; ++k) {
          const uint16_t e =
              gb2312_bmp_index.euc[unicode_gb2312_tab[rng() % UNICODE_GB2312_TAB_LEN].ucs4];
          run += k % 4 ? std::string{(char)(e & 0xFF), (char)(e >> 8)} : std::string("plain ");
        }
        in = run + in + run;
      }
      differential::compare_on(fast_, rng, word, in, t % 4 == 0, 47, 63, &calls, 1);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 100000);
}

// Long runs, NUL among their ASCII, in pieces up to a few hundred bytes and
// rooms that end anywhere in them, as the kernels' blocks need, with every
// flag word; some as the handle of a one-shot call, where NUL ends the text.
TEST_P(Gb2312Utf8Kernels, LongRunsInPiecesAndRooms) {
  std::mt19937 rng(3132);
  int calls = 0;
  for (int combination = 0; combination < 512; ++combination) {
    const int word = differential::flag_word(combination);
    for (int t = 0; t < 6; ++t) {
      std::string in = bytes_text::random_gb2312(rng, bytes_text::long_runs(rng));
      if (t == 5) in += "\xD6";  // cut short
      differential::compare_on(fast_, rng, word, in, t == 4, 1300, 700, &calls, 1);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 20000);
}

// NUL is ASCII to every kernel: a long run of it, between Chinese and
// ASCII, converted whole as the generic path converts it, and the one-shot
// call still ends the string at the first NUL.
TEST_P(Gb2312Utf8Kernels, NulIsAscii) {
  const std::string nuls(300, '\0');
  const std::string in = "\xD6\xD0" + nuls + "ab" + nuls + "\xCE\xC4";
  const std::string expected = "\xE4\xB8\xAD" + nuls + "ab" + nuls + "\xE6\x96\x87";
  Handle h;
  std::string out(expected.size(), '\0');
  char *ip = const_cast<char *>(in.data()), *op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(fast_(h.cd(), &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(il, 0u);
  EXPECT_EQ(ol, 0u);
  EXPECT_EQ(hex(out), hex(expected));
  std::string one_shot = in;
  std::string room(64, '\x55');
  il = one_shot.size();
  ol = room.size();
  EXPECT_EQ(_icv_iconvstr(one_shot.data(), &il, room.data(), &ol, 0), 0u);
  EXPECT_EQ(il, in.size() - 2);
  EXPECT_EQ(hex(room.substr(0, room.size() - ol)), hex("\xE4\xB8\xAD"));
}

INSTANTIATE_TEST_SUITE_P(Kernels, Gb2312Utf8Kernels, DIFFERENTIAL_KERNELS,
                         differential::kernel_name);
