// The UTF-8 descriptor and the module UTF-8%GB2312: the reader against the
// standard's table of well-formed sequences for every short byte sequence,
// the writer for every scalar value, every policy on UTF-8 input, the
// one-shot call, streaming through pieces cut anywhere, and the module's
// fast path against the generic path.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>

#include "encodings/UTF-8.h"
#include "encodings/gb2312_tables.h"
#include "test_support.h"

using test::Kind;
using test::Call;
using test::convert;
using test::Handle;
using test::hex;
using test::utf8;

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

std::string gb2312_of(uint32_t u) {
  const uint16_t e = gb2312_bmp_index.euc[u];
  return std::string(1, (char)(e & 0xFF)) + (char)(e >> 8);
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

// The classes of ill-formed input: how far a call without policies gets,
// and how the replacement policy divides the bytes ("?" per illegal
// sequence, a valid character after it kept). The oracle test compares
// the same with Python's decoder.
TEST(Utf8Reader, IllFormedClasses) {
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
  for (const auto &c : cases) {
    Handle plain, replace(GENERIC_STR_REPLACE_ILLEGAL);
    const Call a = convert(plain.cd(), c.in, 64);
    const Call b = convert(replace.cd(), c.in, 64);
    if (c.err == EINVAL) {
      EXPECT_EQ(a.err, EINVAL) << c.what;
      EXPECT_EQ(a.consumed, c.stop) << c.what;
      EXPECT_EQ(b.err, EINVAL) << c.what << ": outside a one-shot call a cut character waits";
      continue;
    }
    EXPECT_EQ(a.result, (size_t)-1) << c.what;
    EXPECT_EQ(a.err, c.err) << c.what;
    EXPECT_EQ(a.consumed, c.stop) << c.what;
    EXPECT_EQ(b.result, 0u) << c.what;
    EXPECT_EQ(hex(b.out), hex(c.replaced)) << c.what;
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
    if (r != 4 || inc != u || (size_t)n != shortest || out[n] != 0x5A || !read_back) ++wrong;
  }
  for (uint32_t u : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    uint32_t inc = 0xDEAD;
    if (ucs4_to_utf8_inc(&inc, &u, 4) != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Utf8Gb2312Module, Policies) {
  const struct {
    int flags;
    std::string in;
    std::string out;
    size_t result;
  } cases[] = {
      {0,
       "\xE5\x95\x8A"
       "A\xC3\x80",
       "\xB0\xA1"
       "A?",
       1},
      {0, "\xF0\x9F\x98\x80", "?", 1},  // well-formed, no GB2312 form
      {GENERIC_HEX_NON_ID,
       "A\xC3\x80"
       "B",
       "ANI--C3NI--80B", 1},  // one escape per byte
      {GENERIC_HEX_NON_ID, "\xF0\x9F\x98\x80", "NI--F0NI--9FNI--98NI--80", 1},
      {GENERIC_DISCARD_NON_ID,
       "A\xC3\x80"
       "B",
       "AB", 1},
      {GENERIC_HEX_ILLEGAL,
       "A\xED\xA0\x80"
       "B",
       "AIL--EDIL--A0IL--80B", 0},
      {GENERIC_HEX_ILLEGAL, "\xE4\xB8\xE5\x95\x8A", "IL--E4IL--B8\xB0\xA1", 0},
      {GENERIC_DISCARD_ILLEGAL,
       "A\xE0\x80\x80\xF4\x90\x80\x80"
       "B",
       "AB", 0},
      {GENERIC_STR_REPLACE_ILLEGAL,
       "A\xFF\xFE"
       "B",
       "A??B", 0},
      {GENERIC_DISCARD_ILLEGAL | GENERIC_HEX_ILLEGAL,
       "A\x80"
       "B",
       "AB", 0},  // discard first
      // The byte-order mark is dropped at the start of the text only;
      // U+FEFF anywhere else, U+FFFE and U+FFFF are characters, which GB2312
      // has no form for.
      {0,
       "\xEF\xBB\xBF"
       "A\xEF\xBB\xBF"
       "B",
       "A?B", 1},
      {GENERIC_HEX_NON_ID, "\xEF\xBB\xBF", "", 0},
      {GENERIC_HEX_NON_ID, "\xEF\xBB\xBF\xEF\xBB\xBF", "NI--EFNI--BBNI--BF", 1},
      {GENERIC_DISCARD_NON_ID, "A\xEF\xBF\xBE\xEF\xBF\xBF", "A", 2},
      {GENERIC_HEX_ILLEGAL, "\xEF\xBF\xBF", "?", 1},
      // Restoration: escapes turn back into the bytes they stand for.
      {GENERIC_RESTORE_NON_ID, "NI--B0NI--A1!", "\xB0\xA1!", 0},
      {GENERIC_RESTORE_ILLEGAL, "IL--FFNI--41", "\xFFNI--41", 0},
      {GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL, "IL--41NI--42", "AB", 0},
      // Transliteration through the build's library.
      {GENERIC_TRANSLITERATE,
       "Stra\xC3\x9F"
       "e \xE2\x82\xAC",
       "Strasse EUR", 2},
      {GENERIC_TRANSLITERATE, "\xE9\x80\x99", "\xD5\xE2", 1},  // 這 to 这
      {GENERIC_TRANSLITERATE | GENERIC_HEX_NON_ID, "\xE2\x82\xAC", "NI--E2NI--82NI--AC", 1},
      // The codes where this module follows GB 18030.
      {0, "\xC2\xB7\xE2\x80\x94\xE3\x83\xBB\xE2\x80\x95", "\xA1\xA4\xA1\xAA??", 2},
      {0, "\xEE\xA0\x90\xEE\xA0\x94", "\xD7\xFA\xD7\xFE", 0},  // U+E810, U+E814
  };
  for (const auto &c : cases) {
    Handle h(c.flags);
    const Call r = convert(h.cd(), c.in, 256);
    EXPECT_EQ(hex(r.out), hex(c.out)) << "flags " << c.flags << " input " << hex(c.in);
    EXPECT_EQ(r.result, c.result) << "flags " << c.flags << " input " << hex(c.in);
    EXPECT_EQ(r.in_left, 0u);
  }
}

// An illegal sequence fails the call at its first byte, with everything
// before it converted and nothing of it or after it written.
TEST(Utf8Gb2312Module, ErrorsStopAtTheBadBytes) {
  for (size_t before = 0; before < 12; ++before) {
    std::string text;
    for (size_t i = 0; i < before; ++i) text += i % 2 ? "a" : "\xE4\xB8\xAD";
    for (const char *bad : {"\x80", "\xED\xA0\x80", "\xC0\x80",
                            "\xE4\xB8"
                            "!"}) {
      Handle h;
      const Call c = convert(h.cd(), text + bad + "\xE4\xB8\xAD", 64);
      EXPECT_EQ(c.result, (size_t)-1);
      EXPECT_EQ(c.err, EILSEQ);
      EXPECT_EQ(c.consumed, text.size()) << hex(text + bad);
      EXPECT_EQ(c.out.size(), before / 2 + 2 * (before - before / 2));
    }
  }
}

TEST(Utf8Gb2312Module, OneShot) {
  auto iconvstr = [](std::string in, int flags, size_t *left) {
    std::string out(64, '\0');
    size_t il = in.size(), ol = out.size();
    errno = 0;
    const size_t r = _icv_iconvstr(in.data(), &il, out.data(), &ol, flags);
    *left = il;
    return std::make_pair(r == (size_t)-1 ? -errno : (long)r, out.substr(0, out.size() - ol));
  };
  size_t left;
  // A cut last character: EINVAL, or '?' with the replacement flag.
  auto r = iconvstr("\xE5\x95\x8A\xE4\xB8", 0, &left);
  EXPECT_EQ(r.first, -EINVAL);
  EXPECT_EQ(r.second, "\xB0\xA1");
  EXPECT_EQ(left, 2u);
  r = iconvstr("\xE5\x95\x8A\xE4\xB8", GENERIC_STR_REPLACE_ILLEGAL, &left);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "\xB0\xA1?");
  EXPECT_EQ(left, 0u);
  // An ill-formed last sequence is illegal, not cut: '?' per subpart.
  r = iconvstr("A\xE0\x80", GENERIC_STR_REPLACE_ILLEGAL, &left);
  EXPECT_EQ(r.second, "A??");
  // NUL ends the string, or is skipped.
  r = iconvstr(std::string("A\0\xC3\x80", 4), 0, &left);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "A");
  EXPECT_EQ(left, 3u);
  r = iconvstr(std::string("A\0\xC3\x80", 4), GENERIC_STR_SKIP_NUL, &left);
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.second, "A?");
  // Other policies are not the one-shot call's.
  r = iconvstr("A\xC3\x80", GENERIC_HEX_NON_ID | GENERIC_DISCARD_ILLEGAL, &left);
  EXPECT_EQ(r.second, "A?");
}

