// The GBK and GB18030 modules loaded as a host framework loads them, all
// eight beside the others in one process, through the one driver every
// encoding's tests share (encoding_driver.h): each text from UTF-8 and from
// UCS-4LE, whole, in pieces and through small rooms.
#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

namespace {

Converted whole(const char *from, const char *to, const std::string &in, int flags = 0) {
  return convert(module_named(TEST_MODULE_DIR, from, to), flags, in);
}

// The scalar values a UCS-4 text can carry through: U+FEFF is a byte-order
// mark to its reader wherever it stands, and U+FFFE and U+FFFF are illegal.
// A UTF-8 text carries them all; only a U+FEFF that is the very first
// character of a text is a mark to its reader.
bool carried_by_ucs4(uint32_t u) { return u != 0xFEFF && u != 0xFFFE && u != 0xFFFF; }

std::string sample() {
  std::ifstream f(TEST_SAMPLES_DIR "/tang300-excerpt.txt");
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

}  // namespace

TEST(GbFamilyModules, TextInBothEncodings) {
  // 朱镕基: 镕 is in GBK's extension, not in GB2312.
  const std::string name = "\xE6\x9C\xB1\xE9\x95\x95\xE5\x9F\xBA";
  const std::string name_gb = bytes({0xD6, 0xEC, 0xE9, 0x46, 0xBB, 0xF9});
  for (const char *enc : {"GBK", "GB18030"}) {
    SCOPED_TRACE(enc);
    encode(enc, "A" + name + "z", "A" + name_gb + "z");
    decode(enc, "A" + name_gb + "z", "A" + name + "z");
  }
  // Four-byte forms: U+0080, the first and the last of the BMP run that
  // ends at U+FFFF's neighbour, and the supplementary planes' ends.
  const std::string four = utf8(0x80) + utf8(0x10000) + utf8(0x1F600) + utf8(0x10FFFF);
  const std::string four_gb = bytes({0x81, 0x30, 0x81, 0x30, 0x90, 0x30, 0x81, 0x30, 0x94, 0x39,
                                     0xFC, 0x36, 0xE3, 0x32, 0x9A, 0x35});
  encode("GB18030", four, four_gb);
  decode("GB18030", four_gb, four);
  // The euro sign: its two-byte form in GB18030, CP936's single byte in GBK.
  encode("GB18030", "\xE2\x82\xAC", bytes({0xA2, 0xE3}));
  encode("GBK", "\xE2\x82\xAC", bytes({0x80}));
  decode("GBK", bytes({0x80, 0x41}),
         "\xE2\x82\xAC"
         "A");
}

TEST(GbFamilyModules, EveryScalarValueRoundTripsThroughGb18030) {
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

TEST(GbFamilyModules, GbkRepertoireRoundTrips) {
  // Every two-byte code, then ASCII and 0x80.
  std::string gbk;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      if (gb18030_is_two_byte_trail(trail) && !(lead == 0xA2 && trail == 0xE3)) {
        gbk += (char)lead;
        gbk += (char)trail;
      }
  for (unsigned c = 1; c <= 0x80; ++c) gbk += (char)c;
  for (const char *unicode : {"UCS-4LE", "UTF-8"}) {
    SCOPED_TRACE(unicode);
    const Converted text = whole("GBK", unicode, gbk);
    ASSERT_EQ(text.err, 0);
    ASSERT_EQ(text.result, 0u);
    const Converted back = whole(unicode, "GBK", text.out);
    EXPECT_EQ(back.result, 0u);
    EXPECT_TRUE(back.out == gbk) << "the round trip changed the repertoire";
  }
  // A2E3, the euro sign's GB18030 form, reads as the euro sign and is
  // written back as CP936's 0x80.
  decode("GBK", bytes({0xA2, 0xE3}), "\xE2\x82\xAC");
}

TEST(GbFamilyModules, WhatGbkCannotWriteUnderEachPolicy) {
  // U+00C0 and U+1F600 have no two-byte form; GB18030 has four-byte ones.
  const std::string text =
      "a\xC3\x80"
      "b\xF0\x9F\x98\x80"
      "c";
  struct Case {
    int flags;
    std::string gbk;
    size_t result;
  } cases[] = {
      {0, "a?b?c", 2},
      {GENERIC_DISCARD_NON_ID, "abc", 2},
      {GENERIC_HEX_NON_ID, "aNI--C3NI--80bNI--F0NI--9FNI--98NI--80c", 2},  // one escape a byte
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    const Converted from_utf8 = whole("UTF-8", "GBK", text, c.flags);
    EXPECT_EQ(from_utf8.err, 0);
    EXPECT_EQ(from_utf8.result, c.result);
    EXPECT_EQ(from_utf8.out, c.gbk);
    const Converted from_ucs4 = whole("UCS-4LE", "GBK", ucs4le(text), c.flags);
    EXPECT_EQ(from_ucs4.result, c.result);
    if (c.flags != GENERIC_HEX_NON_ID) {
      EXPECT_EQ(from_ucs4.out, c.gbk);
    }
  }
  // Escapes of what has no form turn back into the original text.
  const Converted escaped = whole("UTF-8", "GBK", text, GENERIC_HEX_NON_ID);
  EXPECT_EQ(whole("GBK", "UTF-8", escaped.out, GENERIC_RESTORE_NON_ID).out, text);
  // GB18030 writes them all.
  EXPECT_EQ(whole("UTF-8", "GB18030", text).result, 0u);
  // Four-byte codes are illegal in GBK.
  const Converted four = whole("GBK", "UTF-8", bytes({0x41, 0x81, 0x30, 0x81, 0x30}));
  EXPECT_EQ(four.err, EILSEQ);
  EXPECT_EQ(four.consumed, 1u);
  EXPECT_EQ(four.out, "A");
}

// The WHATWG Encoding Standard's example of illegal input: a lead byte
// followed by a digit and then no four-byte code loses only the lead.
TEST(GbFamilyModules, IllegalFourByteStartRecoversAsTheEncodingStandardDoes) {
  const std::string in = bytes({0x61, 0x81, 0x30, 0x41, 0x42, 0x43});
  decode("GB18030", in, "a?0ABC", GENERIC_STR_REPLACE_ILLEGAL);
  decode("GB18030", in, "a0ABC", GENERIC_DISCARD_ILLEGAL);
  const Converted strict = whole("GB18030", "UTF-8", in);
  EXPECT_EQ(strict.err, EILSEQ);
  EXPECT_EQ(strict.consumed, 1u);
  EXPECT_EQ(strict.out, "a");
}

TEST(GbFamilyModules, OneShotConversion) {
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

TEST(GbFamilyModules, RealTextAgreesWithGb2312AndBetweenSources) {
  const std::string text = sample();
  // GB18030 writes all of it; GBK all but the titles' U+30FB, which GB2312
  // lacks too; and what GB2312 writes, both write the same.
  const Converted gb2312 = whole("UTF-8", "GB2312", text);
  const Converted gbk = whole("UTF-8", "GBK", text);
  const Converted gb18030 = whole("UCS-4LE", "GB18030", ucs4le(text));
  EXPECT_EQ(gbk.result, 4u);
  EXPECT_EQ(gb18030.result, 0u);
  EXPECT_TRUE(whole("UTF-8", "GB18030", text).out == gb18030.out);
  EXPECT_TRUE(whole("GB18030", "UTF-8", gb18030.out).out == text);
  EXPECT_TRUE(whole("GB18030", "UCS-4LE", gb18030.out).out == ucs4le(text));
  const Converted gbk_back = whole("GBK", "UTF-8", gbk.out);
  EXPECT_EQ(gbk_back.result, 0u);
  EXPECT_TRUE(whole("UTF-8", "GBK", gbk_back.out).out == gbk.out);
  EXPECT_TRUE(whole("GB2312", "UTF-8", gb2312.out).out == whole("GBK", "UTF-8", gb2312.out).out);
}
