// GB 18030 text through every module of the build that reads or writes
// it, loaded as a host framework loads them, through the one driver every
// encoding's tests share (encoding_driver.h): each text from UTF-8 and from
// UCS-4LE, whole, after padding, in pieces and through small rooms.
#include <errno.h>
#include <gtest/gtest.h>

#include "encoding_driver.h"
#include "encodings/gb18030_tables.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the modules are built into"
#endif

using test::bytes;
using test::convert;
using test::Converted;
using test::decode;
using test::encode;
using test::hex;
using test::module_named;
using test::ucs4le;
using test::utf8;
using test::whole;

namespace {

// The scalar values a UCS-4 text can carry through: U+FEFF is a byte-order
// mark to its reader wherever it stands, and U+FFFE and U+FFFF are illegal.
// A UTF-8 text carries them all; only a U+FEFF that is the very first
// character of a text is a mark to its reader.
bool carried_by_ucs4(uint32_t u) { return u != 0xFEFF && u != 0xFFFE && u != 0xFFFF; }

}  // namespace

TEST(Gb18030Text, TextWithCharactersBeyondGb2312AndFourByteForms) {
  // 朱镕基: 镕 is in GBK's extension, not in GB2312.
  const std::string name = "\xE6\x9C\xB1\xE9\x95\x95\xE5\x9F\xBA";
  const std::string name_gb = bytes({0xD6, 0xEC, 0xE9, 0x46, 0xBB, 0xF9});
  encode("GB18030", "A" + name + "z", "A" + name_gb + "z");
  decode("GB18030", "A" + name_gb + "z", "A" + name + "z");
  // Four-byte forms: U+0080, the first and the last of the BMP run that
  // ends at U+FFFF's neighbour, and the supplementary planes' ends.
  const std::string four = utf8(0x80) + utf8(0x10000) + utf8(0x1F600) + utf8(0x10FFFF);
  const std::string four_gb = bytes({0x81, 0x30, 0x81, 0x30, 0x90, 0x30, 0x81, 0x30, 0x94, 0x39,
                                     0xFC, 0x36, 0xE3, 0x32, 0x9A, 0x35});
  encode("GB18030", four, four_gb);
  decode("GB18030", four_gb, four);
  // The euro sign: its two-byte form.
  encode("GB18030", "\xE2\x82\xAC", bytes({0xA2, 0xE3}));
}

TEST(Gb18030Text, EveryScalarValueRoundTripsThroughGb18030) {
  // Every scalar value in order, so U+FEFF stands inside the text; UCS-4 in
  // three runs around the values its reader does not pass on.
  std::string text, ucs4_runs[3];
  size_t count = 0;
  for (uint32_t u = 0; u < 0x110000; ++u) {
    if (u >= 0xD800 && u < 0xE000) continue;
    ++count;
    text += utf8(u);
    if (carried_by_ucs4(u)) ucs4_runs[u < 0xFEFF ? 0 : u < 0xFFFE ? 1 : 2] += ucs4le({u});
  }
  ASSERT_EQ(count, 1112064u);
  std::string gb_runs[3];
  for (int k = 0; k < 3; ++k) {
    const Converted run = whole("UCS-4LE", "GB18030", ucs4_runs[k]);
    ASSERT_EQ(run.err, 0);
    ASSERT_EQ(run.result, 0u) << "a scalar value without a GB18030 form";
    gb_runs[k] = run.out;
  }
  // The three have their four-byte forms, between the runs.
  const std::string gb = gb_runs[0] + bytes({0x84, 0x31, 0x95, 0x33}) + gb_runs[1] +
                         bytes({0x84, 0x31, 0xA4, 0x38, 0x84, 0x31, 0xA4, 0x39}) + gb_runs[2];
  // Whole, then in pieces cut every few thousand bytes (inside characters
  // too) through a room that fills again and again.
  auto cuts = [](bool pieces, const std::string &of) {
    std::vector<size_t> at;
    for (size_t c = 4099; pieces && c < of.size(); c += 4099) at.push_back(c);
    return at;
  };
  const test::Entry to_gb = module_named(TEST_MODULE_DIR, "UTF-8", "GB18030");
  const test::Entry from_gb = module_named(TEST_MODULE_DIR, "GB18030", "UTF-8");
  for (bool pieces : {false, true}) {
    SCOPED_TRACE(pieces ? "in pieces" : "whole");
    const Converted gb_from_utf8 = convert(to_gb, 0, text, cuts(pieces, text), pieces ? 1021 : 0);
    EXPECT_EQ(gb_from_utf8.err, 0);
    EXPECT_EQ(gb_from_utf8.result, 0u);
    EXPECT_TRUE(gb_from_utf8.out == gb) << "UTF-8 to GB18030 lost or changed a scalar value";
    const Converted back_utf8 = convert(from_gb, 0, gb, cuts(pieces, gb), pieces ? 1021 : 0);
    EXPECT_EQ(back_utf8.err, 0);
    EXPECT_EQ(back_utf8.result, 0u);
    EXPECT_TRUE(back_utf8.out == text) << "GB18030 to UTF-8 changed the text";
  }
  const Converted back = whole("GB18030", "UCS-4LE", gb_runs[0] + gb_runs[1] + gb_runs[2]);
  EXPECT_EQ(back.err, 0);
  EXPECT_EQ(back.result, 0u);
  EXPECT_TRUE(back.out == ucs4_runs[0] + ucs4_runs[1] + ucs4_runs[2])
      << "GB18030 to UCS-4LE changed the text";
  // U+FEFF as the very first character is the one exception: the mark.
  const Converted first = whole("UTF-8", "GB18030", utf8(0xFEFF) + utf8(0xFEFF) + "a");
  EXPECT_EQ(hex(first.out), hex(bytes({0x84, 0x31, 0x95, 0x33, 'a'})));
  const std::string marks =
      bytes({0x84, 0x31, 0x95, 0x33, 0x84, 0x31, 0xA4, 0x38, 0x84, 0x31, 0xA4, 0x39});
  EXPECT_EQ(hex(whole("GB18030", "UTF-8", marks).out), hex("\xEF\xBB\xBF\xEF\xBF\xBE\xEF\xBF\xBF"));
}