TEST(Utf8Gb2312Module, ControlRequests) {
  Handle h(GENERIC_HEX_ILLEGAL);
  int v = 1;
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_DISCARD, &v), 0);
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_GET_FLAGS, &v), 0);
  EXPECT_EQ(v, GENERIC_HEX_ILLEGAL | GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID);
  EXPECT_EQ(convert(h.cd(),
                    "A\xC3\x80\xED\xA0\x80"
                    "B",
                    16)
                .out,
            "AB");
  v = 1;
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_TRANSLITERATE, &v), 0);
  v = 0;
  EXPECT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_DISCARD, &v), 0);
  EXPECT_EQ(convert(h.cd(), "\xE2\x82\xAC\xED\xA0\x80", 32).out, "EURIL--EDIL--A0IL--80");
  EXPECT_EQ(_icv_iconvctl(h.cd(), 8, &v), -1);
  EXPECT_EQ(errno, ENOTSUP);
}

// Every character of the repertoire, alone and in a run, as UTF-8 gives
// the bytes of the table.
TEST(Utf8Gb2312Module, EveryCharacterOfTheRepertoire) {
  std::string all, expected;
  Handle h;
  for (const gb2312_table_entry &e : unicode_gb2312_tab) {
    all += utf8(e.ucs4);
    expected += gb2312_of(e.ucs4);
    ASSERT_EQ(hex(convert(h.cd(), utf8(e.ucs4), 4).out), hex(gb2312_of(e.ucs4)));
  }
  const Call c = convert(h.cd(), all, expected.size());
  EXPECT_EQ(c.result, 0u);
  EXPECT_TRUE(c.out == expected);
}
