// UCS-4LE text through every module of the build that reads it, loaded as
// a host framework loads them (encoding_driver.h): the byte-order mark
// dropped wherever it stands, and how reading recovers from values that
// are no character and from a word cut short, under each policy.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding_driver.h"
#include "family_table.h"
#include "pairing_texts.h"
#include "test_support.h"

using test::ucs4le;

namespace {

// The targets of the modules that read UCS-4LE.
// The target's form of U+4E2D, which every target writes.
std::string zhong_in(const char *to) {
  const encoding_desc *d = family::descriptor(to);
  EXPECT_NE(d, nullptr) << to;
  return d != nullptr ? pairing::Writer(*d)(0x4E2D) : std::string();
}

std::vector<const char *> targets() {
  std::vector<const char *> to;
  for (const family::Pairing &p : family::kPairings)
    if (std::string(p.from) == "UCS-4LE") to.push_back(p.to);
  return to;
}

}  // namespace

// U+FEFF is the byte-order mark wherever it stands: first, between
// characters, and after runs of every length that the fast paths take
// (ASCII, Chinese, both mixed); it writes nothing and counts for nothing.
TEST(Ucs4leText, TheMarkIsDroppedWhereverItStands) {
  for (const char *to : targets()) {
    SCOPED_TRACE(to);
    const std::string zhong = zhong_in(to);
    test::expect_converts("UCS-4LE", to, 0, ucs4le({0xFEFF, 'A', 0xFEFF, 'B', 0xFEFF}), "AB");
    const test::Entry m = test::module_named(TEST_MODULE_DIR, "UCS-4LE", to);
    for (uint32_t n = 0; n <= 80; ++n) {
      for (int kind = 0; kind < 3; ++kind) {
        std::string in, out;
        for (uint32_t i = 0; i < n; ++i) {
          const bool ascii = kind == 0 || (kind == 2 && i % 3 == 0);
          in += ucs4le({ascii ? 'a' + i % 26 : 0x4E2D});
          out += ascii ? std::string(1, (char)('a' + i % 26)) : zhong;
        }
        in += ucs4le({0xFEFF, 0xFEFF, 'z', 0xFEFF});
        out += "z";
        test::expect_converts("UCS-4LE", to, 0, in, out, test::Padded::no);
        EXPECT_EQ(test::convert(m, 0, in).result, 0u) << n;
        if (HasFailure()) return;
      }
    }
  }
}

// Values that are no character (the surrogates, U+FFFE and U+FFFF, the
// mark the other way round, values from 0x80000000) are illegal, one word
// each, under every policy; values beyond U+10FFFF are characters without
// a form.
TEST(Ucs4leText, RecoveryFromIllegalValues) {
  const struct {
    uint32_t value;
    std::string hex;  // its four bytes as IL-- escapes
  } illegal[] = {
      {0xD800, "IL--00IL--D8IL--00IL--00"},     {0xDFFF, "IL--FFIL--DFIL--00IL--00"},
      {0xFFFE, "IL--FEIL--FFIL--00IL--00"},     {0xFFFF, "IL--FFIL--FFIL--00IL--00"},
      {0xFFFE0000, "IL--00IL--00IL--FEIL--FF"}, {0x80000000, "IL--00IL--00IL--00IL--80"},
      {0xFFFFFFFF, "IL--FFIL--FFIL--FFIL--FF"},
  };
  for (const char *to : targets()) {
    SCOPED_TRACE(to);
    const test::Entry m = test::module_named(TEST_MODULE_DIR, "UCS-4LE", to);
    for (const auto &c : illegal) {
      const std::string in = ucs4le({'A', c.value, 'B'});
      const test::Converted strict = test::convert(m, 0, in);
      EXPECT_EQ(strict.err, EILSEQ) << std::hex << c.value;
      EXPECT_EQ(strict.consumed, 4u) << std::hex << c.value;
      EXPECT_EQ(strict.out, "A") << std::hex << c.value;
      test::expect_converts("UCS-4LE", to, GENERIC_STR_REPLACE_ILLEGAL, in, "A?B");
      test::expect_converts("UCS-4LE", to, GENERIC_DISCARD_ILLEGAL, in, "AB");
      test::expect_converts("UCS-4LE", to, GENERIC_HEX_ILLEGAL, in, "A" + c.hex + "B");
    }
    for (uint32_t beyond : {0x110000u, 0x7FFFFFFFu}) {
      const std::string in = ucs4le({'A', beyond, 'B'});
      test::expect_converts("UCS-4LE", to, 0, in, "A?B");
      test::expect_converts("UCS-4LE", to, GENERIC_DISCARD_NON_ID, in, "AB");
      EXPECT_EQ(test::convert(m, 0, in).result, 1u) << std::hex << beyond;
    }
  }
}

// A word cut short by the end of the input waits for the rest: the call
// stops before it with EINVAL, and in pieces its bytes go with the next.
TEST(Ucs4leText, AWordCutShortWaitsForTheRest) {
  for (const char *to : targets()) {
    SCOPED_TRACE(to);
    const test::Entry m = test::module_named(TEST_MODULE_DIR, "UCS-4LE", to);
    for (size_t cut = 1; cut < 4; ++cut) {
      const std::string in = ucs4le({'A', 'B'}).substr(0, 4 + cut);
      const test::Converted c = test::convert(m, 0, in);
      EXPECT_EQ(c.err, EINVAL) << cut;
      EXPECT_EQ(c.consumed, 4u) << cut;
      EXPECT_EQ(c.out, "A") << cut;
    }
    test::expect_converts("UCS-4LE", to, 0, ucs4le({'A', 0x4E2D, 'B'}), "A" + zhong_in(to) + "B");
  }
}
