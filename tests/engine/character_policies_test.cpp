// Illegal input and characters without a GB2312 form under every policy.
#include <errno.h>
#include <gtest/gtest.h>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/engine_internal.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "test_support.h"

using test::Call;
using test::convert;
using test::Handle;
using test::hex;
using test::ucs4le;

namespace {

// The in field holds UCS-4LE bytes and out the exact bytes expected back. The what text only
// labels failure messages, and err is compared only when result is (size_t)-1.
struct PolicyCase {
  const char *what;
  int flags;
  std::string in;
  std::string out;
  size_t result;  // (size_t)-1 for a failing call
  int err;
};

// Because s is a C string, the copy stops at the first zero byte: ascii("\x41\x00") yields the
// single byte 0x41. The truncation case therefore feeds one whole character followed by one stray
// byte.
std::string ascii(const char *s) { return s; }

}  // namespace

// Each case runs as one call, and split after every character with a
// buffer of every size that holds the largest replacement: the output and
// the count must not depend on how the caller feeds the text.
TEST(CharacterPolicies, TableOfCases) {
  const int HEX = GENERIC_HEX_ILLEGAL, DIS = GENERIC_DISCARD_ILLEGAL,
            REP = GENERIC_STR_REPLACE_ILLEGAL, NHEX = GENERIC_HEX_NON_ID,
            NDIS = GENERIC_DISCARD_NON_ID, TR = GENERIC_TRANSLITERATE;
  // An escape is made from input bytes, not from the code point: one six-letter group per byte, in
  // input order. U+00C0 arrives as C0 00 00 00, so it becomes four groups and 24 output bytes. In
  // the result column, characters without a GB2312 form count even when they are discarded or
  // escaped, while illegal ones add nothing.
  const PolicyCase cases[] = {
      {"non-identical, no flags", 0, ucs4le({0xC0}), "?", 1, 0},
      {"non-identical, escaped", NHEX, ucs4le({0xC0}), "NI--C0NI--00NI--00NI--00", 1, 0},
      {"non-identical, discarded", NDIS, ucs4le({0xC0}), "", 1, 0},
      {"two non-identical", 0, ucs4le({0xC0, 0x41, 0x20AC}), "?A?", 2, 0},
      {"escape bytes in input order", NHEX, ucs4le({0x10FFFF}), "NI--FFNI--FFNI--10NI--00", 1, 0},
      {"above U+10FFFF", 0, ucs4le({0x7FFFFFFF, 0x110000}), "??", 2, 0},
      {"discard wins over escape", NDIS | NHEX, ucs4le({0xC0}), "", 1, 0},
      {"escape wins over transliteration", NHEX | TR, ucs4le({0xC0}), "NI--C0NI--00NI--00NI--00", 1,
       0},
      {"illegal, no flags", 0, ucs4le({0x41, 0xD800}), "A", (size_t)-1, EILSEQ},
      {"illegal, escaped", HEX, ucs4le({0xD800}), "IL--00IL--D8IL--00IL--00", 0, 0},
      {"illegal, discarded", DIS, ucs4le({0xD800, 0x41}), "A", 0, 0},
      {"illegal, replaced", REP, ucs4le({0xFFFE, 0x41}), "?A", 0, 0},
      {"discard wins over escape (illegal)", DIS | HEX, ucs4le({0xD800}), "", 0, 0},
      {"replace wins over escape", REP | HEX, ucs4le({0xDFFF}), "?", 0, 0},
      {"discard wins over replace", DIS | REP, ucs4le({0xDFFF}), "", 0, 0},
      {"top bit set is illegal", HEX, ucs4le({0x80000000}), "IL--00IL--00IL--00IL--80", 0, 0},
      {"illegal is never counted", HEX | NDIS, ucs4le({0xD800, 0xC0, 0xFFFF}),
       "IL--00IL--D8IL--00IL--00IL--FFIL--FFIL--00IL--00", 1, 0},
      {"illegal policies leave non-identical alone", DIS | REP | HEX, ucs4le({0xC0}), "?", 1, 0},
      {"non-identical policies leave illegal alone", NDIS | NHEX | TR, ucs4le({0xD800}), "",
       (size_t)-1, EILSEQ},
      {"mark writes nothing whatever the flags", 0x7FFF, ucs4le({0xFEFF, 0x41, 0xFEFF}), "A", 0, 0},
      {"a truncated character is no illegal character here", DIS | REP | HEX,
       ucs4le({0x41}) + ascii("\x41\x00"), "A", (size_t)-1, EINVAL},
  };
  for (const PolicyCase &c : cases) {
    Handle h(c.flags);
    // The room of 256 is far above the longest expected output, 48 bytes for two escaped illegal
    // characters, so a failure here can only come from the input and never from a full buffer.
    const Call whole = convert(h.cd(), c.in, 256);
    EXPECT_EQ(whole.out, c.out) << c.what;
    EXPECT_EQ(whole.result, c.result) << c.what;
    if (c.result == (size_t)-1) {
      EXPECT_EQ(whole.err, c.err) << c.what;
      // Failing cases end here, because the split runs below compare a total over several calls,
      // which has a meaning only when the text converts to its end.
      continue;
    }
    // 24 is four bytes times six letters, the largest replacement for one character. With less
    // room an escape could never be written, however often the call was repeated.
    for (size_t room = 24; room <= 30; ++room)
      for (size_t cut = 0; cut <= c.in.size(); cut += 4) {
        // A cut at 0 or at the full size leaves one of the two pieces empty, so the loop also
        // covers a call with nothing to convert.
        const test::Run r = test::run_pieces(c.flags, c.in, {cut}, room);
        EXPECT_EQ(r.out, c.out) << c.what << " cut " << cut << " room " << room;
        EXPECT_EQ(r.total, c.result) << c.what << " cut " << cut << " room " << room;
      }
  }
}

