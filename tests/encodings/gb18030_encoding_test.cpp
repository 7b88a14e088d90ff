// The GB 18030 and GBK descriptors and their shared tables.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/GB18030.h"
#include "encodings/GBK.h"
#include "encodings/encoding_common.h"
#include "encodings/gb18030_tables.h"
#include "iconv_engine/encodings.h"
#include "test_support.h"

using test::hex;

namespace {

// The bytes a descriptor writes for a code point, or "none".
std::string encode(const encoding_desc &d, uint32_t ucs4) {
  uint32_t inc = 0;
  if (d.ucs4_to_inc(&inc, &ucs4, 4) != 4) return "none";
  generic_iconv_state st{};
  unsigned char out[4];
  const int32_t n = d.output_char(&st, inc, out, sizeof out);
  if (n <= 0) return "write failed";
  return hex(std::string((char *)out, (size_t)n));
}

// What a descriptor's reader makes of a whole input, one read at a time:
// "U+XXXX" for a character (through inc_to_ucs4), "!bytes" for an illegal
// sequence (the reader's length), "~bytes" for an incomplete end (EINVAL),
// "?bytes" for a character without a Unicode form.
std::string trace(const encoding_desc &d, const std::string &in) {
  std::string out;
  size_t at = 0;
  while (at < in.size()) {
    generic_iconv_state st{};
    uint32_t inc = GENERIC_INC_NONE;
    const unsigned char *p = (const unsigned char *)in.data() + at;
    const int32_t n = d.read_char(&st, p, in.size() - at, &inc);
    if (!out.empty()) out += ' ';
    if (n == 0 && st._errno == EINVAL) {
      out += "~" + hex(in.substr(at));
      break;
    }
    if (n <= 0 || (st._errno != 0 && st._errno != EILSEQ)) {
      out += "bad result " + std::to_string(n) + " errno " + std::to_string(st._errno);
      break;
    }
    if (st._errno == EILSEQ) {
      out += "!" + hex(in.substr(at, (size_t)n));
    } else {
      uint32_t u = 0;
      size_t len = 0;
      char buf[16];
      if (d.inc_to_ucs4(&u, &len, inc) == 4 && len == 4) {
        snprintf(buf, sizeof buf, "U+%04X", u);
        out += buf;
      } else {
        out += "?" + hex(in.substr(at, (size_t)n));
      }
    }
    at += (size_t)n;
  }
  return out;
}

std::string from_hex(const char *h) {
  std::string s;
  for (const char *p = h; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    s.push_back((char)std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return s;
}

}  // namespace

// Every Unicode scalar value has exactly one GB 18030 form, which reads
// back as that value; the forms are distinct, and no other value has one.
TEST(Gb18030Descriptor, EveryScalarValueRoundTripsOneToOne) {
  std::vector<uint32_t> seen_inc;
  size_t by_length[5] = {0, 0, 0, 0, 0};
  std::vector<bool> seen_four(1237576, false);
  std::vector<bool> seen_two(0x10000, false);
  for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    uint32_t inc = 0;
    ASSERT_EQ(gb18030_desc.ucs4_to_inc(&inc, &u, 4), 4) << std::hex << u;
    generic_iconv_state st{};
    unsigned char out[4];
    const int32_t n = gb18030_desc.output_char(&st, inc, out, sizeof out);
    ASSERT_TRUE(n == 1 || n == 2 || n == 4) << std::hex << u;
    ++by_length[n];
    if (n == 2) {
      ASSERT_FALSE(seen_two[out[0] | out[1] << 8]) << std::hex << u;
      seen_two[out[0] | out[1] << 8] = true;
    } else if (n == 4) {
      const uint32_t p = gb18030_four_byte_pointer(out);
      ASSERT_LT(p, seen_four.size()) << std::hex << u;
      ASSERT_FALSE(seen_four[p]) << std::hex << u;
      seen_four[p] = true;
    }
    uint32_t back_inc = GENERIC_INC_NONE;
    ASSERT_EQ(gb18030_desc.read_char(&st, out, (size_t)n, &back_inc), n) << std::hex << u;
    ASSERT_EQ(st._errno, 0) << std::hex << u;
    ASSERT_EQ(back_inc, inc) << std::hex << u;
    uint32_t back = 0;
    size_t len = 0;
    ASSERT_EQ(gb18030_desc.inc_to_ucs4(&back, &len, inc), 4) << std::hex << u;
    ASSERT_EQ(back, u);
    ASSERT_EQ(len, 4u);
  }
  EXPECT_EQ(by_length[1], 128u);
  EXPECT_EQ(by_length[2], 23940u);
  EXPECT_EQ(by_length[4], 39420u + 0x100000u);
  EXPECT_EQ(by_length[1] + by_length[2] + by_length[4], 1112064u);
  for (uint32_t u :
       {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_EQ(encode(gb18030_desc, u), "none") << std::hex << u;
}

// Every byte pair after a lead 0x81..0xFE reads as the generated index
// says (by the pointer of the WHATWG index), in both encodings, and both
// direct tables agree with it.
TEST(Gb18030Descriptor, EveryTwoByteCodeReadsAsTheIndexSays) {
  int mapped = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      const bool code = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE);
      const unsigned pointer = (lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41);
      const uint16_t expected = code ? gb18030_two_byte_index[pointer] : (uint16_t)0;
      const uint16_t raw = (uint16_t)(lead | trail << 8);
      EXPECT_EQ(gb18030_pair_index.ucs4[raw], expected) << std::hex << raw;
      if (!code) continue;
      ++mapped;
      ASSERT_GE(expected, 0x80);
      EXPECT_EQ(gb18030_bmp_index.form[expected], raw) << std::hex << raw;
      char buf[8];
      snprintf(buf, sizeof buf, "U+%04X", expected);
      const std::string in{(char)lead, (char)trail};
      EXPECT_EQ(trace(gb18030_desc, in), buf) << hex(in);
      EXPECT_EQ(trace(gbk_desc, in), buf) << hex(in);
    }
  }
  EXPECT_EQ(mapped, GB18030_TWO_BYTE_COUNT);
  int forms = 0;
  for (uint32_t u = 0; u < 0x10000; ++u)
    if (gb18030_bmp_index.form[u] != 0) {
      ++forms;
      EXPECT_EQ(gb18030_pair_index.ucs4[gb18030_bmp_index.form[u]], u) << std::hex << u;
      EXPECT_TRUE(gb18030_bmp_index.form[u] & 0x80) << std::hex << u;
    }
  EXPECT_EQ(forms, GB18030_TWO_BYTE_COUNT);
  // Nothing else decodes through the pair table: not ASCII, not 0x80.
  for (unsigned lo = 0; lo <= 0x80; ++lo)
    for (unsigned hi = 0; hi <= 0xFF; ++hi) EXPECT_EQ(gb18030_pair_index.ucs4[lo | hi << 8], 0);
  for (unsigned hi = 0; hi <= 0xFF; ++hi) EXPECT_EQ(gb18030_pair_index.ucs4[0xFF | hi << 8], 0);
}

