// The reverse module GB2312%UCS-4LE, loaded as a host framework loads it,
// and the round trip through both modules.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <sstream>

#include "encodings/gb2312_tables.h"
#include "host/iconv_host.h"
#include "host_support.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the modules are built into"
#endif

using test::bytes;
using test::hex;
using test::ucs4le;

namespace {

using Converted = test::HostConverted;

Converted run(const char *from, const char *to, int flags, const std::string &in) {
  return test::convert_through_host(TEST_MODULE_DIR, from, to, flags, in);
}

Converted to_ucs4(const std::string &gb, int flags = 0) {
  return run("GB2312", "UCS-4LE", flags, gb);
}

}  // namespace

TEST(ReverseModule, EveryCharacterRoundTrips) {
  std::string all;
  for (const gb2312_table_entry &e : unicode_gb2312_tab) all += ucs4le({e.ucs4});
  const Converted gb = run("UCS-4LE", "GB2312", 0, all);
  ASSERT_EQ(gb.result, 0u);
  ASSERT_EQ(gb.out.size(), 2u * UNICODE_GB2312_TAB_LEN);
  const Converted back = to_ucs4(gb.out);
  EXPECT_EQ(back.result, 0u);
  EXPECT_EQ(back.err, 0);
  EXPECT_TRUE(back.out == all) << "the round trip changed the repertoire";
  // ASCII too, NUL included.
  std::string ascii;
  for (uint32_t c = 0; c < 0x80; ++c) ascii += ucs4le({c});
  EXPECT_EQ(to_ucs4(run("UCS-4LE", "GB2312", 0, ascii).out).out, ascii);
}

TEST(ReverseModule, RealTextRoundTrips) {
  std::ifstream f(TEST_SAMPLES_DIR "/tang300-excerpt.txt");
  std::stringstream text;
  text << f.rdbuf();
  // U+30FB has no GB2312 form here, so the round trip is shown on the text
  // as it comes back from GB2312: converting that again changes nothing.
  const std::string in = ucs4le(text.str());
  const Converted gb = run("UCS-4LE", "GB2312", 0, in);
  ASSERT_EQ(gb.result, 5u);  // the titles' U+30FB and one rare character
  const Converted back = to_ucs4(gb.out);
  ASSERT_EQ(back.result, 0u);
  const Converted again = run("UCS-4LE", "GB2312", 0, back.out);
  EXPECT_EQ(again.result, 0u);
  EXPECT_TRUE(again.out == gb.out);
  EXPECT_EQ(back.out.size(), in.size());
}

// Every pair of bytes, as the reader and the positional table classify it:
// a character, an unassigned pair (illegal, both bytes), a bad trail byte
// (illegal, both bytes), a bad first byte (illegal, one byte), or a lead
// byte at the end of the input (incomplete).
TEST(ReverseModule, EveryBytePairIsClassified) {
  iconv_t host = iconv_open("UCS-4LE", "GB2312");
  int assigned = 0, disagreements = 0;
  for (int b1 = 0; b1 < 256; ++b1)
    for (int b2 = 0; b2 < 256; ++b2) {
      const std::string in = bytes({b1, b2});
      const Converted plain = to_ucs4(in);
      const Converted dropped = to_ucs4(in, GENERIC_DISCARD_ILLEGAL);
      const bool lead = b1 >= 0xA1 && b1 <= 0xF7, trail = b2 >= 0xA1 && b2 <= 0xFE;
      const std::string where = hex(in);
      if (b1 < 0x80) {
        ASSERT_EQ(plain.out.substr(0, 4), ucs4le({(uint32_t)b1})) << where;
        if (b2 < 0x80) {
          ASSERT_EQ(plain.out, ucs4le({(uint32_t)b1, (uint32_t)b2})) << where;
        } else if (b2 >= 0xA1 && b2 <= 0xF7) {
          ASSERT_EQ(plain.err, EINVAL) << where;
          ASSERT_EQ(plain.consumed, 1u) << where;
        } else {
          ASSERT_EQ(plain.err, EILSEQ) << where;
          ASSERT_EQ(plain.consumed, 1u) << where;
          ASSERT_EQ(dropped.out, ucs4le({(uint32_t)b1})) << where;
        }
      } else if (lead && trail) {
        const uint32_t u = gb2312_unicode_tab[(b1 - 0xA1) * 94 + (b2 - 0xA1)].ucs4;
        if (u != 0) {
          ++assigned;
          ASSERT_EQ(plain.result, 0u) << where;
          ASSERT_EQ(plain.out, ucs4le({u})) << where;
          // The host's decoder agrees but for the mappings chosen otherwise.
          char out[8];
          char *ip = const_cast<char *>(in.data()), *op = out;
          size_t il = 2, ol = sizeof out;
          iconv(host, nullptr, nullptr, nullptr, nullptr);
          const bool host_has = iconv(host, &ip, &il, &op, &ol) != (size_t)-1;
          if (!host_has || std::string(out, 4) != ucs4le({u})) ++disagreements;
        } else {
          ASSERT_EQ(plain.err, EILSEQ) << where;
          ASSERT_EQ(plain.consumed, 0u) << where;
          ASSERT_EQ(dropped.result, 0u) << where;
          ASSERT_EQ(dropped.out, "") << where;
        }
      } else if (lead && b2 < 0x80) {
        // A stray lead never takes the ASCII character after it along.
        ASSERT_EQ(plain.err, EILSEQ) << where;
        ASSERT_EQ(plain.consumed, 0u) << where;
        ASSERT_EQ(dropped.out, ucs4le({(uint32_t)b2})) << where;
        ASSERT_EQ(dropped.consumed, 2u) << where;
        ASSERT_EQ(to_ucs4(in, GENERIC_STR_REPLACE_ILLEGAL).out, ucs4le({'?', (uint32_t)b2}))
            << where;
      } else if (lead) {
        ASSERT_EQ(plain.err, EILSEQ) << where;
        ASSERT_EQ(plain.consumed, 0u) << where;
        ASSERT_EQ(dropped.out, "") << where;  // the bad trail goes with the lead
      } else {
        ASSERT_EQ(plain.err, EILSEQ) << where;
        ASSERT_EQ(plain.consumed, 0u) << where;
        // One byte is dropped; the second is read on its own.
        const Converted second = to_ucs4(bytes({b2}), GENERIC_DISCARD_ILLEGAL);
        ASSERT_EQ(dropped.out, second.out) << where;
        ASSERT_EQ(dropped.consumed, 1 + second.consumed) << where;
      }
    }
  iconv_close(host);
  EXPECT_EQ(assigned, UNICODE_GB2312_TAB_LEN);
  EXPECT_EQ(disagreements, 7);  // 0xA1A4, 0xA1AA and 0xD7FA..0xD7FE
}

