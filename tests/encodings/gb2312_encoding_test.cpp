// The GB2312 descriptor and its tables.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <set>

#include "encodings/GB2312.h"
#include "encodings/encoding_common.h"
#include "encodings/gb2312_tables.h"
#include "test_support.h"

using test::bytes;
using test::hex;

namespace {

// Runs the writing path in its two steps: ucs4_to_gb2312_inc packs the character's bytes into one
// integer, and output_gb2312_char unpacks them. U+554A becomes 0xB0A1 and then "B0 A1"; a code
// point the conversion refuses gives "none".
std::string euc(uint32_t ucs4) {
  uint32_t inc = 0;
  if (ucs4_to_gb2312_inc(&inc, &ucs4, 4) != 4) return "none";
  generic_iconv_state st{};
  unsigned char out[4];
  const int32_t n = output_gb2312_char(&st, inc, out, sizeof out);
  return hex(std::string((char *)out, (size_t)n));
}

}  // namespace

TEST(UnicodeGb2312Table, InvariantsOfTheRepertoire) {
  std::set<uint32_t> codes;
  std::map<int, int> per_row_group;
  for (int i = 0; i < UNICODE_GB2312_TAB_LEN; ++i) {
    const gb2312_table_entry &e = unicode_gb2312_tab[i];
    // Strictly ascending order is what a binary search needs, and it also rules out a code point
    // listed twice.
    if (i > 0) {
      EXPECT_LT(unicode_gb2312_tab[i - 1].ucs4, e.ucs4) << "entry " << i;
    }
    // The positional table has one cell for each code, so a code used twice could not be inverted.
    EXPECT_TRUE(codes.insert(e.gb_code).second) << "code twice: " << e.gb_code;
    const uint32_t row = e.gb_code >> 8, cell = e.gb_code & 0xFF;
    EXPECT_GE(cell, 0x21u);
    EXPECT_LE(cell, 0x7Eu);
    EXPECT_FALSE(row >= 0x2A && row <= 0x2F) << "row " << row;
    // Groups are split by the high byte of the code. 0xD7FA..0xD7FE have row 0x57, so they count
    // in group 2; group 4 collects anything above row 0x77 and must stay empty.
    per_row_group[row <= 0x29 ? 1 : row <= 0x57 ? 2 : row <= 0x77 ? 3 : 4]++;
  }
  EXPECT_EQ(unicode_gb2312_tab[0].ucs4, 0xA4u);
  EXPECT_EQ(unicode_gb2312_tab[0].gb_code, 0x2168u);
  EXPECT_EQ(unicode_gb2312_tab[UNICODE_GB2312_TAB_LEN - 1].ucs4, 0xFFE5u);
  EXPECT_EQ(unicode_gb2312_tab[UNICODE_GB2312_TAB_LEN - 1].gb_code, 0x2324u);
  EXPECT_EQ(per_row_group[1], 682);
  EXPECT_EQ(per_row_group[2], 3760);
  EXPECT_EQ(per_row_group[3], 3008);
  EXPECT_EQ(per_row_group[4], 0);
  // The groups add up to 7450 entries, so the middle of indexes 0..7449 is 3724: this entry is
  // found without narrowing the range.
  EXPECT_EQ(gb2312_table_search(0x6F66), 3724);  // the first probe
}

// Probes both sides of each edge: the end of ASCII, the first and last entries, and the run
// U+E810..U+E814. Values from 0x80000000 up would turn negative in a signed comparison.
TEST(UnicodeGb2312Table, Lookups) {
  const struct {
    uint32_t ucs4;
    const char *euc;
  } cases[] = {
      {0x41, "41"},         {0x00, "00"},         {0x7F, "7F"},      {0x80, "none"},
      {0xA3, "none"},       {0xA4, "A1 E8"},      {0xFFE5, "A3 A4"}, {0xFFE6, "none"},
      {0x4E00, "D2 BB"},    {0x3000, "A1 A1"},    {0x554A, "B0 A1"}, {0x9F44, "F7 FE"},
      {0xB7, "A1 A4"},      {0x2014, "A1 AA"},    {0x30FB, "none"},  {0x2015, "none"},
      {0xE810, "D7 FA"},    {0xE814, "D7 FE"},    {0xE80F, "none"},  {0xE815, "none"},
      {0x20AC, "none"},     {0x2170, "none"},     {0x10000, "none"}, {0x7FFFFFFF, "none"},
      {0x80000000, "none"}, {0xFFFFFFFF, "none"},
  };
  for (const auto &c : cases) EXPECT_EQ(euc(c.ucs4), c.euc) << std::hex << c.ucs4;
}

