// The GB 18030 and GBK descriptors and their shared tables.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding_driver.h"
#include "encodings/GB18030.h"
#include "encodings/GBK.h"
#include "encodings/encoding_common.h"
#include "encodings/gb18030_tables.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernels.h"
#include "test_support.h"

using test::from_hex;
using test::hex;
using test::trace;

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
      ASSERT_FALSE(seen_two[(size_t)(out[0] | out[1] << 8)]) << std::hex << u;
      seen_two[(size_t)(out[0] | out[1] << 8)] = true;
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

// Every four-byte code reads as a character exactly where the standard
// assigns one (pointers 0..39419 and 189000..1237575), and that character
// is written as the same four bytes; GBK reads none of them.
TEST(Gb18030Descriptor, EveryFourByteCodeReadsWhereTheStandardAssignsOne) {
  size_t legal = 0;
  for (uint32_t p = 0; p < 126u * 12600u; ++p) {
    const unsigned char in[4] = {
        (unsigned char)(0x81 + p / 12600), (unsigned char)(0x30 + p / 1260 % 10),
        (unsigned char)(0x81 + p / 10 % 126), (unsigned char)(0x30 + p % 10)};
    generic_iconv_state st{};
    uint32_t inc = GENERIC_INC_NONE;
    const int32_t n = gb18030_desc.read_char(&st, in, 4, &inc);
    const bool assigned = p < 39420 || (p >= 189000 && p <= 1237575);
    ASSERT_EQ(n, 4) << p;
    ASSERT_EQ(st._errno, assigned ? 0 : EILSEQ) << p;
    if (!assigned) continue;
    ++legal;
    uint32_t u = 0;
    size_t len = 0;
    ASSERT_EQ(gb18030_desc.inc_to_ucs4(&u, &len, inc), 4) << p;
    uint32_t back = 0;
    ASSERT_EQ(gb18030_desc.ucs4_to_inc(&back, &u, 4), 4) << p;
    ASSERT_EQ(back, inc) << p;
    if (p >= 189000) {
      ASSERT_EQ(u, 0x10000 + p - 189000) << p;
    }
  }
  EXPECT_EQ(legal, 39420u + 0x100000u);
}

// The lookups of BMP four-byte codes give what the search of the runs
// gives, for every pointer of the BMP and every code point of the BMP (and
// leave to the search no more than the few that break the order), and the
// bytes of a pointer read back as that pointer.
TEST(Gb18030Descriptor, FourByteLookupsEqualTheSearchOfTheRuns) {
  for (uint32_t p = 0; p < GB18030_BMP_FOUR_BYTE_POINTERS; ++p) {
    ASSERT_EQ(gb18030_pointer_to_ucs4(p), gb18030_bmp_pointer_to_ucs4_by_search(p)) << p;
    const uint32_t bytes = gb18030_pointer_bytes(p);
    const unsigned char mb[4] = {(unsigned char)bytes, (unsigned char)(bytes >> 8),
                                 (unsigned char)(bytes >> 16), (unsigned char)(bytes >> 24)};
    ASSERT_EQ(gb18030_four_byte_pointer(mb), p);
  }
  int by_search = 0;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    ASSERT_EQ(gb18030_ucs4_to_pointer(u), gb18030_ucs4_to_pointer_by_search(u)) << std::hex << u;
    const uint32_t by_rank = gb18030_bmp_pointer_by_rank(u);
    if (by_rank != GENERIC_INC_NONE)
      ASSERT_EQ(by_rank, gb18030_ucs4_to_pointer_by_search(u)) << std::hex << u;
    else
      by_search += gb18030_ucs4_to_pointer_by_search(u) != GENERIC_INC_NONE;
  }
  EXPECT_EQ(by_search, 86);
  EXPECT_EQ(gb18030_ucs4_to_pointer(0xE7C7), 7457u);             // moved by the 2005 edition
  EXPECT_EQ(gb18030_ucs4_to_pointer(0x1E3F), GENERIC_INC_NONE);  // two bytes, A8BC
  EXPECT_EQ(gb18030_ucs4_to_pointer(0x10000), GB18030_SUPPLEMENTARY_POINTER);
  EXPECT_EQ(gb18030_ucs4_to_pointer(0x10FFFF), 1237575u);
  EXPECT_EQ(gb18030_ucs4_to_pointer(0x110000), GENERIC_INC_NONE);
  EXPECT_EQ(gb18030_pointer_to_ucs4(1237575), 0x10FFFFu);
  EXPECT_EQ(gb18030_pointer_to_ucs4(1237576), GENERIC_INC_NONE);
  EXPECT_EQ(gb18030_pointer_to_ucs4(GB18030_BMP_FOUR_BYTE_POINTERS), GENERIC_INC_NONE);
  EXPECT_EQ(gb18030_pointer_to_ucs4(GB18030_SUPPLEMENTARY_POINTER - 1), GENERIC_INC_NONE);
}