TEST(CharacterPolicies, EscapeThatDoesNotFitIsUndoneAsAWhole) {
  Handle h(GENERIC_HEX_NON_ID);
  // The A takes one byte and leaves 23, one short of the 24 that the escape of U+00C0 needs. Three
  // complete groups would fit in that space, yet none of them may stay in the output.
  const Call c = convert(h.cd(), ucs4le({0x41, 0xC0}), 1 + 23);
  EXPECT_EQ(c.result, (size_t)-1);
  EXPECT_EQ(c.err, E2BIG);
  EXPECT_EQ(c.out, "A");
  EXPECT_EQ(c.out_left, 23u);
  // Only the A is consumed, so the input pointer rests on U+00C0 and the caller can retry from
  // there.
  EXPECT_EQ(c.consumed, 4u);
  // The next call with room treats the character again from the start.
  const Call again = convert(h.cd(), ucs4le({0xC0}), 24);
  EXPECT_EQ(again.out, "NI--C0NI--00NI--00NI--00");
  EXPECT_EQ(again.result, 1u);
}

TEST(CharacterPolicies, FailingCallCountsOnlyWhatItConverted) {
  Handle h;
  // U+00C0 and U+00C1 take one byte each and leave one, too little for the two bytes of U+554A.
  // The call stops there, so U+00C2 is never reached or counted.
  const Call c = convert(h.cd(), ucs4le({0xC0, 0xC1, 0x554A, 0xC2}), 3);
  EXPECT_EQ(c.err, E2BIG);
  EXPECT_EQ(c.out, "??");
  // The call itself returns (size_t)-1, so the count of what was converted before the failure has
  // to be read from the handle.
  EXPECT_EQ(h.st()->num_non_identical, 2u);
  // A count carried over from the failed call would give 3 here. It is 1, so each call starts
  // counting from zero.
  const Call d = convert(h.cd(), ucs4le({0xC0, 0x554A}), 2);
  EXPECT_EQ(d.err, E2BIG);
  EXPECT_EQ(h.st()->num_non_identical, 1u);
}

