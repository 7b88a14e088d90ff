// Many threads, each with handles of its own, converting the same texts
// with different flags: every result must equal the single-threaded one.
// Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "test_support.h"

#ifndef TEST_SAMPLES_DIR
#error "TEST_SAMPLES_DIR must name the samples directory"
#endif

namespace {

const int kThreads = 8;
const int kRounds = 25;

std::vector<std::string> texts() {
  std::ifstream f(TEST_SAMPLES_DIR "/tang300-excerpt.txt");
  std::stringstream verse;
  verse << f.rdbuf();
  return {
      test::ucs4le(verse.str()),
      test::ucs4le("Mixed text 混合文本 with \xC3\x80 and \xE2\x82\xAC, NI--E4 IL--41 NI-"),
      test::ucs4le({0xFEFF, 0x41, 0xD800, 0x554A, 0x10FFFF, 0, 0xFFFE, 0x42}),
  };
}

const int kFlags[] = {
    0,
    GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL,
    GENERIC_DISCARD_NON_ID | GENERIC_DISCARD_ILLEGAL,
    GENERIC_STR_REPLACE_ILLEGAL | GENERIC_TRANSLITERATE,
    GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL | GENERIC_HEX_ILLEGAL,
};

struct Result {
  std::string out;
  size_t total;
  int err;
  size_t consumed;
  bool operator==(const Result &o) const {
    return out == o.out && total == o.total && err == o.err && consumed == o.consumed;
  }
};

Result convert(int flags, const std::string &text, int round) {
  // Vary the output room, as concurrent callers would: that changes the
  // calls made, never the result.
  const test::Run r = test::run_pieces(flags, text, {}, 24 + (size_t)round % 40);
  return {r.out, r.total, r.err, r.consumed};
}

Result one_shot(const std::string &text, int flags) {
  std::string in = text;
  std::string out(4 * text.size() + 16, '\0');
  size_t il = in.size(), ol = out.size();
  const size_t r = _icv_iconvstr(in.data(), &il, out.data(), &ol, flags);
  return {out.substr(0, out.size() - ol), r, r == (size_t)-1 ? errno : 0, in.size() - il};
}

}  // namespace

TEST(Concurrency, ThreadsWithTheirOwnHandlesGetTheSingleThreadedResults) {
  const std::vector<std::string> inputs = texts();
  std::vector<Result> expected, expected_one_shot;
  for (const std::string &t : inputs)
    for (int flags : kFlags) {
      expected.push_back(convert(flags, t, 0));
      expected_one_shot.push_back(one_shot(t, flags));
    }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < inputs.size(); ++i)
          for (size_t f = 0; f < std::size(kFlags); ++f) {
            const size_t k = i * std::size(kFlags) + f;
            // The flags are spread so that threads use different ones at once.
            const size_t g = (f + (size_t)t) % std::size(kFlags);
            const size_t kg = i * std::size(kFlags) + g;
            if (!(convert(kFlags[g], inputs[i], round * kThreads + t) == expected[kg]))
              ++mismatches[(size_t)t];
            if (!(one_shot(inputs[i], kFlags[f]) == expected_one_shot[k])) ++mismatches[(size_t)t];
          }
    });
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[(size_t)t], 0) << "thread " << t;
}
