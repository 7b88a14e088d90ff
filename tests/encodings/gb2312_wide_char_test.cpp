// EUC-CN wide characters: the exported mbtowc/wctomb pair and the GB2312
// descriptor's wide-character slots.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "test_support.h"

using test::bytes;
using test::hex;

// Pins down how two-byte codes map to 32-bit wide characters: each byte loses its high bit, the
// lead moves up to bit 7, and 0x30000000 marks the result, while ASCII keeps its value. The first
// two tests run tables through the exported pair, failing rows included. The slot tests carry the
// same values through memory as four little-endian bytes, first by direct calls on one shared
// state record, then through opened handles, where the wide output of one conversion is the input
// of the next.
TEST(MbtowcEucCn, Table) {
  const struct {
    std::string in;
    // May be less than in holds: B0 A1 with n at 1 is the incomplete case.
    size_t n;
    int result;
    wchar_t wc;
    int err;
  } cases[] = {
      {bytes({0xB0, 0xA1}), 2, 2, 0x30001821, 0},
      {bytes({0xA1, 0xA1}), 2, 2, 0x300010A1, 0},
      {bytes({0xFE, 0xFE}), 2, 2, 0x30003F7E, 0},
      {bytes({0xF8, 0xA1}), 2, 2, 0x30003C21, 0},  // wider than the byte reader
      {bytes({0x41, 0xFF}), 2, 1, 0x41, 0},
      {bytes({0x00}), 1, 0, 0, 0},
      {bytes({0xB0, 0xA1}), 1, -1, -7, 0},  // incomplete: errno left alone
      {bytes({0xB0, 0x41}), 2, -1, -7, EILSEQ},
      {bytes({0xB0, 0xFF}), 2, -1, -7, EILSEQ},
      {bytes({0xA0}), 1, -1, -7, EILSEQ},
      {bytes({0x80}), 1, -1, -7, EILSEQ},
      {bytes({0xFF, 0xA1}), 2, -1, -7, EILSEQ},
      {bytes({0x41}), 0, -1, -7, 0},  // no bytes: nothing examined
  };
  for (const auto &c : cases) {
    // No successful row yields -7, so finding it afterwards shows that a failing call stored
    // nothing.
    wchar_t wc = -7;
    errno = 0;
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, &wc, c.in.data(), c.n), c.result) << hex(c.in);
    EXPECT_EQ(wc, c.wc) << hex(c.in);
    EXPECT_EQ(errno, c.err) << hex(c.in);
    // Without a place for the wide character the result is the same.
    errno = 0;
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, nullptr, c.in.data(), c.n), c.result) << hex(c.in);
  }
  // A null string asks, as with mbtowc, whether the encoding has shift states; 0 says it has none.
  EXPECT_EQ(__mbtowc_euc_euccn(nullptr, nullptr, nullptr, 5), 0);
}

// Both mark bits are needed but higher bits are ignored: 0x70001821 writes B0 A1 like 0x30001821,
// while 0x10001821 is refused. Each byte is stored before it is judged, so 0x30001800 leaves B0 80
// behind its -1.
TEST(WctombEucCn, Table) {
  const struct {
    wchar_t wc;
    int result;
    // Both buffer bytes after the call; EE is the filler and shows a byte left unwritten.
    std::string stored;
  } cases[] = {
      {0x30001821, 2, bytes({0xB0, 0xA1})},
      {0x70001821, 2, bytes({0xB0, 0xA1})},
      {(wchar_t)0xF0001821, 2, bytes({0xB0, 0xA1})},
      {0x41, 1, bytes({0x41, 0xEE})},
      {0, 1, bytes({0x00, 0xEE})},
      {-1, -1, bytes({0xEE, 0xEE})},
      {0x80, -1, bytes({0xEE, 0xEE})},
      {0x10001821, -1, bytes({0xEE, 0xEE})},
      {0x30000021, -1, bytes({0x80, 0xEE})},  // the bad lead byte is stored first
      {0x30001800, -1, bytes({0xB0, 0x80})},
  };
  for (const auto &c : cases) {
    char buf[2] = {(char)0xEE, (char)0xEE};
    errno = 0;
    EXPECT_EQ(__wctomb_euc_euccn(nullptr, buf, c.wc), c.result) << std::hex << (long)c.wc;
    EXPECT_EQ(hex(std::string(buf, 2)), hex(c.stored)) << std::hex << (long)c.wc;
    // Holds for the -1 rows too: unlike the reading direction, failure shows in the result alone.
    EXPECT_EQ(errno, 0);
  }
  EXPECT_EQ(__wctomb_euc_euccn(nullptr, nullptr, 0x41), 0);
}