// The places where GB 18030-2022 differs from earlier editions or from a
// customary mapping, and the ends of each area.
TEST(Gb18030Descriptor, MappingsThatTellTheEdition) {
  const struct {
    uint32_t ucs4;
    const char *gb18030;
    const char *gbk;
  } cases[] = {
      {0x00, "00", "00"},
      {0x7F, "7F", "7F"},
      {0x80, "81 30 81 30", "none"},
      {0xA5, "81 30 84 36", "none"},
      {0x20AC, "A2 E3", "80"},  // GBK: CP936's single byte
      {0x3000, "A1 A1", "A1 A1"},
      {0xB7, "A1 A4", "A1 A4"},
      {0x2014, "A1 AA", "A1 AA"},
      {0x4E02, "81 40", "81 40"},
      {0x4E83, "81 7A", "81 7A"},  // a trail byte below 0x80
      {0x4E90, "81 80", "81 80"},
      // The 2005 swap, kept in 2022.
      {0x1E3F, "A8 BC", "A8 BC"},
      {0xE7C7, "81 35 F4 37", "none"},
      // A3A0 stays private use (WHATWG reads it as U+3000).
      {0xE5E5, "A3 A0", "A3 A0"},
      // The 2022 swap: the standard characters take the two-byte codes...
      {0xFE10, "A6 D9", "A6 D9"},
      {0xFE11, "A6 DB", "A6 DB"},
      {0xFE12, "A6 DA", "A6 DA"},
      {0xFE19, "A6 F3", "A6 F3"},
      {0x9FB4, "FE 59", "FE 59"},
      {0x9FBB, "FE A0", "FE A0"},
      // ... and the private-use code points the former four-byte codes.
      {0xE78D, "84 31 82 36", "none"},
      {0xE78E, "84 31 82 38", "none"},
      {0xE78F, "84 31 82 37", "none"},
      {0xE796, "84 31 83 35", "none"},
      {0xE81E, "82 35 90 37", "none"},
      {0xE864, "82 35 91 34", "none"},
      // The six FExx codes that stay private use; their ideographs are
      // four-byte, by the formula.
      {0xE816, "FE 51", "FE 51"},
      {0xE855, "FE 91", "FE 91"},
      {0x20087, "95 32 90 31", "none"},
      {0x241FE, "96 35 B6 30", "none"},
      {0xFFFF, "84 31 A4 39", "none"},
      {0xFFE5, "A3 A4", "A3 A4"},
      {0x10000, "90 30 81 30", "none"},
      {0x1F600, "94 39 FC 36", "none"},
      {0x10FFFF, "E3 32 9A 35", "none"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(encode(gb18030_desc, c.ucs4), c.gb18030) << std::hex << c.ucs4;
    EXPECT_EQ(encode(gbk_desc, c.ucs4), c.gbk) << std::hex << c.ucs4;
  }
}

// Illegal input, cut as the WHATWG gb18030 decoder cuts it; GBK has no
// four-byte codes, and reads 0x80 as the euro sign.
TEST(Gb18030Descriptor, IllegalSequencesAndWhereReadingResumes) {
  const struct {
    const char *in;
    const char *gb18030;
    const char *gbk;
  } cases[] = {
      {"61 81 30 41 42 43", "U+0061 !81 U+0030 U+0041 U+0042 U+0043",
       "U+0061 !81 U+0030 U+0041 U+0042 U+0043"},
      {"81 30 81 30", "U+0080", "!81 U+0030 !81 U+0030"},
      {"81 30 81 20", "!81 U+0030 !81 U+0020", "!81 U+0030 !81 U+0020"},
      {"81 30 20", "!81 U+0030 U+0020", "!81 U+0030 U+0020"},
      {"81 30 FF 30", "!81 U+0030 !FF U+0030", "!81 U+0030 !FF U+0030"},
      {"81 30 81 81 30", "!81 U+0030 U+4E96 U+0030", "!81 U+0030 U+4E96 U+0030"},
      {"81 30 81 30 81 30 81", "U+0080 ~81 30 81", "!81 U+0030 !81 U+0030 !81 U+0030 ~81"},
      // The four-byte gaps: well formed, no code point.
      {"84 31 A5 30", "!84 31 A5 30", "!84 U+0031 !A5 U+0030"},
      {"8F 39 FE 39", "!8F 39 FE 39", "!8F U+0039 !FE U+0039"},
      {"E3 32 9A 36", "!E3 32 9A 36", "!E3 U+0032 !9A U+0036"},
      {"FE 39 FE 39", "!FE 39 FE 39", "!FE U+0039 !FE U+0039"},
      {"E3 32 9A 35", "U+10FFFF", "!E3 U+0032 !9A U+0035"},
      // Two-byte codes: an ASCII byte that cannot be the trail is read again.
      {"81 7A", "U+4E83", "U+4E83"},
      {"81 7F 41", "!81 U+007F U+0041", "!81 U+007F U+0041"},
      {"81 0A", "!81 U+000A", "!81 U+000A"},
      {"81 3F", "!81 U+003F", "!81 U+003F"},
      {"81 FF 41", "!81 FF U+0041", "!81 FF U+0041"},
      {"81 81", "U+4E96", "U+4E96"},
      // Single bytes.
      {"80 41", "!80 U+0041", "U+20AC U+0041"},
      {"FF 41", "!FF U+0041", "!FF U+0041"},
      {"A2 E3 80", "U+20AC !80", "U+20AC U+20AC"},
      // The end of the input inside a code whose length is not yet known.
      {"41 81", "U+0041 ~81", "U+0041 ~81"},
      {"81 30", "~81 30", "!81 U+0030"},
      {"81 30 81", "~81 30 81", "!81 U+0030 ~81"},
      {"84 31 A5", "~84 31 A5", "!84 U+0031 ~A5"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(trace(gb18030_desc, from_hex(c.in)), c.gb18030) << c.in;
    EXPECT_EQ(trace(gbk_desc, from_hex(c.in)), c.gbk) << c.in;
  }
}

// The writers write a code whole or not at all.
TEST(Gb18030Descriptor, WritersWriteAllOrNothing) {
  for (const encoding_desc *d : {&gb18030_desc, &gbk_desc}) {
    for (uint32_t inc : {0x41u, 0x80u, 0xB0A1u, 0x81308130u}) {
      unsigned char mb[4];
      const size_t n = (size_t)inc_to_mb(inc, mb);
      for (size_t room = 0; room <= 4; ++room) {
        unsigned char out[5] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
        generic_iconv_state st{};
        const int32_t r = d->output_char(&st, inc, out, room);
        if (room < n) {
          EXPECT_EQ(r, 0);
          EXPECT_EQ(st._errno, E2BIG);
          for (unsigned char b : out) EXPECT_EQ(b, 0x5A);
        } else {
          EXPECT_EQ(r, (int32_t)n);
          EXPECT_EQ(st._errno, 0);
          EXPECT_EQ(memcmp(out, mb, n), 0);
          for (size_t i = n; i < 5; ++i) EXPECT_EQ(out[i], 0x5A);
        }
      }
    }
  }
}

// Codes that no reader gives have no Unicode form, rather than some other
// character's.
TEST(Gb18030Descriptor, CodesThatAreNoCharacterHaveNoUnicodeForm) {
  for (uint32_t inc : {0x81u, 0xFFu, 0x8130u, 0x817Fu, 0x81FFu, 0x80A1u, 0xFF40u, 0x8130FFu,
                       0x8130FF30u, 0x81308141u, 0x8431A530u, 0x8F39FE39u, 0xE3329A36u, 0xFE39FE39u,
                       0xFF308130u, 0x81818181u}) {
    uint32_t u = 0x12345;
    size_t len = 99;
    EXPECT_LE(gb18030_desc.inc_to_ucs4(&u, &len, inc), 0) << std::hex << inc;
    EXPECT_EQ(u, 0x12345u);
    EXPECT_LE(gbk_desc.inc_to_ucs4(&u, &len, inc), 0) << std::hex << inc;
  }
  uint32_t u = 0;
  size_t len = 0;
  EXPECT_EQ(gbk_desc.inc_to_ucs4(&u, &len, 0x80), 4);
  EXPECT_EQ(u, 0x20ACu);
  EXPECT_LE(gbk_desc.inc_to_ucs4(&u, &len, 0x81308130u), 0);
}

TEST(Gb18030Descriptor, SlotsWithoutUseAreEmpty) {
  for (const encoding_desc *d : {&gb18030_desc, &gbk_desc}) {
    EXPECT_EQ(d->init_udata, nullptr);
    EXPECT_EQ(d->save_udata, nullptr);
    EXPECT_EQ(d->restore_udata, nullptr);
    EXPECT_EQ(d->read_wchar, nullptr);
    EXPECT_EQ(d->output_wchar, nullptr);
    EXPECT_EQ(d->output_reset, nullptr);
    EXPECT_EQ(d->hex_to_int(0x61), 10);
    EXPECT_EQ(d->non_id_chars_len, 4u);
    EXPECT_EQ(d->non_id_chars[0], 0x3Fu);
  }
}
