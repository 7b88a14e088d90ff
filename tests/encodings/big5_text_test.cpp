// Big5 text through every module of the build that reads or writes it,
// loaded as a host framework loads them, through the one driver every
// encoding's tests share (encoding_driver.h): each text from UTF-8 and from
// UCS-4LE, whole, after padding, in pieces and through small rooms.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "encoding_driver.h"
#include "encodings/big5_tables.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the modules are built into"
#endif

using test::bytes;
using test::Converted;
using test::decode;
using test::encode;
using test::from_hex;
using test::ucs4le;
using test::utf8;
using test::whole;

namespace {

std::string pair_bytes(unsigned code) { return std::string{(char)(code >> 8), (char)code}; }

bool is_trail(unsigned t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }

}  // namespace

TEST(Big5Text, TraditionalText) {
  // 繁體中文，臺灣。and the euro sign.
  const std::string text =
      "A\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x8C\xE8\x87\xBA\xE7\x81\xA3"
      "\xE3\x80\x82 \xE2\x82\xAC"
      "z";
  const std::string big5 =
      "A" + from_hex("C163 C5E9 A4A4 A4E5 A141 BB4F C657 A143") + " " + from_hex("A3E1") + "z";
  encode("BIG5", text, big5);
  decode("BIG5", big5, text);
}

// Every pair of the frame in order, with ASCII between the leads' rows:
// each module that reads Big5 gives each pair's character (the pairs
// without one left out), and the modules that write it give back each
// character's written pair, which reads as it again.
TEST(Big5Text, EveryPairBothWays) {
  std::string big5, written, text;
  size_t pairs = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!is_trail(trail)) continue;
      const uint32_t u = big5_index[big5_pointer(lead, trail)];
      if (u == 0) continue;
      big5 += pair_bytes(lead << 8 | trail);
      const uint16_t form = big5_double_byte.forms[u];
      written += std::string{(char)(form & 0xFF), (char)(form >> 8)};
      text += utf8(u);
      ++pairs;
    }
    big5 += "\n";
    written += "\n";
    text += "\n";
  }
  ASSERT_EQ(pairs, 19720u);
  for (const char *unicode : {"UTF-8", "UCS-4LE"}) {
    SCOPED_TRACE(unicode);
    const std::string unicode_text = std::string(unicode) == "UTF-8" ? text : ucs4le(text);
    const Converted read = whole("BIG5", unicode, big5);
    EXPECT_EQ(read.err, 0);
    EXPECT_EQ(read.result, 0u);
    EXPECT_TRUE(read.out == unicode_text) << "the pairs read as other characters";
    const Converted back = whole(unicode, "BIG5", unicode_text);
    EXPECT_EQ(back.err, 0);
    EXPECT_EQ(back.result, 0u);
    EXPECT_TRUE(back.out == written) << "the characters were written as other pairs";
    const Converted again = whole("BIG5", unicode, back.out);
    EXPECT_TRUE(again.out == unicode_text) << "a written pair reads as another character";
  }
}

// The characters two pairs read: written as Windows writes them, and both
// pairs read as the character.
TEST(Big5Text, DuplicatesWrittenAsWindowsWritesThem) {
  const struct {
    uint32_t u;
    const char *written, *read_only;
  } cases[] = {
      {0x5341, "A451", "A2CC"}, {0x5345, "A4CA", "A2CE"}, {0x2550, "F9F9", "A2A4"},
      {0x255E, "F9E9", "A2A5"}, {0x256A, "F9EA", "A2A6"}, {0x2561, "F9EB", "A2A7"},
      {0x256D, "A27E", "F9FA"}, {0x256E, "A2A1", "F9FB"}, {0x2570, "A2A2", "F9FC"},
      {0x256F, "A2A3", "F9FD"},
  };
  for (const auto &c : cases) {
    encode("BIG5", utf8(c.u), from_hex(c.written));
    decode("BIG5", from_hex(c.written), utf8(c.u));
    decode("BIG5", from_hex(c.read_only), utf8(c.u));
  }
}

// Every pair of the frame without a character, between ASCII, under each
// policy: the lead and a trail beyond ASCII are one illegal sequence.
TEST(Big5Text, EveryPairWithoutACharacterIsOneIllegalSequence) {
  size_t unmapped = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!is_trail(trail) || big5_index[big5_pointer(lead, trail)] != 0) continue;
      ++unmapped;
      char escaped[16];
      snprintf(escaped, sizeof escaped, "IL--%02XIL--%02X", lead, trail);
      const std::string in = "a" + pair_bytes(lead << 8 | trail) + "b";
      decode("BIG5", in, "a?b", GENERIC_STR_REPLACE_ILLEGAL);
      decode("BIG5", in, "ab", GENERIC_DISCARD_ILLEGAL);
      decode("BIG5", in, std::string("a") + escaped + "b", GENERIC_HEX_ILLEGAL);
      const Converted refused = whole("BIG5", "UTF-8", in);
      EXPECT_EQ(refused.err, EILSEQ);
      EXPECT_EQ(refused.consumed, 1u);
      EXPECT_EQ(refused.out, "a");
    }
  EXPECT_EQ(unmapped, 62u);
}

