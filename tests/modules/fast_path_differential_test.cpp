// The module's own instantiation of the loop (through _icv_iconv, and with
// each kernel the processor has, forced in turn) against the generic path
// (_generic_iconv, both encodings through their slots): the same calls on
// two handles must give the same results, errno, pointers, counts, output
// bytes and handle state after every call, and neither may touch the
// output room beyond the bytes it reports.
#include <gtest/gtest.h>

#include <random>

#include "differential_harness.h"
#include "encodings/GB2312.h"
#include "random_text.h"

using differential::compare_on;
using differential::flag_word;

namespace {

const unsigned kSeed = 7070;
const int kTextsPerFlagWord = 40;

class FastPathDifferential : public differential::KernelTest {};

// Long runs of what the kernels convert, broken by what they leave to the
// loop: text of the lengths at which the vector widths and the eight-
// character groups start and end.
std::string long_run_text(std::mt19937 &rng) {
  std::vector<uint32_t> text;
  const int runs = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int r = 0; r < runs; ++r) {
    const int len = std::uniform_int_distribution<int>(0, 150)(rng);
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < len; ++i) {
      const bool ascii = kind == 0 ||
                         (kind == 2 && std::uniform_int_distribution<int>(0, 9)(rng) == 0) ||
                         (kind == 3 && std::uniform_int_distribution<int>(0, 1)(rng));
      if (ascii)
        text.push_back(std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng));
      else
        text.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                              0, UNICODE_GB2312_TAB_LEN - 1)(rng)]
                           .ucs4);
    }
    for (uint32_t c : test::random_text(rng)) text.push_back(c);
  }
  return test::to_ucs4le(text);
}

// Text of several blocks of the block-lookup kernels (256 characters):
// long runs of Chinese, of ASCII, of the two mixed, and of NUL among
// them, with what stops a kernel (a character without a form, one from
// U+10000, an illegal value, NUL where it ends a one-shot text, an escape)
// now and then at any position of a block.
std::string block_text(std::mt19937 &rng) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto gb2312 = [&] { return unicode_gb2312_tab[pick(UNICODE_GB2312_TAB_LEN)].ucs4; };
  auto ascii = [&] { return std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng); };
  std::vector<uint32_t> text;
  const int runs = 1 + pick(6);
  for (int r = 0; r < runs; ++r) {
    const int len = pick(900);
    const int kind = pick(5);
    for (int i = 0; i < len; ++i) {
      switch (kind) {
        case 0:
          text.push_back(gb2312());
          break;
        case 1:
          text.push_back(ascii());
          break;
        case 2:  // mixed text: ASCII words between Chinese ones
          text.push_back(pick(10) < 7 ? ascii() : gb2312());
          break;
        case 3:
          text.push_back(pick(2) ? 0 : gb2312());
          break;
        default:
          text.push_back(pick(3) ? 0 : ascii());
      }
      if (pick(400) == 0)
        for (uint32_t c : test::random_text(rng)) text.push_back(c);
    }
  }
  return test::to_ucs4le(text);
}

}  // namespace

TEST_P(FastPathDifferential, EveryFlagWordEveryCall) {
  std::mt19937 rng(kSeed);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    for (int t = 0; t < kTextsPerFlagWord; ++t) {
      std::string in = test::to_ucs4le(test::random_text(rng));
      if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) in += "\x41\x00";  // cut short
      // Some as the handle of a one-shot conversion, where NUL ends the text
      // and a cut last character counts as illegal.
      compare_on(fast_, rng, word, in, t % 4 == 0, 41, 60, &calls);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 100000);
}

// Long runs in pieces up to a few hundred characters and rooms that end
// anywhere in them, with every flag word of the policies and restoration.
TEST_P(FastPathDifferential, LongRunsInPiecesAndRooms) {
  std::mt19937 rng(kSeed + 1);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    for (int t = 0; t < 6; ++t) {
      std::string in = long_run_text(rng);
      if (t == 5) in += "\x41\x00";  // cut short
      compare_on(fast_, rng, word, in, t == 4, 1300, 700, &calls);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 20000);
}

// Texts of several blocks in pieces and rooms of up to several blocks,
// with a flag word of every kind of policy.
TEST_P(FastPathDifferential, BlocksInPiecesAndRooms) {
  std::mt19937 rng(kSeed + 2);
  int calls = 0;
  for (int n = 0; n < 512; n += 7) {
    const int word = flag_word(n);
    for (int t = 0; t < 6; ++t) {
      std::string in = block_text(rng);
      if (t == 5) in += "\x41\x00";  // cut short
      compare_on(fast_, rng, word, in, t == 4, 12000, 6000, &calls);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 5000);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastPathDifferential, DIFFERENTIAL_KERNELS,
                         differential::kernel_name);

// The kernels that ran, for the log.
TEST(FastPathKernels, ChosenIsTheBestAvailable) {
  const kernel_isa chosen = kernel_isa_chosen();
  ASSERT_TRUE(kernel_isa_available(chosen));
  for (int i = 0; i < (int)chosen; ++i) EXPECT_FALSE(kernel_isa_available((kernel_isa)i)) << i;
  EXPECT_TRUE(kernel_isa_available(KERNEL_SCALAR));
  std::string all;
  for (int i = 0; i < KERNEL_ISA_COUNT; ++i)
    if (kernel_isa_available((kernel_isa)i))
      all += std::string(" ") + kernel_isa_name((kernel_isa)i);
  RecordProperty("available", all);
  RecordProperty("chosen", kernel_isa_name(chosen));
}

TEST(DirectIndex, EqualsTheBinarySearch) {
  auto check = [](uint32_t u) {
    const int i = gb2312_table_search(u);
    uint32_t inc = 0xDEAD;
    const int32_t r = ucs4_to_gb2312_inc(&inc, &u, 4);
    if (u < 0x80) return r == 4 && inc == u && gb2312_bmp_index.euc[u] == u;
    if (i < 0) return r == 0 && inc == 0xDEAD && (u >= 0x10000 || gb2312_bmp_index.euc[u] == 0);
    const uint32_t euc = unicode_gb2312_tab[i].gb_code | 0x8080;
    const uint16_t e = gb2312_bmp_index.euc[u];
    return r == 4 && inc == euc && (uint32_t)((e & 0xFF) << 8 | e >> 8) == euc;
  };
  uint32_t wrong = 0;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u)
    if (!check(u)) ++wrong;
  for (uint32_t u : {0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFF0000u, 0xFFFFFFFEu, 0xFFFFFFFFu,
                     0x1000554Au, 0x0001554Au, 0x8000554Au})
    if (!check(u)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}
