// The UCS-4LE descriptor: reading with its byte-order state, writing, and
// the identity conversions.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "encodings/UCS-4.h"
#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "test_support.h"

using test::bytes;
using test::Handle;
using test::hex;

namespace {

// A record with both sides' state words, as an opened handle has them.
struct Ucs4Record {
  // Value-initialised, so both private-data pointers start null and init_unicode_udata creates a
  // block for each.
  generic_iconv_state st{};
  Ucs4Record() {
    st.from_enc = &ucs4le_desc;
    st.to_enc = &ucs4le_desc;
    EXPECT_EQ(init_unicode_udata(&st.from_enc_udata), 1);
    EXPECT_EQ(init_unicode_udata(&st.to_enc_udata), 1);
  }
  // The record owns both state words, which are separate blocks, and frees each once.
  ~Ucs4Record() {
    free(st.from_enc_udata);
    free(st.to_enc_udata);
  }
};

struct ReadCase {
  const char *what;
  std::string in;
  // Bytes the reader reports: 4 for a whole word, even an illegal one, and 0 for a word cut short.
  int32_t len;
  int err;
  uint32_t inc;  // expected code when err is 0
};

}  // namespace

// The upper limit is the sign bit, not U+10FFFF: 0x110000 and 0x7FFFFFFF read as characters, and
// 0x80000000 is the first value refused for its size.
TEST(Ucs4Reader, ClassifiesEveryKindOfValue) {
  const ReadCase cases[] = {
      {"ASCII", bytes({0x41, 0, 0, 0}), 4, 0, 0x41},
      {"NUL", bytes({0, 0, 0, 0}), 4, 0, 0},
      {"byte-order mark", bytes({0xFF, 0xFE, 0, 0}), 4, 0, GENERIC_INC_NONE},
      {"big-endian mark", bytes({0, 0, 0xFE, 0xFF}), 4, EILSEQ, 0},
      {"U+FFFE", bytes({0xFE, 0xFF, 0, 0}), 4, EILSEQ, 0},
      {"U+FFFF", bytes({0xFF, 0xFF, 0, 0}), 4, EILSEQ, 0},
      {"U+D7FF", bytes({0xFF, 0xD7, 0, 0}), 4, 0, 0xD7FF},
      {"U+D800", bytes({0, 0xD8, 0, 0}), 4, EILSEQ, 0},
      {"U+DFFF", bytes({0xFF, 0xDF, 0, 0}), 4, EILSEQ, 0},
      {"U+E000", bytes({0, 0xE0, 0, 0}), 4, 0, 0xE000},
      {"U+10FFFF", bytes({0xFF, 0xFF, 0x10, 0}), 4, 0, 0x10FFFF},
      {"0x110000", bytes({0, 0, 0x11, 0}), 4, 0, 0x110000},
      {"0x7FFFFFFF", bytes({0xFF, 0xFF, 0xFF, 0x7F}), 4, 0, 0x7FFFFFFF},
      {"0x80000000", bytes({0, 0, 0, 0x80}), 4, EILSEQ, 0},
      {"0xFFFFFFFF", bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4, EILSEQ, 0},
      {"one byte", bytes({0x41}), 0, EINVAL, 0},
      {"two bytes", bytes({0x41, 0}), 0, EINVAL, 0},
      {"three bytes", bytes({0x41, 0, 0}), 0, EINVAL, 0},
  };
  for (const ReadCase &c : cases) {
    // A fresh record for each row keeps the _errno and byte-order state of one read from reaching
    // the next.
    Ucs4Record r;
    uint32_t inc = 0xA5A5A5A5;
    const int32_t len =
        read_ucs4_char(&r.st, (const unsigned char *)c.in.data(), c.in.size(), &inc);
    EXPECT_EQ(len, c.len) << c.what;
    EXPECT_EQ(r.st._errno, c.err) << c.what;
    if (c.err == 0)
      EXPECT_EQ(inc, c.inc) << c.what;
    else
      EXPECT_EQ(inc, 0xA5A5A5A5u) << c.what << ": nothing is stored on failure";
  }
}

TEST(Ucs4Reader, FirstReadAssignsLittleEndianWhateverTheText) {
  Ucs4Record r;
  EXPECT_EQ(*(endianness_state *)r.st.from_enc_udata & UCS_STATE_FIELDS, 0u);
  // The strongest hint of the other order: the read itself is refused as illegal, yet the state
  // must still come out little-endian.
  const std::string mark = bytes({0, 0, 0xFE, 0xFF});  // a big-endian mark
  uint32_t inc;
  read_ucs4_char(&r.st, (const unsigned char *)mark.data(), 4, &inc);
  // The same value the writer leaves in its own state word after a first write.
  EXPECT_EQ(*(endianness_state *)r.st.from_enc_udata & UCS_STATE_FIELDS, 0x111u);
}

TEST(Ucs4Reader, MarksAnywhereAreDroppedInConversion) {
  Handle h;
  const test::Call c =
      test::convert(h.cd(), test::ucs4le({0xFEFF, 0x41, 0xFEFF, 0x42, 0xFEFF}), 16);
  // The dropped marks do not count as irreversible conversions, and in_left at 0 shows that the
  // last one was consumed too.
  EXPECT_EQ(c.result, 0u);
  EXPECT_EQ(c.out, "AB");
  EXPECT_EQ(c.in_left, 0u);
}

