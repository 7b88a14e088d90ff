// The UTF-8 reader against the standard's table of well-formed sequences
// for every short byte sequence, and through every module that reads UTF-8
// on the classes of ill-formed input; the writer for every scalar value.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "encoding_driver.h"
#include "encodings/UTF-8.h"
#include "family_table.h"
#include "pairing_texts.h"
#include "test_support.h"

using test::hex;
using test::Kind;

namespace {

struct Read {
  int32_t len;
  int err;
  uint32_t inc;
};

// The first character of in, read as the reader reads it inside a text,
// or at its start (where U+FEFF is the mark).
Read read_one(const std::string &in, bool at_start = false) {
  generic_iconv_state st{};
  st.from_enc = &utf8_desc;
  utf8_reader_state text{at_start ? 0 : UTF8_TEXT_BEGUN, 0};
  st.from_enc_udata = &text;
  uint32_t inc = GENERIC_INC_NONE;
  const int32_t len = read_utf8_char(&st, (const unsigned char *)in.data(), in.size(), &inc);
  return {len, st._errno, inc};
}

// The code point of a well-formed sequence, by the bit layout alone.
uint32_t decode(const std::string &s, size_t len) {
  static const unsigned char lead_mask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t u = (unsigned char)s[0] & lead_mask[len];
  for (size_t i = 1; i < len; ++i) u = u << 6 | ((unsigned char)s[i] & 0x3F);
  return u;
}

// What the reader must do with the first character of s.
void expect_read_as_table_says(const std::string &s, int *failures) {
  const test::Segment seg = test::utf8_segments(s).front();
  const Read r = read_one(s);
  bool ok = false;
  switch (seg.kind) {
    case Kind::character:
    case Kind::nul: {
      const uint32_t u = decode(s, seg.len);
      ok = r.err == 0 && r.len == (int32_t)seg.len && r.inc == u;
      break;
    }
    case Kind::illegal:
      ok = r.err == EILSEQ && r.len == (int32_t)seg.len;
      break;
    case Kind::truncated:
      ok = r.err == EINVAL && r.len == 0;
      break;
  }
  if (!ok && ++*failures <= 10)
    ADD_FAILURE() << hex(s) << ": read " << r.len << " bytes, errno " << r.err << ", inc "
                  << std::hex << r.inc;
}

}  // namespace

