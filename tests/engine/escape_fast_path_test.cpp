// A module's own instantiation of the loop against the generic path where
// look-alikes are escaped and runs restored only as well-formed text: its
// fast path must leave every character that may begin an escape to the
// loop. Built once per module, against that module's static form: the same
// calls on two handles give the same results, errno, pointers, counts,
// output bytes and handle state after every call.
#include <gtest/gtest.h>

#include <random>

#include "differential_harness.h"
#include "encodings/gb2312_tables.h"
#include "iconv_engine/encodings.h"

namespace {

const unsigned kSeed = 0x4E492D2D;

const encoding_desc *source() {
  test::Handle h;
  return h.st()->from_enc;
}

size_t unit() { return source() == &ucs4le_desc ? 4 : 1; }

// The bytes of a code point in the module's source encoding, through the
// generic path; empty where it has no form there.
std::string encode(uint32_t u) {
  test::Handle h;
  generic_iconv_state st = *h.st();
  st.from_enc = &ucs4le_desc;
  st.to_enc = h.st()->from_enc;
  uint32_t order = 0;
  st.from_enc_udata = &order;
  st.to_enc_udata = st.to_enc == &ucs4le_desc ? &order : nullptr;
  st.flags = GENERIC_FAIL_NON_ID;
  char in[4], out[8];
  memcpy(in, &u, 4);
  char *ip = in, *op = out;
  size_t il = 4, ol = sizeof out;
  if (_generic_iconv(&st, &ip, &il, &op, &ol) == (size_t)-1) return std::string();
  return std::string(out, sizeof out - ol);
}

// Long runs of what the kernels convert (GB2312's characters, ASCII),
// broken by escapes, look-alikes and their parts, characters without a
// form, illegal bytes, NUL.
std::string random_text(std::mt19937 &rng) {
  static const char *const escapish[] = {"NI--41", "NI--e4", "IL--FF", "NI--C3NI--80",
                                         "NI--4",  "NI--",   "IL-",    "N",
                                         "I",      "NI",     "IL",     "ni--41",
                                         "NI--4G", "NNI--",  "NI--FF", "NI--E4NI--B8NI--AD"};
  static const uint32_t others[] = {0xC0, 0x20AC, 0x10000, 0x1F600, 0xE5E5, 0x80, 0x9555, 0};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::string s;
  for (int t = pick(24); t > 0; --t) {
    switch (pick(6)) {
      case 0:
      case 1:
        for (int i = pick(40); i > 0; --i) {
          const uint32_t u = pick(3)
                                 ? unicode_gb2312_tab[pick(UNICODE_GB2312_TAB_LEN)].ucs4
                                 : (uint32_t)std::uniform_int_distribution<int>(0x20, 0x7E)(rng);
          s += encode(u);
        }
        break;
      case 2:
        s += encode(others[pick(8)]);
        break;
      case 3:
        s += unit() == 4 ? std::string("\x00\xD8\x00\x00", 4)
                         : std::string(pick(2) ? "\xFF" : "\xE4");
        break;
      default:
        for (const char *e = escapish[pick(16)]; *e; ++e) s += encode((unsigned char)*e);
    }
  }
  if (!s.empty() && pick(8) == 0) s.pop_back();
  return s;
}

// The flag word of nine bits for a number below 512: both new flags, the
// policies they work with, and those that change what is written.
int flag_word(int n) {
  static const int bits[9] = {
      GENERIC_HEX_NON_ID,      GENERIC_HEX_ILLEGAL,         GENERIC_ESCAPE_LOOKALIKES,
      GENERIC_RESTORE_NON_ID,  GENERIC_RESTORE_ILLEGAL,     GENERIC_RESTORE_WELL_FORMED,
      GENERIC_DISCARD_ILLEGAL, GENERIC_STR_REPLACE_ILLEGAL, GENERIC_DISCARD_NON_ID};
  int word = 0;
  for (int b = 0; b < 9; ++b)
    if (n & (1 << b)) word |= bits[b];
  return word;
}

}  // namespace

class EscapeFastPath : public differential::KernelTest {};

TEST_P(EscapeFastPath, EqualsTheGenericPath) {
  std::mt19937 rng(kSeed);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    // Only the words where a fast path must stop at escapes differ from
    // what the module's own tests compare.
    if ((word & (GENERIC_ESCAPE_LOOKALIKES | GENERIC_RESTORE_WELL_FORMED)) == 0) continue;
    for (int t = 0; t < 8; ++t) {
      const std::string in = random_text(rng);
      const bool one_shot = std::uniform_int_distribution<int>(0, 5)(rng) == 0;
      differential::compare_on(fast_, rng, word, in, one_shot, 64, 96, &calls, unit());
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(calls, 20000);
}

INSTANTIATE_TEST_SUITE_P(Kernels, EscapeFastPath, DIFFERENTIAL_KERNELS, differential::kernel_name);

// Texts longer than the fast paths' windows, in which a kernel stops now
// and then at what it leaves to the loop and rarely at an escape: what
// the fast path finds ahead must hold as the input goes on.
TEST_P(EscapeFastPath, LongTextsAcrossWindows) {
  std::mt19937 rng(kSeed + 1);
  int calls = 0;
  for (int t = 0; t < 24; ++t) {
    std::string in;
    while (in.size() < 20000) {
      const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
      if (kind < 2)
        in += encode(0xC0);  // no form in GB2312: the kernels stop
      else if (kind < 3 && t % 2 == 0)
        in += encode('N') + encode('I') + encode('-') + encode('-') + encode('4') + encode('1');
      else if (kind < 50)
        in += encode(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                            0, UNICODE_GB2312_TAB_LEN - 1)(rng)]
                         .ucs4);
      else
        in += encode(kind < 60 ? 'N' : kind < 70 ? 'I' : (uint32_t)('a' + kind % 26));
    }
    const int words[] = {GENERIC_HEX_NON_ID | GENERIC_ESCAPE_LOOKALIKES,
                         GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_WELL_FORMED,
                         GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL};
    differential::compare_on(fast_, rng, words[t % 3], in, false, 30000, 60000, &calls, unit());
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(calls, 24);
}