TEST(Ucs4Writer, WritesLittleEndianWithoutAMark) {
  Ucs4Record r;
  unsigned char out[8] = {0};
  // Four different bytes make the order visible. The value is far beyond Unicode, and the writer
  // stores it without judging it.
  EXPECT_EQ(output_ucs4_char(&r.st, 0x12345678, out, 4), 4);
  EXPECT_EQ(hex(std::string((char *)out, 4)), "78 56 34 12");
  // The first write assigns the byte order and leaves no mark due, so later writes add none
  // either.
  EXPECT_EQ(*(endianness_state *)r.st.to_enc_udata & UCS_STATE_FIELDS, 0x111u);
}

TEST(Ucs4Writer, TooLittleRoomIsE2bigAndWritesNothing) {
  Ucs4Record r;
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(output_ucs4_char(&r.st, 0x12345678, out, 3), 0);
  EXPECT_EQ(r.st._errno, E2BIG);
  EXPECT_EQ(hex(std::string((char *)out, 4)), "EE EE EE EE");
}

TEST(Ucs4Writer, WritesAMarkFirstWhenTheStateAsksForOne) {
  Ucs4Record r;
  endianness_state *state = (endianness_state *)r.st.to_enc_udata;
  *state = UCS_ENDIANNESS_KNOWN | UCS_LITTLE_ENDIAN;  // assigned, mark still due
  unsigned char out[8];
  // The mark and the character need 4 + 4 bytes together. Seven would hold the mark alone, but the
  // call refuses rather than write half.
  EXPECT_EQ(output_ucs4_char(&r.st, 0x41, out, 7), 0);
  EXPECT_EQ(r.st._errno, E2BIG);
  // The refused call leaves the mark due, so the retry with 8 bytes still puts it first.
  EXPECT_EQ(*state, UCS_ENDIANNESS_KNOWN | UCS_LITTLE_ENDIAN);
  r.st._errno = 0;
  EXPECT_EQ(output_ucs4_char(&r.st, 0x41, out, 8), 8);
  EXPECT_EQ(hex(std::string((char *)out, 8)), "FF FE 00 00 41 00 00 00");
  *state = UCS_ENDIANNESS_KNOWN;  // big-endian, mark due
  // Without UCS_LITTLE_ENDIAN the mark and the character both come out high byte first.
  EXPECT_EQ(output_ucs4_char(&r.st, 0x41, out, 8), 8);
  EXPECT_EQ(hex(std::string((char *)out, 8)), "00 00 FE FF 00 00 00 41");
}

TEST(Ucs4Conversions, IdentityBothWays) {
  uint32_t u = 0;
  size_t len = 0;
  EXPECT_EQ(dummy_inc_to_ucs4(&u, &len, 0x7FFFFFFF), 4);
  EXPECT_EQ(u, 0x7FFFFFFFu);
  // The length is in bytes, so one value counts as 4.
  EXPECT_EQ(len, 4u);
  u = 7;
  // GENERIC_INC_NONE stands for no character, so there is nothing to convert: the result is -1 and
  // u keeps its 7.
  EXPECT_EQ(dummy_inc_to_ucs4(&u, &len, GENERIC_INC_NONE), -1);
  EXPECT_EQ(u, 7u);
  uint32_t inc = 0;
  const uint32_t v = 0x554A;
  EXPECT_EQ(dummy_ucs4_to_inc(&inc, &v, 4), 4);
  EXPECT_EQ(inc, 0x554Au);
}

TEST(Ucs4Conversions, MoreThanOneValueIsABrokenInvariant) {
  const uint32_t v[2] = {1, 2};
  uint32_t inc;
  // Eight bytes are two values where exactly one is allowed, and the assertion ends the process.
  // The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(dummy_ucs4_to_inc(&inc, v, 8), "ucs4_len == sizeof\\(unsigned\\)");
}

// Zero bytes break a precondition, unlike one to three bytes, which are ordinary incomplete input
// and give EINVAL. Callers have to stop before the input runs out.
TEST(Ucs4Reader, EmptyInputIsABrokenInvariant) {
  Ucs4Record r;
  uint32_t inc;
  const unsigned char b[4] = {0};
  EXPECT_DEATH(read_ucs4_char(&r.st, b, 0, &inc),
               "st != NULL && inbuf != NULL && inbytesleft != 0");
}

// The rows include the neighbours of the digit ranges, such as '/' and ':' around 0 to 9. 0x130
// and 0x141 end in the bytes of '0' and 'A', so a comparison that cut the code to one byte would
// wrongly accept them.
TEST(AsciiHexDigits, OnlyWholeAsciiDigitCodes) {
  const struct {
    uint32_t inc;
    int32_t value;
  } cases[] = {
      {'0', 0},  {'9', 9},  {'A', 10}, {'a', 10}, {'F', 15}, {'f', 15},   {'G', -1},   {'g', -1},
      {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {0, -1},   {0x130, -1}, {0x141, -1}, {0xFF10, -1},
  };
  for (const auto &c : cases) EXPECT_EQ(ascii_hex_to_int(c.inc), c.value) << c.inc;
}

TEST(Ucs4State, InitCreatesOnceAndClearsOnReuse) {
  void *udata = nullptr;
  ASSERT_EQ(init_unicode_udata(&udata), 1);
  ASSERT_NE(udata, nullptr);
  *(endianness_state *)udata = 0xFFFFF111;
  // Kept to show that the second init reuses the block; a new one would leave the first without an
  // owner.
  void *same = udata;
  EXPECT_EQ(init_unicode_udata(&udata), 1);
  EXPECT_EQ(udata, same);
  EXPECT_EQ(*(endianness_state *)udata, 0xFFFFF000u);  // only the fields are cleared
  free(udata);
}
