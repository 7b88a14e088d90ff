// The reverse module's own instantiation of the loop (through _icv_iconv,
// and with each kernel the processor has, forced in turn) against the
// generic path, as for UCS-4LE%GB2312: the same results, errno, pointers,
// counts, output bytes and handle state after every call, and nothing
// touched in the room beyond the bytes reported.
#include <gtest/gtest.h>

#include <random>

#include "differential_harness.h"
#include "encodings/GB2312.h"
#include "encodings/gb2312_tables.h"
#include "encodings/gb2312_tables.h"

using differential::compare_on;
using differential::flag_word;

namespace {

const unsigned kSeed = 8080;

class ReverseFastPathDifferential : public differential::KernelTest {};

void put_pair(std::string *s, uint32_t gb_code) {
  s->push_back((char)(((gb_code >> 8) & 0xFF) | 0x80));
  s->push_back((char)((gb_code & 0xFF) | 0x80));
}

// EUC-CN text with runs of ASCII and of GB2312 characters of every length
// around the kernels' widths, broken by everything the kernels leave to
// the loop: NUL, a lead before ASCII or at the end, bad trails, unassigned
// pairs, bytes that begin nothing, and text that looks like escapes.
std::string random_gb2312_text(std::mt19937 &rng, int max_run) {
  static const char *const escapish[] = {"NI--",   "IL--",   "NI-",    "IL-",   "N",  "I", "NI--E4",
                                         "IL--41", "NI--4G", "NI--b8", "IL--0", "--", "4"};
  std::string s;
  const int tokens = std::uniform_int_distribution<int>(0, 16)(rng);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int t = 0; t < tokens; ++t) {
    switch (pick(10)) {
      case 0:
      case 1: {  // a run of GB2312 characters, a few ASCII among them
        const int len = pick(max_run + 1);
        for (int i = 0; i < len; ++i) {
          if (pick(12) == 0)
            s.push_back((char)std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
          else
            put_pair(&s, gb2312_unicode_tab[pick(GB2312_UNICODE_TAB_LEN)].gb_code);
        }
        break;
      }
      case 2: {  // a run of ASCII
        const int len = pick(max_run + 1);
        for (int i = 0; i < len; ++i)
          s.push_back((char)std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        break;
      }
      case 3: {  // an unassigned pair, or a position rows of 128 would add
        static const char *const unassigned[] = {"\xA2\xA1", "\xA2\xB0", "\xA9\xF0", "\xAA\xA1",
                                                 "\xD7\xFA", "\xF7\xFF", "\xA1\xA0"};
        s += unassigned[pick(7)];
        break;
      }
      case 4: {  // a lead before ASCII, a bad trail, a byte that leads nothing
        static const char *const bad[] = {"\xB0\x41", "\xB0\n",   "\xB0\x80", "\xB0\xFF", "\x80",
                                          "\xA0",     "\xF8\xA1", "\xFE\xFE", "\xFF"};
        s += bad[pick(9)];
        break;
      }
      case 5:
        s.push_back(pick(3) ? ' ' : '\0');
        break;
      default:
        s += escapish[pick(13)];
    }
  }
  return s;
}

// The same with NUL for one ASCII byte in eight: NUL among ASCII and
// pairs in every window.
std::string with_nuls(std::string s, std::mt19937 &rng) {
  for (size_t i = 0; i < s.size(); ++i)
    if ((unsigned char)s[i] < 0x80 && std::uniform_int_distribution<int>(0, 7)(rng) == 0) s[i] = 0;
  return s;
}

}  // namespace

TEST_P(ReverseFastPathDifferential, EveryFlagWordEveryCall) {
  std::mt19937 rng(kSeed);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    for (int t = 0; t < 16; ++t) {
      std::string in = random_gb2312_text(rng, 12);
      if (t % 5 == 0) in += "\xC4";  // cut short
      compare_on(fast_, rng, word, in, t % 4 == 0, 41, 60, &calls);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 50000);
}

TEST_P(ReverseFastPathDifferential, LongRunsInPiecesAndRooms) {
  std::mt19937 rng(kSeed + 1);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    for (int t = 0; t < 6; ++t) {
      std::string in = random_gb2312_text(rng, 120);
      if (t == 5) in += "\xC4";  // cut short
      compare_on(fast_, rng, word, in, t == 4, 700, 1400, &calls);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 20000);
}

// Texts of many windows (and blocks of windows) in pieces and rooms of
// several of them, NUL among the characters in half of them.
TEST_P(ReverseFastPathDifferential, WindowsInPiecesAndRooms) {
  std::mt19937 rng(kSeed + 2);
  int calls = 0;
  for (int n = 0; n < 512; n += 7) {
    const int word = flag_word(n);
    for (int t = 0; t < 6; ++t) {
      std::string in = random_gb2312_text(rng, 700);
      if (t % 2 == 0) in = with_nuls(in, rng);
      if (t == 5) in += "\xC4";  // cut short
      compare_on(fast_, rng, word, in, t == 4, 6000, 12000, &calls, 1);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 5000);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ReverseFastPathDifferential, DIFFERENTIAL_KERNELS,
                         differential::kernel_name);

// The pair table gives, for every two bytes, the code point that the
// descriptor's reader and conversion give for them as one character, and
// 0 wherever they are not one mapped character of two bytes.
TEST(PairTable, EqualsTheReaderAndTheConversion) {
  int wrong = 0, mapped = 0;
  for (uint32_t key = 0; key < 0x10000; ++key) {
    const unsigned char bytes[2] = {(unsigned char)key, (unsigned char)(key >> 8)};
    generic_iconv_state st{};
    uint32_t inc = 0, u = 0;
    size_t len = 0;
    uint32_t want = 0;
    if (read_gb2312_char(&st, bytes, 2, &inc) == 2 && st._errno == 0 &&
        gb2312_inc_to_ucs4(&u, &len, inc) == 4)
      want = u;
    if (gb2312_pairs.ucs4[key] != want) ++wrong;
    if (want != 0) ++mapped;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(mapped, 7000);
}
