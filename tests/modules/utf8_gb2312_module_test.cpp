// The UTF-8 descriptor and the module UTF-8%GB2312: the reader against the
// standard's table of well-formed sequences for every short byte sequence,
// the writer for every scalar value, every policy on UTF-8 input, the
// one-shot call, streaming through pieces cut anywhere, and the module's
// fast path against the generic path.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>

#include "byte_text_support.h"
#include "differential_harness.h"
#include "encodings/UTF-8.h"
#include "encodings/gb2312_tables.h"
#include "test_support.h"

using bytes_text::Kind;
using test::Call;
using test::convert;
using test::Handle;
using test::hex;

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
  const bytes_text::Segment seg = bytes_text::utf8_segments(s).front();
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

std::string utf8(uint32_t u) {
  unsigned char mb[4];
  return std::string((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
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

// A caller sees the whole output buffer: a call never writes beyond the
// bytes it reports, whatever the room, for text of every kind the fast
// path converts and the characters it leaves to the loop.
TEST(Utf8Gb2312Module, NothingWrittenBeyondTheReportedOutput) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += i % 3 ? "\xE4\xB8\xAD\xE6\x96\x87" : "abcdefghij";
  text +=
      "\xCE\xB1\xC3\x97 \xC3\x80\xEF\xBB\xBF\xF0\x9F\x98\x80\xED\xA0\x80"
      "NI--41";
  // (Only characters of one output code: the engine undoes a longer
  // output that does not fit by moving the pointer back, not by restoring
  // the bytes. The fast path is compared byte for byte with it below.)
  for (int flags : {0, GENERIC_STR_REPLACE_ILLEGAL}) {
    for (size_t room = 0; room < 64; ++room) {
      Handle h(flags);
      std::string buf(room + 32, '\x5A');
      char *ip = text.data(), *op = buf.data();
      size_t il = text.size(), ol = room;
      while (il > 0) {
        char *const op0 = op;
        const size_t r = _icv_iconv(h.cd(), &ip, &il, &op, &ol);
        const size_t written = (size_t)(op - buf.data());
        ASSERT_EQ(buf.substr(written), std::string(buf.size() - written, '\x5A'))
            << "room " << room << " flags " << flags;
        if (r != (size_t)-1 || errno != E2BIG) break;  // done, or the surrogate without policy
        if (op == op0 && ol == room) break;            // one character larger than the room
        op = buf.data();                               // drained
        std::fill(buf.begin(), buf.end(), '\x5A');
        ol = room;
      }
    }
  }
}

namespace {

int random_flags(std::mt19937 &rng, bool restore) {
  static const int bits[] = {GENERIC_STR_SKIP_NUL,    GENERIC_STR_REPLACE_ILLEGAL,
                             GENERIC_DISCARD_ILLEGAL, GENERIC_HEX_ILLEGAL,
                             GENERIC_DISCARD_NON_ID,  GENERIC_HEX_NON_ID,
                             GENERIC_TRANSLITERATE};
  int flags = 0;
  for (int b : bits)
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) flags |= b;
  if (restore)
    flags |= std::uniform_int_distribution<int>(0, 1)(rng) ? GENERIC_RESTORE_NON_ID
                                                           : GENERIC_RESTORE_ILLEGAL;
  return flags;
}

}  // namespace

// Any split of the input, also inside a character, and any output room
// give the bytes, the count and the error of one call.
TEST(Utf8Gb2312Module, StreamingPiecesEqualOneCall) {
  std::mt19937 rng(1414);
  int compared = 0;
  const int kCases = 4000;
  for (int i = 0; i < kCases && !testing::Test::HasFatalFailure(); ++i) {
    const std::string in = bytes_text::random_utf8(rng);
    const auto segments = bytes_text::utf8_segments(in);
    const bool restore = i % 2;
    const int flags = random_flags(rng, restore);
    test::Plan plan;
    for (int k = std::uniform_int_distribution<int>(0, 6)(rng); k > 0; --k)
      plan.cuts.push_back(std::uniform_int_distribution<size_t>(0, in.size())(rng));
    std::sort(plan.cuts.begin(), plan.cuts.end());
    plan.rooms.clear();
    for (int k = std::uniform_int_distribution<int>(1, 4)(rng); k > 0; --k)
      plan.rooms.push_back(std::uniform_int_distribution<size_t>(24, 64)(rng));
    const bytes_text::Run whole = bytes_text::run_whole(flags, in, segments);
    const bytes_text::Run pieces = bytes_text::run_plan(flags, in, plan, segments);
    ASSERT_EQ(whole.violation, "") << hex(in);
    ASSERT_EQ(pieces.violation, "") << hex(in);
    if (restore && bytes_text::release_may_differ(in, flags, pieces)) continue;
    const std::string where = "flags " + std::to_string(flags) + " input " + hex(in);
    ASSERT_EQ(hex(pieces.out), hex(whole.out)) << where;
    ASSERT_EQ(pieces.total, whole.total) << where;
    ASSERT_EQ(pieces.err, whole.err) << where;
    ASSERT_EQ(pieces.consumed, whole.consumed) << where;
    ++compared;
  }
  EXPECT_GT(compared, kCases * 9 / 10);
}

// The module's own instantiation of the loop (through _icv_iconv, and with
// each kernel the processor has, forced in turn) against the generic path,
// for every combination of the nine flags: results, errno, pointers,
// counts, handle state and the whole output buffer after every call.
class Utf8Gb2312Kernels : public differential::KernelTest {};

TEST_P(Utf8Gb2312Kernels, FastPathEqualsGenericPath) {
  std::mt19937 rng(2121);
  int calls = 0;
  for (int combination = 0; combination < 512; ++combination) {
    const int word = differential::flag_word(combination);
    for (int t = 0; t < 24; ++t) {
      std::string in = bytes_text::random_utf8(rng);
      if (t % 3 == 0) {  // long runs for the fast path
        std::string run;
        for (int k = 0; k < 30; ++k)
          run += k % 4 ? utf8(unicode_gb2312_tab[rng() % UNICODE_GB2312_TAB_LEN].ucs4) : "plain ";
        in = run + in + run;
      }
      differential::compare_on(fast_, rng, word, in, t % 4 == 0, 47, 63, &calls, 1);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 100000);
}

// Long runs, NUL among their ASCII, in pieces up to a few hundred bytes and
// rooms that end anywhere in them, as the kernels' blocks need, with every
// flag word; some as the handle of a one-shot call, where NUL ends the text.
TEST_P(Utf8Gb2312Kernels, LongRunsInPiecesAndRooms) {
  std::mt19937 rng(2122);
  int calls = 0;
  for (int combination = 0; combination < 512; ++combination) {
    const int word = differential::flag_word(combination);
    for (int t = 0; t < 6; ++t) {
      std::string in;
      for (uint32_t u : bytes_text::long_runs(rng)) in += bytes_text::lax_utf8(u);
      // Sequences a window must stop at, anywhere in the runs: overlong
      // forms of characters that have a form, a surrogate, a mark, four
      // bytes.
      static const char *const stops[] = {"\xE0\x82\xB7", "\xE0\x8E\xB1", "\xC1\xBF",
                                          "\xED\xA0\x80", "\xEF\xBB\xBF", "\xF0\x9F\x98\x80"};
      for (int k = std::uniform_int_distribution<int>(0, 3)(rng); k > 0; --k)
        in.insert(std::uniform_int_distribution<size_t>(0, in.size())(rng),
                  stops[std::uniform_int_distribution<size_t>(0, 5)(rng)]);
      if (t == 5) in += "\xE4\xB8";  // cut short
      differential::compare_on(fast_, rng, word, in, t == 4, 1300, 700, &calls, 1);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 20000);
}

// U+FEFF after runs of every length the kernel takes (ASCII, two- and
// three-byte sequences), and first: the mark at the start of the text is
// dropped, every other U+FEFF is a character without a GB2312 form,
// whoever converted what came before it; whole and against the generic
// path in random pieces and rooms.
TEST_P(Utf8Gb2312Kernels, UFeffAfterRunsOfEveryLength) {
  const std::string mark = "\xEF\xBB\xBF";
  std::mt19937 rng(2123);
  int calls = 0;
  for (size_t n = 0; n <= 80; ++n) {
    for (int kind = 0; kind < 3; ++kind) {
      std::string in, expected;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t u = kind == 0 ? 'a' + (uint32_t)(i % 26) : kind == 1 ? 0x4E2D : 0x00B7;
        in += utf8(u);
        expected += u < 0x80 ? std::string(1, (char)u) : gb2312_of(u);
      }
      in += mark + mark + "z" + mark;
      expected += n == 0 ? "?z?" : "??z?";
      Handle h;
      std::string out(expected.size() + 16, '\x5A');
      char *ip = in.data(), *op = out.data();
      size_t il = in.size(), ol = out.size();
      EXPECT_EQ(fast_(h.cd(), &ip, &il, &op, &ol), n == 0 ? 2u : 3u) << hex(in);
      EXPECT_EQ(il, 0u) << hex(in);
      EXPECT_EQ(hex(out.substr(0, out.size() - ol)), hex(expected)) << hex(in);
      differential::compare_on(fast_, rng, 0, in, false, 40, 40, &calls, 1);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Utf8Gb2312Kernels, DIFFERENTIAL_KERNELS,
                         differential::kernel_name);

// NUL is ASCII to every kernel: a long run of it, between Chinese and
// ASCII, converted whole as the generic path converts it, and the one-shot
// call still ends the string at the first NUL.
TEST_P(Utf8Gb2312Kernels, NulIsAscii) {
  const std::string nuls(300, '\0');
  const std::string in = "\xE4\xB8\xAD" + nuls + "ab" + nuls + "\xE6\x96\x87";
  const std::string expected = "\xD6\xD0" + nuls + "ab" + nuls + "\xCE\xC4";
  Handle h;
  std::string out(expected.size(), '\0');
  char *ip = const_cast<char *>(in.data()), *op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(fast_(h.cd(), &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(il, 0u);
  EXPECT_EQ(ol, 0u);
  EXPECT_EQ(hex(out), hex(expected));
  std::string one_shot = in;
  std::string room(64, '\x55');
  il = one_shot.size();
  ol = room.size();
  EXPECT_EQ(_icv_iconvstr(one_shot.data(), &il, room.data(), &ol, 0), 0u);
  EXPECT_EQ(il, in.size() - 3);
  EXPECT_EQ(hex(room.substr(0, room.size() - ol)), hex("\xD6\xD0"));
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