// The WHATWG Encoding Standard's example of illegal input: a lead byte
// followed by a digit and then no four-byte code loses only the lead.
TEST(Gb18030Text, IllegalFourByteStartRecoversAsTheEncodingStandardDoes) {
  const std::string in = bytes({0x61, 0x81, 0x30, 0x41, 0x42, 0x43});
  decode("GB18030", in, "a?0ABC", GENERIC_STR_REPLACE_ILLEGAL);
  decode("GB18030", in, "a0ABC", GENERIC_DISCARD_ILLEGAL);
  const Converted strict = whole("GB18030", "UTF-8", in);
  EXPECT_EQ(strict.err, EILSEQ);
  EXPECT_EQ(strict.consumed, 1u);
  EXPECT_EQ(strict.out, "a");
}

TEST(Gb18030Text, OneShotConversion) {
  icv_module m{};
  ASSERT_EQ(icv_module_load(&m, TEST_MODULE_DIR, "UTF-8", "GB18030"), 0);
  std::string in = "A\xE6\x9C\xB1\xF0\x9F\x98\x80";
  std::string out(64, '\0');
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(m.iconvstr(in.data(), &il, out.data(), &ol, 0), 0u);
  EXPECT_EQ(il, 0u);
  out.resize(out.size() - ol);
  EXPECT_EQ(hex(out), hex(bytes({0x41, 0xD6, 0xEC, 0x94, 0x39, 0xFC, 0x36})));
  // A cut last character is replaced where illegal input is.
  std::string cut = "A\xE6\x9C";
  std::string out2(64, '\0');
  il = cut.size();
  ol = out2.size();
  EXPECT_EQ(m.iconvstr(cut.data(), &il, out2.data(), &ol, GENERIC_STR_REPLACE_ILLEGAL), 0u);
  out2.resize(out2.size() - ol);
  EXPECT_EQ(out2, "A?");
  icv_module_unload(&m);
}

// How reading recovers after each kind of illegal input the reader cuts
// (gb18030_illegal_input_test.cpp), under each policy, into both partners,
// whole, after padding and in pieces.
TEST(Gb18030Text, RecoveryFromIllegalInput) {
  const test::DecodeCase cases[] = {
      {"61 81 30 41 42 43", GENERIC_STR_REPLACE_ILLEGAL, "a?0ABC"},
      {"61 81 30 41 42 43", GENERIC_DISCARD_ILLEGAL, "a0ABC"},
      {"61 81 30 41", GENERIC_HEX_ILLEGAL, "aIL--810A"},
      // A four-byte code without a code point is one illegal sequence
      // (escaped a byte at a time), a broken one the lead alone.
      {"84 31 A5 30 41", GENERIC_HEX_ILLEGAL, "IL--84IL--31IL--A5IL--30A"},
      {"84 31 A5 30 84 31 A4 20", GENERIC_STR_REPLACE_ILLEGAL, "??1? "},
      {"84 31 A5 30 41", GENERIC_DISCARD_ILLEGAL, "A"},
      {"E3 32 9A 36 E3 32 9A 35", GENERIC_STR_REPLACE_ILLEGAL, "?\xF4\x8F\xBF\xBF"},
      {"94 39 FC 36 81 30 81 30", 0, "\xF0\x9F\x98\x80\xC2\x80"},
      // Two-byte codes: an ASCII byte that cannot be the trail is read
      // again, any other goes with the lead.
      {"81 7F 41", GENERIC_STR_REPLACE_ILLEGAL,
       "?\x7F"
       "A"},
      {"81 FF 41", GENERIC_STR_REPLACE_ILLEGAL, "?A"},
      {"81 30 FF 30", GENERIC_STR_REPLACE_ILLEGAL, "?0?0"},
      // Single bytes: 0x80 is no character in GB 18030.
      {"80 A2 E3", GENERIC_DISCARD_ILLEGAL, "\xE2\x82\xAC"},
      {"FF 41", GENERIC_HEX_ILLEGAL, "IL--FFA"},
  };
  test::decode_each("GB18030", cases);
}

// U+FEFF is a character wherever it stands in GB 18030 text: first, and
// after runs of every length that the fast paths take (ASCII, GB2312's
// characters, both mixed), into both partners.
TEST(Gb18030Text, UFeffIsACharacterWhereverItStands) {
  const std::string feff = "\x84\x31\x95\x33", mark = "\xEF\xBB\xBF";
  for (size_t n = 0; n <= 80; ++n) {
    for (int kind = 0; kind < 3; ++kind) {
      std::string gb, text;
      for (size_t i = 0; i < n; ++i) {
        const bool ascii = kind == 0 || (kind == 2 && i % 3 == 0);
        gb += ascii ? std::string(1, (char)('a' + i % 26)) : std::string("\xD6\xD0");
        text += ascii ? std::string(1, (char)('a' + i % 26)) : std::string("\xE4\xB8\xAD");
      }
      gb += feff + feff + "z" + feff;
      text += mark + mark + "z" + mark;
      decode("GB18030", gb, text, 0, test::Padded::no);
      if (HasFailure()) return;
    }
  }
}
