// The UTF-8 modules loaded as a host framework loads them, all four
// modules in one process: the whole repertoire there and back, and the
// UTF-8 and UCS-4LE modules agreeing on real text.
#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "encoding_driver.h"
#include "encodings/gb2312_tables.h"
#include "host/iconv_host.h"
#include "host_support.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the modules are built into"
#endif

using test::hex;

namespace {

using Converted = test::HostConverted;

Converted run(const char *from, const char *to, const std::string &in, int flags = 0) {
  return test::convert_through_host(TEST_MODULE_DIR, from, to, flags, in);
}

std::string sample() {
  std::ifstream f(TEST_SAMPLES_DIR "/tang300-excerpt.txt");
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

}  // namespace

TEST(Utf8RoundTrip, EveryCharacterThereAndBack) {
  std::string ucs4, gb;
  for (const gb2312_table_entry &e : unicode_gb2312_tab) {
    ucs4 += test::ucs4le({e.ucs4});
    gb += (char)((e.gb_code >> 8) | 0x80);
    gb += (char)((e.gb_code & 0xFF) | 0x80);
  }
  for (uint32_t c = 1; c < 0x80; ++c) {
    ucs4 += test::ucs4le({c});
    gb += (char)c;
  }
  const Converted utf8 = run("GB2312", "UTF-8", gb);
  ASSERT_EQ(utf8.result, 0u);
  // The same characters as the UCS-4LE module gives them.
  const Converted via_ucs4 = run("GB2312", "UCS-4LE", gb);
  ASSERT_TRUE(via_ucs4.out == ucs4);
  const Converted back = run("UTF-8", "GB2312", utf8.out);
  EXPECT_EQ(back.result, 0u);
  EXPECT_EQ(back.err, 0);
  EXPECT_TRUE(back.out == gb) << "the round trip changed the repertoire";
}

TEST(Utf8RoundTrip, BothSourceModulesAgreeOnRealText) {
  const std::string text = sample();
  const Converted from_utf8 = run("UTF-8", "GB2312", text);
  const Converted from_ucs4 = run("UCS-4LE", "GB2312", test::ucs4le(text));
  EXPECT_EQ(from_utf8.result, 5u);  // the titles' U+30FB and one rare character
  EXPECT_EQ(from_utf8.result, from_ucs4.result);
  EXPECT_TRUE(from_utf8.out == from_ucs4.out);
  // Read back, and converted again, nothing changes any more.
  const Converted back = run("GB2312", "UTF-8", from_utf8.out);
  ASSERT_EQ(back.result, 0u);
  EXPECT_TRUE(run("UTF-8", "GB2312", back.out).out == from_utf8.out);
  // Escapes of what has no form turn back into the original UTF-8.
  const Converted escaped = run("UTF-8", "GB2312", text, GENERIC_HEX_NON_ID);
  const Converted restored = run("GB2312", "UTF-8", escaped.out, GENERIC_RESTORE_NON_ID);
  EXPECT_TRUE(restored.out == text);
}

// The four GB2312 modules through the driver every encoding's tests share:
// each text from and to UTF-8 and UCS-4LE, whole, in pieces and through
// small rooms.
TEST(Utf8RoundTrip, Gb2312ThroughTheSharedDriver) {
  test::encode("GB2312",
               "A\xE5\x95\x8A"
               "B\xE4\xB8\xAD",
               "A\xB0\xA1"
               "B\xD6\xD0");
  test::decode("GB2312",
               "A\xB0\xA1"
               "B\xD6\xD0",
               "A\xE5\x95\x8A"
               "B\xE4\xB8\xAD");
  // Without a form: '?' by default, nothing when discarded.
  test::encode("GB2312", "a\xE9\x95\x95z", "a?z");
  test::encode("GB2312", "a\xE9\x95\x95z", "az", GENERIC_DISCARD_NON_ID);
  // A pair that is no character, replaced and discarded.
  test::decode("GB2312", "a\xA1\x41z", "a?Az", GENERIC_STR_REPLACE_ILLEGAL);
  test::decode("GB2312",
               "a\xFF"
               "z",
               "az", GENERIC_DISCARD_ILLEGAL);
}