// How reading recovers from the other illegal input, under each policy:
// 0x80 and 0xFF alone, a lead before ASCII alone and the ASCII byte read
// again, a lead before a byte beyond ASCII that is no trail, or before a
// lead it makes no pair with, together with it.
TEST(Big5Text, RecoveryFromIllegalInput) {
  const test::DecodeCase cases[] = {
      {"80 41 FF 42", GENERIC_STR_REPLACE_ILLEGAL, "?A?B"},
      {"80 41 FF 42", GENERIC_HEX_ILLEGAL, "IL--80AIL--FFB"},
      {"A4 0A A4 40", GENERIC_STR_REPLACE_ILLEGAL, "?\n\xE4\xB8\x80"},
      {"A4 22 41", GENERIC_DISCARD_ILLEGAL, "\"A"},
      // A backslash, as every byte of 40..7E, is a trail.
      {"A4 5C 5C", GENERIC_DISCARD_ILLEGAL, "\xE4\xB9\x88\\"},
      {"A4 3F A4 7F", GENERIC_HEX_ILLEGAL, "IL--A4?IL--A4\x7F"},
      {"A4 80 41", GENERIC_STR_REPLACE_ILLEGAL, "?A"},
      {"A4 A0 41", GENERIC_HEX_ILLEGAL, "IL--A4IL--A0A"},
      {"A4 FF 41", GENERIC_DISCARD_ILLEGAL, "A"},
      {"81 81 A4 40", GENERIC_STR_REPLACE_ILLEGAL, "?\xE4\xB8\x80"},
      {"A3 C0 A4 40", GENERIC_HEX_ILLEGAL, "IL--A3IL--C0\xE4\xB8\x80"},
  };
  test::decode_each("BIG5", cases);
  // A lead at the end of the input is incomplete, under any policy: the
  // call stops before it.
  for (const char *unicode : {"UTF-8", "UCS-4LE"}) {
    const Converted cut =
        whole("BIG5", unicode, from_hex("41 A4 40 A4"), GENERIC_STR_REPLACE_ILLEGAL);
    EXPECT_EQ(cut.err, EINVAL) << unicode;
    EXPECT_EQ(cut.consumed, 3u) << unicode;
    EXPECT_EQ(test::hex(cut.out),
              test::hex(test::ascii_form(unicode, "A") +
                        (std::string(unicode) == "UTF-8" ? utf8(0x4E00) : ucs4le(utf8(0x4E00)))))
        << unicode;
    const Converted lone = whole("BIG5", unicode, from_hex("A4"));
    EXPECT_EQ(lone.err, EINVAL) << unicode;
    EXPECT_EQ(lone.consumed, 0u) << unicode;
    EXPECT_EQ(lone.out, "") << unicode;
    // Without a policy, the first illegal byte stops the conversion there.
    const Converted stopped = whole("BIG5", unicode, from_hex("41 A4 0A"));
    EXPECT_EQ(stopped.err, EILSEQ) << unicode;
    EXPECT_EQ(stopped.consumed, 1u) << unicode;
  }
}

// What Big5 cannot write, under each policy: U+00C0, U+0080 and an emoji
// have no form.
TEST(Big5Text, WhatBig5CannotWriteUnderEachPolicy) {
  const std::string text = "a" + utf8(0xC0) + "b" + utf8(0x1F600) + "c" + utf8(0x80);
  const struct {
    int flags;
    std::string big5;
  } cases[] = {
      {0, "a?b?c?"},
      {GENERIC_DISCARD_NON_ID, "abc"},
  };
  for (const auto &c : cases) {
    encode("BIG5", text, c.big5, c.flags);
    EXPECT_EQ(whole("UTF-8", "BIG5", text, c.flags).result, 3u);
    EXPECT_EQ(whole("UCS-4LE", "BIG5", ucs4le(text), c.flags).result, 3u);
  }
  // Escapes of what has no form turn back into the original text.
  const Converted escaped = whole("UTF-8", "BIG5", text, GENERIC_HEX_NON_ID);
  EXPECT_EQ(escaped.out, "aNI--C3NI--80bNI--F0NI--9FNI--98NI--80cNI--C2NI--80");
  EXPECT_EQ(whole("BIG5", "UTF-8", escaped.out, GENERIC_RESTORE_NON_ID).out, text);
}
