// Seeded property test: a text converted in one call or in pieces, through
// output buffers of any size, gives the same bytes and the same count.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "encodings/gb2312_tables.h"
#include "test_support.h"

namespace {

const int kCases = 4000;
// A fixed seed repeats the same cases on each run with the same standard library. The restoration
// test adds 1 to get a different sequence.
const unsigned kSeed = 20261220;

// Pieces of text that exercise every path: ASCII, GB2312 characters, ones
// without a form, illegal values, marks, NUL, and text that looks like
// escapes or parts of them.
std::vector<uint32_t> random_text(std::mt19937 &rng) {
  // The index range 0 to 18 used below matches these 19 entries and must change with them.
  // Neighbouring tokens can also join into an escape: "NI--", "E" and "4" drawn in turn give
  // NI--E4.
  static const char *const escapish[] = {"NI--", "IL--", "NI-", "IL-", "N",  "I",   "NI",
                                         "IL",   "ni--", "4",   "E",   "f",  "G",   "--",
                                         "NI--E4", "IL--41", "NI--4G", "NI--b8", "IL--0"};
  std::vector<uint32_t> text;
  // Zero tokens is allowed, so empty input is tested too.
  const int tokens = std::uniform_int_distribution<int>(0, 24)(rng);
  for (int i = 0; i < tokens; ++i) {
    // Values 7 to 9 fall to the default, so three tokens in ten are escape-like.
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0: text.push_back(std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng)); break;
      case 1:
      case 2:
        text.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                              0, UNICODE_GB2312_TAB_LEN - 1)(rng)].ucs4);
        break;
      case 3: {
        static const uint32_t no_form[] = {0xC0, 0x20AC, 0x30FB, 0x2015, 0x10000, 0x1F600,
                                           0x10FFFF, 0x110000, 0x7FFFFFFF, 0x80};
        text.push_back(no_form[std::uniform_int_distribution<int>(0, 9)(rng)]);
        break;
      }
      case 4: {
        static const uint32_t illegal[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFE, 0xFFFF,
                                           0x80000000, 0xFFFFFFFF, 0xFFFE0000};
        text.push_back(illegal[std::uniform_int_distribution<int>(0, 8)(rng)]);
        break;
      }
      case 5: text.push_back(0xFEFF); break;
      // One draw in four gives NUL, the others a space.
      case 6: text.push_back(std::uniform_int_distribution<int>(0, 3)(rng) ? 0x20 : 0); break;
      default: {
        const char *e = escapish[std::uniform_int_distribution<int>(0, 18)(rng)];
        for (; *e; ++e) text.push_back((unsigned char)*e);
      }
    }
  }
  return text;
}

// Writes the low byte first, so 0x20AC becomes AC 20 00 00. Values are not checked, which lets the
// illegal ones reach the converter.
std::string to_ucs4le(const std::vector<uint32_t> &text) {
  std::string s;
  for (uint32_t c : text)
    for (int i = 0; i < 4; ++i) s.push_back((char)(c >> (8 * i)));
  return s;
}

// Each flag is set with a chance of one in three, independently, so combinations such as
// discarding and hex escapes together occur. With restore, kind is 1, 2 or 3, so at least one
// restoration flag is set, and 3 sets both.
int random_flags(std::mt19937 &rng, bool restore) {
  static const int bits[] = {GENERIC_STR_SKIP_NUL, GENERIC_STR_REPLACE_ILLEGAL,
                             GENERIC_DISCARD_ILLEGAL, GENERIC_HEX_ILLEGAL,
                             GENERIC_DISCARD_NON_ID, GENERIC_HEX_NON_ID, GENERIC_TRANSLITERATE};
  int flags = 0;
  for (int b : bits)
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) flags |= b;
  if (restore) {
    const int kind = std::uniform_int_distribution<int>(1, 3)(rng);
    if (kind & 1) flags |= GENERIC_RESTORE_NON_ID;
    if (kind & 2) flags |= GENERIC_RESTORE_ILLEGAL;
  }
  return flags;
}

// Cuts are byte offsets in multiples of 4, so they never fall inside a character. Equal cuts, 0
// and the end of the text are possible and give empty pieces. Sorting puts them in input order.
std::vector<size_t> random_cuts(std::mt19937 &rng, size_t chars) {
  std::vector<size_t> cuts(std::uniform_int_distribution<size_t>(0, 5)(rng));
  for (size_t &c : cuts) c = 4 * std::uniform_int_distribution<size_t>(0, chars)(rng);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// The order of the random draws is part of the test: adding or moving one changes the cases that
// follow for the same seed. A failed assertion returns from this function only, so the calling
// loops test HasFatalFailure themselves.
void check_case(std::mt19937 &rng, bool restore, int *compared) {
  const std::vector<uint32_t> text = random_text(rng);
  const std::string in = to_ucs4le(text);
  const int flags = random_flags(rng, restore);
  const std::vector<size_t> cuts = random_cuts(rng, text.size());
  // Each call's room is large enough for the largest output of one
  // character, a 24-byte escape.
  test::Plan plan;
  plan.cuts = cuts;
  // Drops any rooms the plan starts with, leaving only the one to four drawn here.
  plan.rooms.clear();
  for (int i = std::uniform_int_distribution<int>(1, 4)(rng); i > 0; --i)
    plan.rooms.push_back(std::uniform_int_distribution<size_t>(24, 64)(rng));

  const test::Run whole = test::run_whole(flags, in);
  const test::Run pieces = test::run_plan(flags, in, plan);
  // Broken call invariants are reported before any comparison, and also for cases that are then
  // left out of it.
  ASSERT_EQ(whole.violation, "") << test::hex(in);
  ASSERT_EQ(pieces.violation, "") << test::hex(in);
  // Leaves without counting the case, which is why the number compared can fall below kCases when
  // restoring.
  if (restore && test::release_may_differ(text, flags, cuts, pieces.held)) return;
  const std::string where = "flags " + std::to_string(flags) + " input " + test::hex(in);
  ASSERT_EQ(test::hex(pieces.out), test::hex(whole.out)) << where;
  ASSERT_EQ(pieces.total, whole.total) << where;
  // Error and consumed length are compared as well, so a conversion that fails must stop at the
  // same place with the same error either way.
  ASSERT_EQ(pieces.err, whole.err) << where;
  ASSERT_EQ(pieces.consumed, whole.consumed) << where;
  ++*compared;
}

}  // namespace

TEST(StreamingProperty, PiecesEqualOneCallWithoutRestoration) {
  std::mt19937 rng(kSeed);
  int compared = 0;
  for (int i = 0; i < kCases && !HasFatalFailure(); ++i) check_case(rng, false, &compared);
  // Without restoration no case is skipped, so the count must be exact.
  EXPECT_EQ(compared, kCases);
}

TEST(StreamingProperty, PiecesEqualOneCallWithRestoration) {
  std::mt19937 rng(kSeed + 1);
  int compared = 0;
  for (int i = 0; i < kCases && !HasFatalFailure(); ++i) check_case(rng, true, &compared);
  // The documented exception must stay rare, or the test proves little.
  EXPECT_GT(compared, kCases * 3 / 4);
  // Puts the count in the test report, where a drift towards the limit can be seen before the test
  // fails.
  RecordProperty("compared", compared);
}
