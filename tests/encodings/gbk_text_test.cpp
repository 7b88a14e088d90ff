// GBK text through every module of the build that reads or writes it,
// loaded as a host framework loads them, through the one driver every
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
using test::Converted;
using test::decode;
using test::encode;
using test::ucs4le;
using test::whole;

TEST(GbkText, TextWithCharactersBeyondGb2312) {
  // 朱镕基: 镕 is in GBK's extension, not in GB2312.
  const std::string name = "\xE6\x9C\xB1\xE9\x95\x95\xE5\x9F\xBA";
  const std::string name_gb = bytes({0xD6, 0xEC, 0xE9, 0x46, 0xBB, 0xF9});
  encode("GBK", "A" + name + "z", "A" + name_gb + "z");
  decode("GBK", "A" + name_gb + "z", "A" + name + "z");
  // The euro sign: CP936's single byte, which reads back as the euro sign.
  encode("GBK", "\xE2\x82\xAC", bytes({0x80}));
  decode("GBK", bytes({0x80, 0x41}),
         "\xE2\x82\xAC"
         "A");
}

TEST(GbkText, GbkRepertoireRoundTrips) {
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

TEST(GbkText, WhatGbkCannotWriteUnderEachPolicy) {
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

TEST(GbkText, RealTextAgreesWithGb2312AndBetweenSources) {
  const std::string text = test::sample_text();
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

// How reading recovers after each kind of illegal input the reader cuts
// (gb18030_illegal_input_test.cpp), under each policy, into both partners,
// whole, after padding and in pieces: GBK has no four-byte codes, and reads
// 0x80 and A2E3 as the euro sign.
TEST(GbkText, RecoveryFromIllegalInput) {
  const test::DecodeCase cases[] = {
      {"61 81 30 81 30", GENERIC_STR_REPLACE_ILLEGAL, "a?0?0"},
      {"84 31 A5 30", GENERIC_HEX_ILLEGAL, "IL--841IL--A50"},
      {"81 7F 41", GENERIC_STR_REPLACE_ILLEGAL,
       "?\x7F"
       "A"},
      {"81 FF 41", GENERIC_DISCARD_ILLEGAL, "A"},
      {"FF 41", GENERIC_STR_REPLACE_ILLEGAL, "?A"},
      {"80 A2 E3", 0, "\xE2\x82\xAC\xE2\x82\xAC"},
  };
  test::decode_each("GBK", cases);
}
