// What a pairing's target cannot write, transliterated through the build's
// library, linked into each row's differential test with the static form
// that loads it: letters with diacritics become their base letters, Chinese
// characters the form of the target's side (simplified for GB, traditional
// for Big5), a character without a transliteration '?', and every other
// character its own form; discarding goes before transliterating, as for every target;
// pieces and small rooms give the same. A character the source has no
// form for is left out of its text.
#include <gtest/gtest.h>

#include "encoding_driver.h"
#include "iconv_engine/encodings.h"
#include "pairing_row.h"
#include "pairing_texts.h"

TEST(PairingTransliteration, WhatTheTargetCannotWrite) {
  pairing::Writer source(pairing_row::from), target(pairing_row::to);
  // U+00C0 and U+00C9 have base letters, the emoji and U+6731 (a form in
  // every GB and Big5 encoding) have no transliteration. 這 and 这 each
  // become the other where the target has only the other (a GB target the
  // simplified, a Big5 one the traditional), and 镕 becomes 鎔 where the
  // target has that; ā is a base letter where the target lacks it (Big5),
  // and 台, which every target has, stays. A replacement the target lacks
  // gives '?'.
  const struct {
    uint32_t u, base;
  } text[] = {{'a', 0},         {0xC0, 'A'},   {'b', 0},      {0xC9, 'E'},      {'c', 0},
              {0x1F600, '?'},   {'d', 0},      {0x6731, '?'}, {0x9019, 0x8FD9}, {0x8FD9, 0x9019},
              {0x9555, 0x9394}, {0x0101, 'a'}, {0x53F0, '?'}};
  std::string in, expected, discarded;
  size_t counted = 0;
  for (const auto &c : text) {
    if (!source.writes(c.u)) continue;
    in += source(c.u);
    if (target.writes(c.u)) {
      expected += target(c.u);
      discarded += target(c.u);
    } else {
      ++counted;
      expected += target(target.writes(c.base) ? c.base : '?');
    }
  }
  const test::Converted t = test::convert(test::linked_module(), GENERIC_TRANSLITERATE, in);
  EXPECT_EQ(t.err, 0);
  EXPECT_EQ(t.result, counted);
  EXPECT_EQ(test::hex(t.out), test::hex(expected));
  const test::Converted discard =
      test::convert(test::linked_module(), GENERIC_TRANSLITERATE | GENERIC_DISCARD_NON_ID, in);
  EXPECT_EQ(discard.result, counted);
  EXPECT_EQ(test::hex(discard.out), test::hex(discarded));
  for (size_t cut = 1; cut < in.size(); ++cut)
    EXPECT_EQ(test::convert(test::linked_module(), GENERIC_TRANSLITERATE, in, {cut}).out, t.out)
        << "cut at " << cut;
  for (size_t room = pairing_row::to.max_char_len; room < t.out.size(); ++room)
    EXPECT_EQ(test::convert(test::linked_module(), GENERIC_TRANSLITERATE, in, {}, room).out, t.out)
        << "room " << room;
}
