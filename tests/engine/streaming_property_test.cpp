// Seeded property test: a text converted in one call or in pieces, through
// output buffers of any size, gives the same bytes and the same count.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "random_text.h"
#include "test_support.h"

namespace {

const int kCases = 4000;
// A fixed seed lets a failing case come up again on the next run.
const unsigned kSeed = 20261220;

int random_flags(std::mt19937 &rng, bool restore) {
  static const int bits[] = {GENERIC_STR_SKIP_NUL,    GENERIC_STR_REPLACE_ILLEGAL,
                             GENERIC_DISCARD_ILLEGAL, GENERIC_HEX_ILLEGAL,
                             GENERIC_DISCARD_NON_ID,  GENERIC_HEX_NON_ID,
                             GENERIC_TRANSLITERATE};
  int flags = 0;
  // Each bit is set independently with a chance of one in three, so competing policies, such as
  // discarding and hex escapes, also meet.
  for (int b : bits)
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) flags |= b;
  if (restore) {
    // Read as a bit mask, 1 to 3 means one kind, the other or both, so a case with restore set has
    // at least one.
    const int kind = std::uniform_int_distribution<int>(1, 3)(rng);
    if (kind & 1) flags |= GENERIC_RESTORE_NON_ID;
    if (kind & 2) flags |= GENERIC_RESTORE_ILLEGAL;
  }
  return flags;
}

std::vector<size_t> random_cuts(std::mt19937 &rng, size_t chars) {
  std::vector<size_t> cuts(std::uniform_int_distribution<size_t>(0, 5)(rng));
  // Multiples of 4 cut between characters, not inside one. Duplicates, 0 and the end of the text
  // can all come up.
  for (size_t &c : cuts) c = 4 * std::uniform_int_distribution<size_t>(0, chars)(rng);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

void check_case(std::mt19937 &rng, bool restore, int *compared) {
  const std::vector<uint32_t> text = test::random_text(rng);
  const std::string in = test::to_ucs4le(text);
  const int flags = random_flags(rng, restore);
  const std::vector<size_t> cuts = random_cuts(rng, text.size());
  // Each call's room is large enough for the largest output of one
  // character, a 24-byte escape.
  test::Plan plan;
  plan.cuts = cuts;
  plan.rooms.clear();
  for (int i = std::uniform_int_distribution<int>(1, 4)(rng); i > 0; --i)
    plan.rooms.push_back(std::uniform_int_distribution<size_t>(24, 64)(rng));

  const test::Run whole = test::run_whole(flags, in);
  const test::Run pieces = test::run_plan(flags, in, plan);
  ASSERT_EQ(whole.violation, "") << test::hex(in);
  ASSERT_EQ(pieces.violation, "") << test::hex(in);
  // The violation checks above apply to an exempt case too. It returns uncounted, so the callers
  // can tell how many cases were really compared.
  if (restore && test::release_may_differ(text, flags, cuts, pieces.held)) return;
  const std::string where = "flags " + std::to_string(flags) + " input " + test::hex(in);
  ASSERT_EQ(test::hex(pieces.out), test::hex(whole.out)) << where;
  ASSERT_EQ(pieces.total, whole.total) << where;
  ASSERT_EQ(pieces.err, whole.err) << where;
  ASSERT_EQ(pieces.consumed, whole.consumed) << where;
  ++*compared;
}

}  // namespace

TEST(StreamingProperty, PiecesEqualOneCallWithoutRestoration) {
  std::mt19937 rng(kSeed);
  int compared = 0;
  // A failed ASSERT leaves only check_case, so the loop itself must look for it. Without
  // restoration no case is exempt, hence the exact count below.
  for (int i = 0; i < kCases && !HasFatalFailure(); ++i) check_case(rng, false, &compared);
  EXPECT_EQ(compared, kCases);
}

TEST(StreamingProperty, PiecesEqualOneCallWithRestoration) {
  // A different seed, so that this test does not start from the same draws as the one above.
  std::mt19937 rng(kSeed + 1);
  int compared = 0;
  for (int i = 0; i < kCases && !HasFatalFailure(); ++i) check_case(rng, true, &compared);
  // The documented exception must stay rare, or the test proves little.
  EXPECT_GT(compared, kCases * 3 / 4);
  // Puts the count in the test report, where a drift towards the limit of 3000 shows before the
  // check fails.
  RecordProperty("compared", compared);
}