TEST(Gb2312WideSlots, ReadAndWrite) {
  generic_iconv_state st{};
  uint32_t inc = 0;
  wchar_t wc = 0x30001821;
  unsigned char in[4];
  memcpy(in, &wc, 4);
  EXPECT_EQ(read_gb2312_wchar(&st, in, 4, &inc), 4);
  EXPECT_EQ(inc, 0xB0A1u);
  // Neither ASCII nor marked, so illegal; the length is still 4, the whole word, and inc keeps its
  // 7.
  wc = 0xE9;
  memcpy(in, &wc, 4);
  inc = 7;
  EXPECT_EQ(read_gb2312_wchar(&st, in, 4, &inc), 4);
  EXPECT_EQ(st._errno, EILSEQ);
  EXPECT_EQ(inc, 7u);
  st._errno = 0;
  // A word cut short gives length 0 and EINVAL, not EILSEQ.
  EXPECT_EQ(read_gb2312_wchar(&st, in, 3, &inc), 0);
  EXPECT_EQ(st._errno, EINVAL);

  st._errno = 0;
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(output_gb2312_wchar(&st, 0xB0A1, out, 3), 0);
  EXPECT_EQ(st._errno, E2BIG);
  EXPECT_EQ(hex(std::string((char *)out, 4)), "EE EE EE EE");
  st._errno = 0;
  EXPECT_EQ(output_gb2312_wchar(&st, 0xB0A1, out, 4), 4);
  EXPECT_EQ(hex(std::string((char *)out, 4)), "21 18 00 30");
  EXPECT_EQ(output_gb2312_wchar(&st, 0, out, 4), 4);
  EXPECT_EQ(hex(std::string((char *)out, 4)), "00 00 00 00");
}

// Handles with the wide-character side switched on: the engine calls the
// slots instead of the byte reader and writer.
TEST(Gb2312WideSlots, DriveAConversion) {
  generic_iconv_state out_side{};
  out_side.from_enc = &ucs4le_desc;
  out_side.to_enc = &gb2312_desc;
  // Set before the open, so the handle has it from the start.
  out_side.to_wchar = 1;
  ASSERT_EQ(_generic_iconv_open(&out_side), 1);
  std::string in = test::ucs4le("啊A");
  char *ip = in.data();
  size_t il = in.size();
  char wide[16];
  char *op = wide;
  size_t ol = sizeof wide;
  EXPECT_EQ(_generic_iconv(&out_side, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(hex(std::string(wide, (size_t)(op - wide))), "21 18 00 30 41 00 00 00");
  _generic_iconv_close(&out_side);

  generic_iconv_state in_side{};
  in_side.from_enc = &gb2312_desc;
  in_side.to_enc = &ucs4le_desc;
  in_side.from_wchar = 1;
  ASSERT_EQ(_generic_iconv_open(&in_side), 1);
  // Reads back the eight bytes written above, two wide characters of four bytes each.
  ip = wide;
  il = 8;
  char back[16];
  op = back;
  ol = sizeof back;
  EXPECT_EQ(_generic_iconv(&in_side, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(hex(std::string(back, (size_t)(op - back))), hex(test::ucs4le("啊A")));
  _generic_iconv_close(&in_side);
}