TEST(ReverseModule, PoliciesEscapesAndOneShot) {
  // An unassigned pair escaped, byte by byte.
  EXPECT_EQ(to_ucs4(bytes({0x41, 0xAA, 0xA1, 0x42}), GENERIC_HEX_ILLEGAL).out,
            ucs4le("AIL--AAIL--A1B"));
  EXPECT_EQ(to_ucs4(bytes({0xB0, 0x41}), GENERIC_STR_REPLACE_ILLEGAL).out, ucs4le("?A"));
  EXPECT_EQ(to_ucs4(bytes({0xB0, 0x80}), GENERIC_STR_REPLACE_ILLEGAL).out, ucs4le("?"));
  EXPECT_EQ(to_ucs4(bytes({'a', 'b', 0xB0, '\n', 'c', 'd'}), GENERIC_HEX_ILLEGAL).out,
            ucs4le("abIL--B0\ncd"));
  // An escape in GB2312 text is restored as the byte it stands for,
  // written as it is into the UCS-4LE output.
  EXPECT_EQ(hex(to_ucs4("xNI--41", GENERIC_RESTORE_NON_ID).out), hex(ucs4le("x") + "\x41"));
  // The one-shot call: a lead byte at the end is replaced with flag 2.
  icv_module m;
  ASSERT_EQ(icv_module_load(&m, TEST_MODULE_DIR, "GB2312", "UCS-4LE"), 0);
  std::string in = bytes({0xB0, 0xA1, 0xB0});
  std::string out(64, '\0');
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(m.iconvstr(in.data(), &il, out.data(), &ol, GENERIC_STR_REPLACE_ILLEGAL), 0u);
  EXPECT_EQ(out.substr(0, out.size() - ol), ucs4le({0x554A, 0x3F}));
  il = in.size();
  ol = out.size();
  errno = 0;
  EXPECT_EQ(m.iconvstr(in.data(), &il, out.data(), &ol, 0), (size_t)-1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(il, 1u);
  icv_module_unload(&m);
  // Control requests act on its handles as on the forward module's.
  icv_host *h = icv_host_open(TEST_MODULE_DIR, "UCS-4LE", "GB2312", GENERIC_HEX_ILLEGAL);
  ASSERT_NE(h, nullptr);
  int v = 1;
  EXPECT_EQ(icv_host_ctl(h, ICVCTL_SET_DISCARD, &v), 0);
  EXPECT_EQ(icv_host_ctl(h, ICVCTL_GET_FLAGS, &v), 0);
  EXPECT_EQ(v, GENERIC_HEX_ILLEGAL | GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID);
  std::string bad = bytes({0x41, 0xF8, 0x42});
  char *ip = bad.data(), *op = out.data();
  il = bad.size();
  ol = out.size();
  EXPECT_EQ(icv_host_iconv(h, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(out.substr(0, out.size() - ol), ucs4le("AB"));
  icv_host_close(h);
}