// Every entry converts to its code and back through the positional table.
TEST(Gb2312UnicodeTable, IsTheExactInverse) {
  // The count and the loop below are both needed: the loop shows that each entry comes back, and
  // the equal count shows that no further cell is filled.
  int filled = 0;
  for (int pos = 0; pos < GB2312_UNICODE_TAB_LEN; ++pos)
    if (gb2312_unicode_tab[pos].ucs4 != 0) ++filled;
  EXPECT_EQ(filled, UNICODE_GB2312_TAB_LEN);
  for (const gb2312_table_entry &e : unicode_gb2312_tab) {
    uint32_t inc = 0;
    ASSERT_EQ(ucs4_to_gb2312_inc(&inc, &e.ucs4, 4), 4);
    // The table holds seven-bit codes; setting the high bit of both bytes gives the EUC form, as
    // 0x2168 becomes 0xA1E8.
    EXPECT_EQ(inc, e.gb_code | 0x8080);
    uint32_t back = 0;
    size_t len = 0;
    ASSERT_EQ(gb2312_inc_to_ucs4(&back, &len, inc), 4);
    EXPECT_EQ(back, e.ucs4);
    EXPECT_EQ(len, 4u);
  }
}

TEST(Gb2312IncToUcs4, OnlyRealEucCnPairsHaveAMapping) {
  const struct {
    uint32_t inc;
    uint32_t ucs4;
  } cases[] = {
      {0x41, 0x41},     {0x00, 0x00},   {0xB0A1, 0x554A}, {0xA1A1, 0x3000},
      {0xF7FE, 0x9F44}, {0xA1A4, 0xB7}, {0xD7FA, 0xE810}, {0xB021, 0},
      {0x3021, 0},      {0xB0A0, 0},    {0xB0FF, 0},      {0xA0A1, 0},  // not EUC-CN pairs
      {0xF8A1, 0},      {0xFEFE, 0},                                    // beyond row 87
      {0xAAA1, 0},      {0xA2A1, 0},    {0xA2E3, 0},                    // unassigned cells
  };
  for (const auto &c : cases) {
    // A value no case expects, so that a refused code can be seen to leave the output untouched.
    uint32_t u = 0xA5A5;
    size_t len = 0;
    const int32_t r = gb2312_inc_to_ucs4(&u, &len, c.inc);
    // A ucs4 of 0 marks a refusal, except for code 0 itself, which is the NUL character and
    // converts to 0.
    if (c.ucs4 == 0 && c.inc != 0) {
      EXPECT_EQ(r, 0) << std::hex << c.inc;
      EXPECT_EQ(u, 0xA5A5u);
    } else {
      EXPECT_EQ(r, 4) << std::hex << c.inc;
      EXPECT_EQ(u, c.ucs4) << std::hex << c.inc;
    }
  }
}

// Neither code is one the reader delivers: 0x80 is a lone byte with its high bit set, and 0xA1A1A1
// has three bytes. The expected texts are regular expressions, hence the escaped asterisk.
TEST(Gb2312IncToUcs4, SingleHighByteAndLongCodesAreBrokenInvariants) {
  uint32_t u;
  size_t len;
  EXPECT_DEATH(gb2312_inc_to_ucs4(&u, &len, 0x80), "len == 1 && \\*mb < MSB");
  EXPECT_DEATH(gb2312_inc_to_ucs4(&u, &len, 0xA1A1A1), "len == 2");
}