// A source whose reader saves raw bytes of its own: escapes are made from
// them instead of the input bytes, and they are forgotten after each
// character.
namespace {
// Wraps the ordinary reader and leaves its result unchanged. The first byte is examined only after
// a full four-byte read, so a short input is not looked at.
int32_t read_with_raw_bytes(generic_iconv_state *st, const unsigned char *in, size_t left,
                            uint32_t *inc) {
  const int32_t n = read_ucs4_char(st, in, left, inc);
  if (n == 4 && in[0] == 0xC0) {
    st->raw_bytes[0] = 0xAB;
    st->raw_bytes[1] = 0xCD;
    st->raw_len = 2;
  }
  return n;
}
}  // namespace

TEST(CharacterPolicies, EscapesUseSavedRawBytes) {
  // The change is made on a local copy, so the shared descriptor stays as it is for other tests.
  // The copy has to outlive st, which keeps a pointer to it.
  encoding_desc source = ucs4le_desc;
  source.read_char = read_with_raw_bytes;
  generic_iconv_state st{};
  st.from_enc = &source;
  st.to_enc = &gb2312_desc;
  st.flags = GENERIC_HEX_NON_ID;
  ASSERT_EQ(_generic_iconv_open(&st), 1);
  const std::string in = ucs4le({0xC0, 0xC1});
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char out[128];
  char *op = out;
  size_t ol = sizeof out;
  // U+00C0 is escaped from its two saved bytes, AB CD, giving two groups. U+00C1 saves none and
  // falls back to its four input bytes. Had the saved bytes been kept, AB and CD would show up
  // again in the second escape.
  EXPECT_EQ(_generic_iconv(&st, &ip, &il, &op, &ol), 2u);
  EXPECT_EQ(std::string(out, (size_t)(op - out)),
            "NI--ABNI--CD"
            "NI--C1NI--00NI--00NI--00");
  EXPECT_EQ(st.raw_len, 0u);
  _generic_iconv_close(&st);
}

TEST(CharacterPolicies, ReplaceWithHexStringBuildsOneEscapePerByte) {
  Handle h;
  uint32_t target[24];
  const unsigned char src[2] = {0x0F, 0xA0};
  const uint32_t prefix[4] = {'I', 'L', '-', '-'};
  // The return value is a length in bytes, not in codes: two source bytes give twelve letters of
  // four bytes each, hence 48.
  ASSERT_EQ(replace_with_hex_string(h.st(), prefix, src, 2, target), 48u);
  std::string s;
  for (uint32_t t : target) s.push_back((char)t);
  EXPECT_EQ(s.substr(0, 12), "IL--0FIL--A0");
  EXPECT_EQ(replace_with_hex_string(h.st(), prefix, src, 0, target), 0u);
}

// A target that cannot write the escape letters breaks the engine's
// invariants: the process stops rather than writing a wrong escape.
namespace {
// Returns 8, the byte length of two codes, where an escape letter must map to exactly one code of
// four bytes.
int32_t two_codes_per_value(uint32_t *inc, const uint32_t *ucs4, size_t) {
  inc[0] = inc[1] = *ucs4;
  return 8;
}
// Returns 0, meaning no code was produced for the value.
int32_t no_ascii(uint32_t *, const uint32_t *, size_t) { return 0; }
}  // namespace

TEST(CharacterPolicies, TargetsThatCannotWriteEscapesAreBrokenInvariants) {
  encoding_desc wide = gb2312_desc;
  wide.ucs4_to_inc = two_codes_per_value;
  // The state is never opened. The helpers are called directly and need only the descriptors set
  // here.
  generic_iconv_state st{};
  st.from_enc = &ucs4le_desc;
  st.to_enc = &wide;
  uint32_t target[GENERIC_TARGET_INCS_MAX];
  const unsigned char b = 0x41;
  EXPECT_DEATH(replace_with_hex_string(&st, GENERIC_NON_ID_UCS4_REPLACE_PREFIX, &b, 1, target),
               "len == sizeof\\(unsigned\\)");

  encoding_desc mute = gb2312_desc;
  mute.ucs4_to_inc = no_ascii;
  // The same state now points at a target that yields nothing, so the next helper trips on an
  // empty result instead of a doubled one.
  st.to_enc = &mute;
  const uint32_t held[1] = {'N'};
  EXPECT_DEATH(incs_to_incs(&st, held, 1, target), "ret_len > 0");
}