// The direct table of BMP pointers that the kernels read gives what the
// search of the runs gives, but for U+FEFF, U+FFFE and U+FFFF, which it
// leaves to the readers and writers (0), and 0 after the last pointer;
// and the fast paths' code point of every four-byte code is the reader's
// where it has one the fast paths give, else none.
TEST(Gb18030Descriptor, FourByteCodePointsOfTheFastPaths) {
  int left_alone = 0;
  for (uint32_t p = 0; p < GB18030_BMP_FOUR_BYTE_POINTERS; ++p) {
    const uint32_t u = gb18030_bmp_pointer_to_ucs4_by_search(p);
    const bool special = u == 0xFEFF || u == 0xFFFE || u == 0xFFFF;
    left_alone += special;
    ASSERT_EQ(gb18030_four_byte_code_points.ucs4[p], special ? 0u : u) << p;
  }
  EXPECT_EQ(left_alone, 3);
  EXPECT_EQ(gb18030_four_byte_code_points.ucs4[GB18030_BMP_FOUR_BYTE_POINTERS], 0u);
  EXPECT_EQ(gb18030_double_byte.four_byte, &gb18030_four_byte_forms);
  EXPECT_EQ(gbk_double_byte.four_byte, nullptr);
  for (uint32_t p = 0; p < 126u * 12600u; ++p) {
    const unsigned char in[4] = {
        (unsigned char)(0x81 + p / 12600), (unsigned char)(0x30 + p / 1260 % 10),
        (unsigned char)(0x81 + p / 10 % 126), (unsigned char)(0x30 + p % 10)};
    const uint32_t u = gb18030_pointer_to_ucs4(p);
    const bool fast = u != GENERIC_INC_NONE && u != 0xFEFF && u != 0xFFFE && u != 0xFFFF;
    ASSERT_EQ(gb18030_encoding::four_byte_code_point(in), fast ? u : GENERIC_INC_NONE) << p;
  }
  const unsigned char broken[][4] = {{0x80, 0x30, 0x81, 0x30}, {0xFF, 0x30, 0x81, 0x30},
                                     {0x81, 0x30, 0x80, 0x30}, {0x81, 0x2F, 0x81, 0x30},
                                     {0x81, 0x30, 0x81, 0x3A}, {0x81, 0x40, 0x81, 0x30}};
  for (const auto &b : broken)
    EXPECT_EQ(gb18030_encoding::four_byte_code_point(b), GENERIC_INC_NONE);
}

// The kernels' table of whole forms is what the descriptor writes for
// every code point of the BMP, but 0 for NUL and for what the readers
// decide (the surrogates, U+FEFF, U+FFFE, U+FFFF); and the kernels'
// arithmetic of the supplementary code points is the descriptor's.
TEST(Gb18030Descriptor, WholeFormsOfTheKernelsAreTheWritersForms) {
  static constexpr gb18030_whole_forms_table whole = gb18030_encoding::whole_forms();
  size_t four = 0;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const uint32_t f = (uint32_t)whole.half[2 * u] | (uint32_t)whole.half[2 * u + 1] << 16;
    if (u == 0 || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF || u >= 0xFFFE) {
      ASSERT_EQ(f, 0u) << std::hex << u;
      continue;
    }
    const size_t n = f < 0x100 ? 1 : f < 0x10000 ? 2 : 4;
    four += n == 4;
    ASSERT_EQ(hex(std::string((const char *)&f, n)), encode(gb18030_desc, u)) << std::hex << u;
  }
  EXPECT_EQ(four, GB18030_BMP_FOUR_BYTE_POINTERS - 3);  // without U+FEFF, U+FFFE and U+FFFF
  static_assert(kFourByteSupplementaryPointer == GB18030_SUPPLEMENTARY_POINTER);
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
