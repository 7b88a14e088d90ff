// A pairing of TOY, the encoding that exists only in the tests, built from
// its descriptor, its traits and two rows of the family's tables alone:
// what the build makes of the rows (the module's own conversion through
// module/module.cpp and its fast path) against the generic path, with
// every kernel, and the characters TOY's table gives, both ways.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include ICONV_FROM_HEADER
#include ICONV_TO_HEADER
#include "differential_harness.h"

namespace {

using from = ICONV_FROM_TRAITS;
using to = ICONV_TO_TRAITS;
constexpr bool toy_is_source = from::shape == ENCODING_DOUBLE_BYTE;
using other = std::conditional_t<toy_is_source, to, from>;

// A character of the other side (UCS-4LE or UTF-8) in its bytes.
std::string other_bytes(uint32_t u) {
  unsigned char b[4];
  if constexpr (other::shape == ENCODING_CODE_POINTS) {
    memcpy(b, &u, 4);
    return std::string((const char *)b, 4);
  } else {
    return std::string((const char *)b, (size_t)ucs4_to_utf8(u, b));
  }
}

// A random text of the source: TOY's characters, ASCII (among it the
// letters of escapes, and NUL), and what the source cannot convert: in TOY
// bytes that are no character, in the other side characters TOY lacks.
std::string random_source_text(std::mt19937 &rng, size_t chars) {
  std::string s;
  for (size_t i = 0; i < chars; ++i) {
    const unsigned kind = std::uniform_int_distribution<unsigned>(0, 19)(rng);
    if (kind < 12) {  // a character of the table, of either lead
      const bool first_lead = kind < 6;
      const unsigned trail = first_lead ? std::uniform_int_distribution<unsigned>(0xA1, 0xFE)(rng)
                                        : std::uniform_int_distribution<unsigned>(0x40, 0x7E)(rng);
      const unsigned lead = first_lead ? 0xA1 : 0xA2;
      if constexpr (toy_is_source)
        s += std::string{(char)lead, (char)trail};
      else
        s += other_bytes(toy_pairs.ucs4[lead | trail << 8]);
    } else if (kind < 17) {
      static const char ascii[] = "aN I-NI--4EIL--A1 0\n";
      const char c = ascii[std::uniform_int_distribution<size_t>(0, sizeof ascii - 2)(rng)];
      if constexpr (toy_is_source)
        s += c == '0' ? '\0' : c;
      else
        s += other_bytes(c == '0' ? 0 : (unsigned char)c);
    } else if constexpr (toy_is_source) {
      static const char *const bad[] = {"\xA3", "\xA1\x41", "\xA2\xA1", "\xA1", "\xFF"};
      s += bad[std::uniform_int_distribution<size_t>(0, 4)(rng)];
    } else {
      static const uint32_t lacking[] = {0x4E5E, 0x3040, 0x20AC, 0x1F600, 0xFEFF};
      s += other_bytes(lacking[std::uniform_int_distribution<size_t>(0, 4)(rng)]);
    }
  }
  return s;
}

class ToyPairing : public differential::KernelTest {};

TEST_P(ToyPairing, FastPathEqualsTheGenericPathInPiecesAndRooms) {
  std::mt19937 rng(20270102);
  int calls = 0;
  const size_t unit = toy_is_source || other::shape == ENCODING_UTF8 ? 1 : 4;
  for (int n = 0; n < 64; ++n) {
    const std::string text = random_source_text(rng, 8 + (size_t)n * 9);
    const int word = differential::flag_word((int)(rng() % 512));
    differential::compare_on(fast_, rng, word, text, n % 8 == 0, 96, 160, &calls, unit);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(calls, 1000);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ToyPairing, DIFFERENTIAL_KERNELS, differential::kernel_name);

// Every pair of the table converts to its character and back, through the
// module as built, in one text long enough for every kernel's vectors.
TEST(ToyPairing, EveryCharacterOfTheTable) {
  std::string toy, others;
  for (uint32_t key = 0; key < 0x10000; ++key) {
    if (toy_pairs.ucs4[key] == 0) continue;
    toy += std::string{(char)(key & 0xFF), (char)(key >> 8)};
    others += other_bytes(toy_pairs.ucs4[key]);
  }
  ASSERT_EQ(toy.size(), 2u * (94 + 63 + 94));
  const std::string &in = toy_is_source ? toy : others;
  const std::string &want = toy_is_source ? others : toy;
  test::Handle h;
  std::string out(want.size() + 16, '\0');
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = out.data();
  size_t ol = out.size();
  ASSERT_EQ(_icv_iconv(h.cd(), &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(il, 0u);
  out.resize((size_t)(op - out.data()));
  EXPECT_EQ(test::hex(out), test::hex(want));
}

}  // namespace