// With EILSEQ the returned length is how much to skip: 1 leaves the second byte to be read again,
// 2 drops it with the lead. A lead with nothing after it returns 0 and EINVAL, and inc is written
// only on success.
TEST(Gb2312Reader, ClassifiesLeadAndTrailBytes) {
  const struct {
    std::string in;
    int32_t len;
    int err;
    uint32_t inc;
  } cases[] = {
      {bytes({0x41, 0xB0}), 1, 0, 0x41},
      {bytes({0x00}), 1, 0, 0x00},
      {bytes({0xB0, 0xA1}), 2, 0, 0xB0A1},
      {bytes({0xF7, 0xFE}), 2, 0, 0xF7FE},
      {bytes({0xAA, 0xA1}), 2, 0, 0xAAA1},  // unassigned, still read as a pair
      {bytes({0xB0}), 0, EINVAL, 0},
      {bytes({0xB0, 0x41}), 1, EILSEQ, 0},  // the ASCII byte is read on its own
      {bytes({0xB0, 0x00}), 1, EILSEQ, 0},
      {bytes({0xB0, 0x7F}), 1, EILSEQ, 0},
      {bytes({0xB0, 0x80}), 2, EILSEQ, 0},
      {bytes({0xB0, 0xA0}), 2, EILSEQ, 0},
      {bytes({0xB0, 0xFF}), 2, EILSEQ, 0},
      {bytes({0xF8, 0xA1}), 1, EILSEQ, 0},
      {bytes({0xA0}), 1, EILSEQ, 0},
      {bytes({0x80}), 1, EILSEQ, 0},
      {bytes({0xFF}), 1, EILSEQ, 0},
  };
  for (const auto &c : cases) {
    generic_iconv_state st{};
    uint32_t inc = 0xA5A5;
    EXPECT_EQ(read_gb2312_char(&st, (const unsigned char *)c.in.data(), c.in.size(), &inc), c.len)
        << hex(c.in);
    EXPECT_EQ(st._errno, c.err) << hex(c.in);
    EXPECT_EQ(inc, c.err ? 0xA5A5u : c.inc) << hex(c.in);
  }
}

TEST(Gb2312Writer, WritesAllOrNothing) {
  generic_iconv_state st{};
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(output_gb2312_char(&st, 0xB0A1, out, 1), 0);
  EXPECT_EQ(st._errno, E2BIG);
  EXPECT_EQ(out[0], 0xEE);
  // The failed write left E2BIG in the state, so it is cleared before the state is used again.
  st._errno = 0;
  EXPECT_EQ(output_gb2312_char(&st, 0xB0A1, out, 2), 2);
  EXPECT_EQ(hex(std::string((char *)out, 2)), "B0 A1");
  // Code 0 still takes one byte; it must not be unpacked as an empty sequence.
  EXPECT_EQ(output_gb2312_char(&st, 0, out, 1), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(output_gb2312_char(&st, 0x123456, out, 4), 3);  // unpacked, not checked
  EXPECT_EQ(hex(std::string((char *)out, 3)), "12 34 56");
}

// The host C library's GB2312 converter is an independent peer: every code
// point of the Basic Multilingual Plane converts the same way, except where
// this table follows GB 18030 by design.
TEST(UnicodeGb2312Table, AgreesWithTheHostConverterOverTheBmp) {
  iconv_t cd = iconv_open("GB2312", "UCS-4LE");
  if (cd == (iconv_t)-1) GTEST_SKIP() << "the host has no GB2312 converter";
  // U+00B7 and U+2014 hold the codes 0xA1A4 and 0xA1AA here, and U+30FB and U+2015 have none. The
  // other five are the private-use characters at 0xD7FA..0xD7FE.
  const std::set<uint32_t> by_design = {0xB7,   0x2014, 0x30FB, 0x2015, 0xE810,
                                        0xE811, 0xE812, 0xE813, 0xE814};
  int differences = 0;
  for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    char in[4] = {(char)u, (char)(u >> 8), 0, 0};
    char out[8];
    char *ip = in, *op = out;
    size_t il = 4, ol = sizeof out;
    // A call without buffers resets the converter, so a failure on one code point cannot affect
    // the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool host_has = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1;
    const std::string host = host_has ? hex(std::string(out, (size_t)(op - out))) : "none";
    if (by_design.count(u)) {
      ++differences;
      // The results must really differ; an exception on which both converters came to agree would
      // fail here.
      EXPECT_NE(euc(u), host) << std::hex << u;
    } else {
      EXPECT_EQ(euc(u), host) << std::hex << u;
    }
  }
  iconv_close(cd);
  EXPECT_EQ(differences, 9);
}

