// What GBK cannot write, transliterated through the build's library: built
// against the static forms of UCS-4LE%GBK and UTF-8%GBK that load it, the
// same text in the source's form, through the shared driver's guarded room.
#include <gtest/gtest.h>

#include "encoding_driver.h"
#include "iconv_engine/encodings.h"

namespace {

std::string in_source(const std::string &utf8) {
  test::Handle h;
  return h.st()->from_enc == &ucs4le_desc ? test::ucs4le(utf8) : utf8;
}

}  // namespace

TEST(GbkTransliteration, LettersWithDiacriticsBecomeBaseLetters) {
  // U+00C0 and U+00C9 have no GBK form; the emoji has no transliteration.
  const std::string text = in_source(
      "a\xC3\x80"
      "b\xC3\x89"
      "c\xF0\x9F\x98\x80"
      "d\xE6\x9C\xB1");
  const test::Converted t = test::convert(test::linked_module(), GENERIC_TRANSLITERATE, text);
  EXPECT_EQ(t.err, 0);
  EXPECT_EQ(t.result, 3u);
  EXPECT_EQ(test::hex(t.out), test::hex("aAbEc?d\xD6\xEC"));
  // Discarding goes before transliterating, as for every target.
  const test::Converted discard =
      test::convert(test::linked_module(), GENERIC_TRANSLITERATE | GENERIC_DISCARD_NON_ID, text);
  EXPECT_EQ(discard.result, 3u);
  EXPECT_EQ(test::hex(discard.out), test::hex("abcd\xD6\xEC"));
  // Pieces and small rooms give the same.
  for (size_t cut = 1; cut < text.size(); ++cut)
    EXPECT_EQ(test::convert(test::linked_module(), GENERIC_TRANSLITERATE, text, {cut}).out, t.out)
        << "cut at " << cut;
  for (size_t room = 2; room < t.out.size(); ++room)
    EXPECT_EQ(test::convert(test::linked_module(), GENERIC_TRANSLITERATE, text, {}, room).out,
              t.out)
        << "room " << room;
}