// Every sequence of one to three bytes, and every four-byte sequence whose
// lead announces four, classified as the table of well-formed sequences
// and the maximal-subpart rule say.
TEST(Utf8Reader, EveryShortSequenceAsTheStandardsTableSays) {
  int failures = 0;
  for (int b0 = 0; b0 < 256; ++b0) {
    expect_read_as_table_says(std::string(1, (char)b0), &failures);
    for (int b1 = 0; b1 < 256; ++b1) {
      const std::string two = {(char)b0, (char)b1};
      expect_read_as_table_says(two, &failures);
      if (b0 < 0xC2 || b0 > 0xF4) continue;  // the first byte decides alone
      for (int b2 = 0; b2 < 256; ++b2) {
        expect_read_as_table_says(two + (char)b2, &failures);
        if (b0 >= 0xF0 && b1 >= 0x80 && b1 <= 0xBF && b2 >= 0x80 && b2 <= 0xBF)
          for (int b3 : {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xE4, 0xFF})
            expect_read_as_table_says(two + (char)b2 + (char)b3, &failures);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The classes of ill-formed input, through every module that reads UTF-8:
// how far a call without policies gets, and how the replacement policy
// divides the bytes ("?" per illegal sequence, a valid character after it
// kept), whole, after padding and in pieces. The oracle test compares the
// same with Python's decoder. U+4E2D is written in the cases as GB writes
// it, D6 D0, and stands for the target's own form of it.
TEST(Utf8Reader, IllFormedClasses) {
  const std::string gb_zhong = "\xD6\xD0";
  const struct {
    const char *what;
    std::string in;
    size_t stop;
    int err;
    std::string replaced;
  } cases[] = {
      {"lone continuation",
       "A\x80"
       "B",
       1, EILSEQ, "A?B"},
      {"two continuations",
       "A\x80\xBF"
       "B",
       1, EILSEQ, "A??B"},
      {"C0 lead",
       "\xC0\xAF"
       "B",
       0, EILSEQ, "??B"},
      {"C1 lead", "\xC1\xBF", 0, EILSEQ, "??"},
      {"overlong three", "\xE0\x80\xAF", 0, EILSEQ, "???"},
      {"overlong three, top",
       "\xE0\x9F\xBF"
       "B",
       0, EILSEQ, "???B"},
      {"overlong four", "\xF0\x8F\xBF\xBF", 0, EILSEQ, "????"},
      {"surrogate", "A\xED\xA0\x80", 1, EILSEQ, "A???"},
      {"low surrogate", "\xED\xBF\xBF", 0, EILSEQ, "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, EILSEQ, "????"},
      {"F5 lead", "\xF5\x80\x80\x80", 0, EILSEQ, "????"},
      {"five-byte form", "\xF8\x88\x80\x80\x80", 0, EILSEQ, "?????"},
      {"FE and FF", "\xFE\xFF", 0, EILSEQ, "??"},
      {"cut short before ASCII",
       "\xE4\xB8"
       "A",
       0, EILSEQ, "?A"},
      {"cut four before ASCII",
       "\xF0\x9F\x98"
       "A",
       0, EILSEQ, "?A"},
      {"cut two before a lead", "\xC3\xE4\xB8\xAD", 0, EILSEQ, "?\xD6\xD0"},
      {"cut short before a character", "\xE4\xE4\xB8\xAD", 0, EILSEQ, "?\xD6\xD0"},
      {"lead then a bad second byte", "\xE0\x80", 0, EILSEQ, "??"},
      {"cut short at the end", "A\xE4\xB8", 1, EINVAL, ""},
      {"four cut at the end", "\xF0\x9F\x98", 0, EINVAL, ""},
      {"cut at the end after a character", "\xC3\x80\xC3", 2, EINVAL, ""},
  };
  for (const family::Pairing &p : family::kPairings) {
    if (std::string(p.from) != "UTF-8") continue;
    const test::Entry m = test::module_named(TEST_MODULE_DIR, p.from, p.to);
    const encoding_desc *target = family::descriptor(p.to);
    ASSERT_NE(target, nullptr) << p.to;
    const std::string zhong = pairing::Writer(*target)(0x4E2D);
    for (const auto &c : cases) {
      const std::string where = std::string("UTF-8%") + p.to + ": " + c.what;
      std::string replaced = c.replaced;
      for (size_t at = 0; (at = replaced.find(gb_zhong, at)) != std::string::npos;
           at += zhong.size())
        replaced.replace(at, gb_zhong.size(), zhong);
      const test::Converted a = test::convert(m, 0, c.in);
      EXPECT_EQ(a.err, c.err) << where;
      EXPECT_EQ(a.consumed, c.stop) << where;
      if (c.err == EINVAL) {
        const test::Converted b = test::convert(m, GENERIC_STR_REPLACE_ILLEGAL, c.in);
        EXPECT_EQ(b.err, EINVAL) << where << ": outside a one-shot call a cut character waits";
        continue;
      }
      EXPECT_EQ(a.result, (size_t)-1) << where;
      EXPECT_EQ(test::convert(m, GENERIC_STR_REPLACE_ILLEGAL, c.in).result, 0u) << where;
      test::expect_converts(p.from, p.to, GENERIC_STR_REPLACE_ILLEGAL, c.in, replaced);
    }
  }
}

TEST(Utf8Writer, EveryScalarValueInItsShortestForm) {
  int wrong = 0;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
    uint32_t inc = 0xDEAD;
    const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
    const int32_t r = ucs4_to_utf8_inc(&inc, &u, 4);
    if (surrogate) {
      if (r != 0 || inc != 0xDEAD) ++wrong;
      continue;
    }
    generic_iconv_state st{};
    unsigned char out[6] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    const size_t shortest = u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    // Too little room writes nothing.
    if (output_utf8_char(&st, inc, out, shortest - 1) != 0 || st._errno != E2BIG ||
        out[0] != 0x5A) {
      ++wrong;
      continue;
    }
    st._errno = 0;
    const int32_t n = output_utf8_char(&st, inc, out, sizeof out);
    const std::string written((const char *)out, n > 0 ? (size_t)n : 0);
    const Read back = read_one(written);
    const bool read_back = back.inc == u && back.err == 0 && back.len == n;
    if (r != 4 || inc != u || (size_t)n != shortest || out[n] != 0x5A || !read_back ||
        written != test::utf8(u))
      ++wrong;
  }
  for (uint32_t u : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    uint32_t inc = 0xDEAD;
    if (ucs4_to_utf8_inc(&inc, &u, 4) != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}