TEST(Gb2312Invariants, BrokenInvariantsStopTheProcess) {
  const unsigned char b[5] = {0xB0, 0xA1, 0, 0, 0};
  // Four bytes are the most that fit in the 32-bit integer.
  EXPECT_DEATH(mb_to_inc(b, 5), "len <= 4");
  generic_iconv_state st{};
  st._errno = EILSEQ;  // a reader is only called with no error pending
  uint32_t inc;
  EXPECT_DEATH(read_gb2312_char(&st, b, 2, &inc),
               "st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0");
  EXPECT_DEATH(read_gb2312_wchar(&st, b, 0, &inc),
               "st != NULL && inbuf != NULL && inbytesleft != 0");
}

// The direct index by code point gives what the binary search of the
// table gives, for every code point and values beyond them.
TEST(DirectIndex, EqualsTheBinarySearch) {
  auto check = [](uint32_t u) {
    const int i = gb2312_table_search(u);
    uint32_t inc = 0xDEAD;
    const int32_t r = ucs4_to_gb2312_inc(&inc, &u, 4);
    if (u < 0x80) return r == 4 && inc == u && gb2312_bmp_index.euc[u] == u;
    // The bound on u is tested before the index is read, because the index covers only the Basic
    // Multilingual Plane. A refusal must also leave inc as it was.
    if (i < 0) return r == 0 && inc == 0xDEAD && (u >= 0x10000 || gb2312_bmp_index.euc[u] == 0);
    const uint32_t euc = unicode_gb2312_tab[i].gb_code | 0x8080;
    const uint16_t e = gb2312_bmp_index.euc[u];
    // The index keeps the lead byte in its low half, so the halves are swapped before comparing:
    // for U+554A it holds 0xA1B0, which becomes 0xB0A1.
    return r == 4 && inc == euc && (uint32_t)((e & 0xFF) << 8 | e >> 8) == euc;
  };
  uint32_t wrong = 0;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u)
    if (!check(u)) ++wrong;
  // The last three values end in 0x554A, a mapped code point, and would be found if the upper bits
  // were cut off before the lookup.
  for (uint32_t u : {0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFF0000u, 0xFFFFFFFEu, 0xFFFFFFFFu,
                     0x1000554Au, 0x0001554Au, 0x8000554Au})
    if (!check(u)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

// The pair table gives, for every two bytes, the code point that the
// descriptor's reader and conversion give for them as one character, and
// 0 wherever they are not one mapped character of two bytes.
TEST(PairTable, EqualsTheReaderAndTheConversion) {
  int wrong = 0, mapped = 0;
  for (uint32_t key = 0; key < 0x10000; ++key) {
    // The first byte of the pair is the low half of the key: the bytes B0 A1 have the key 0xA1B0.
    const unsigned char bytes[2] = {(unsigned char)key, (unsigned char)(key >> 8)};
    generic_iconv_state st{};
    uint32_t inc = 0, u = 0;
    size_t len = 0;
    uint32_t want = 0;
    // A length of 2 is not enough, since a bad trail such as B0 FF also returns 2, with EILSEQ.
    // The conversion then refuses pairs that are read but unassigned, such as AA A1.
    if (read_gb2312_char(&st, bytes, 2, &inc) == 2 && st._errno == 0 &&
        gb2312_inc_to_ucs4(&u, &len, inc) == 4)
      want = u;
    if (gb2312_pairs.ucs4[key] != want) ++wrong;
    if (want != 0) ++mapped;
  }
  EXPECT_EQ(wrong, 0);
  // Without this bound, a table of zeros would pass if the reader or the conversion refused
  // everything.
  EXPECT_GT(mapped, 7000);
}
