// Turning NI--xx and IL--xx escapes in the input back into bytes.
#include <errno.h>
#include <gtest/gtest.h>

#include "test_support.h"

using test::Call;
using test::convert;
using test::flush;
using test::Handle;
using test::hex;
using test::ucs4le;

namespace {

// Each flag enables one prefix only. Escapes with the other prefix pass through as ordinary text.
const int NI = GENERIC_RESTORE_NON_ID, IL = GENERIC_RESTORE_ILLEGAL;

struct RestoreCase {
  int flags;
  std::string text;  // converted to UCS-4LE
  std::string out;
  size_t result;
};

}  // namespace

TEST(EscapeRestoration, OneCallCases) {
  // A failed match may hide the start of a real escape. In "NNI--41" the second N breaks the first
  // attempt, so the first N is written and matching resumes at the second, giving "NA". In
  // "NIL--41" with both flags the L breaks NI but continues IL, which again gives "NA". Hex digits
  // may be in either case, but the prefix must be in capitals.
  const RestoreCase cases[] = {
      {NI, "NI--41", "\x41", 0},
      {NI, "NI--e4", "\xE4", 0},
      {NI, "NI--E4", "\xE4", 0},
      {NI, "NI--E4NI--B8NI--AD", "\xE4\xB8\xAD", 0},
      {NI, "NI--00", std::string(1, '\0'), 0},
      {NI, "NI--ff", "\xFF", 0},
      {NI, "IL--41", "IL--41", 0},
      {IL, "IL--41", "\x41", 0},
      {NI | IL, "IL--41NI--42", "AB", 0},
      {IL, "NI--41", "NI--41", 0},
      {NI, "ni--41", "ni--41", 0},
      {NI, "NI-41", "NI-41", 0},
      {NI, "NI--4G", "NI--4G", 0},
      {NI, "NI-NI--41", "NI-A", 0},
      {NI, "NNI--41", "NA", 0},
      {NI | IL, "NIL--41", "NA", 0},
      {NI, "x啊NI--41\xC3\x80", "x\xB0\xA1\x41?", 1},
      {NI, "NI--\xC3\x80", "NI--?", 1},
  };
  for (const RestoreCase &c : cases) {
    Handle h(c.flags);
    // The restored byte goes straight to the output without conversion, so E4 can appear alone
    // although it is no complete GB2312 character.
    const Call r = convert(h.cd(), ucs4le(c.text), 64);
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.text;
    EXPECT_EQ(r.result, c.result) << c.text;
    EXPECT_EQ(r.in_left, 0u) << c.text;
  }
}

TEST(EscapeRestoration, AMarkInsideAnEscapeBreaksIt) {
  Handle h(NI);
  // The mark produces no output of its own but ends the match, so the letters on both sides stay
  // text.
  const Call r = convert(h.cd(), ucs4le({'N', 'I', 0xFEFF, '-', '-', '4', '1'}), 64);
  EXPECT_EQ(r.out, "NI--41");
  EXPECT_EQ(r.result, 0u);
}

TEST(EscapeRestoration, EscapeCutByTheEndOfACallIsCompletedByTheNext) {
  Handle h(NI);
  // All three letters are reported as consumed although nothing was written. They now live in the
  // handle, and the caller must not pass them again.
  const Call first = convert(h.cd(), ucs4le("NI-"), 64);
  EXPECT_EQ(first.result, 0u);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.in_left, 0u);
  const Call second = convert(h.cd(), ucs4le("-41"), 64);
  EXPECT_EQ(hex(second.out), "41");
  EXPECT_EQ(second.in_left, 0u);
}

TEST(EscapeRestoration, EveryCutOfAnEscapeStillRestoresIt) {
  const std::string in = ucs4le("aNI--E4bIL--B8c");
  // The cut visits each character boundary, including both ends, and so falls inside the NI and
  // the IL escape at every possible letter.
  for (size_t cut = 0; cut <= in.size(); cut += 4) {
    const test::Run r = test::run_pieces(NI | IL, in, {cut}, 16);
    EXPECT_EQ(hex(r.out), hex("a\xE4"
                              "b\xB8"
                              "c"))
        << "cut " << cut;
  }
}

TEST(EscapeRestoration, HeldBackTextIsReleasedWithoutSearchingIt) {
  Handle h(NI);
  convert(h.cd(), ucs4le("NI-"), 64);
  // In a single call the same nine letters give "NI-A". Here the first three were held back from
  // an earlier call, and the escape that follows them stays text as well.
  const Call r = convert(h.cd(), ucs4le("NI--41"), 64);
  EXPECT_EQ(r.out, "NI-NI--41");
  EXPECT_EQ(h.st()->pending_len, 0u);
}

TEST(EscapeRestoration, ReleasedTextThatDoesNotFitLeavesTheCallUntouched) {
  Handle h(NI);
  convert(h.cd(), ucs4le("NI-"), 64);
  // The x breaks the match, so the three held letters must go out first, and two bytes cannot take
  // them. Nothing is written in part, x stays unconsumed and the letters stay held, so the same
  // call can be repeated with more room.
  const Call tight = convert(h.cd(), ucs4le("x"), 2);
  EXPECT_EQ(tight.result, (size_t)-1);
  EXPECT_EQ(tight.err, E2BIG);
  EXPECT_EQ(tight.consumed, 0u);
  EXPECT_EQ(tight.out, "");
  EXPECT_EQ(tight.out_left, 2u);
  EXPECT_EQ(h.st()->pending_len, 3u);
  EXPECT_EQ(convert(h.cd(), ucs4le("x"), 8).out, "NI-x");
}

TEST(EscapeRestoration, FlushWritesAHeldBackEscapeAsText) {
  Handle h(NI);
  convert(h.cd(), ucs4le("xNI--4"), 64);
  // The x was already written by the first call. Only the five letters of the unfinished escape
  // are still held.
  EXPECT_EQ(flush(h.cd(), 8).out, "NI--4");
}

TEST(EscapeRestoration, OutputExactlyFullAfterARestoredByteIsE2big) {
  Handle h(NI);
  // Six letters of four bytes shrink to one output byte, which fills the buffer. Since B is still
  // waiting, the call ends with E2BIG and not with success.
  const Call r = convert(h.cd(), ucs4le("NI--41B"), 1);
  EXPECT_EQ(r.result, (size_t)-1);
  EXPECT_EQ(r.err, E2BIG);
  EXPECT_EQ(r.out, "A");
  EXPECT_EQ(r.consumed, 24u);  // the escape is consumed, B is left
}

TEST(EscapeRestoration, IllegalInputBreaksAnEscapeAndFailsAsUsual) {
  Handle h(NI);
  const Call r = convert(h.cd(), ucs4le({'N', 'I', 0xD800}), 64);
  EXPECT_EQ(r.result, (size_t)-1);
  EXPECT_EQ(r.err, EILSEQ);
  EXPECT_EQ(r.out, "NI");
  EXPECT_EQ(r.consumed, 8u);
}

// A character cut by the end of the input does not break the escape: the
// caller gets EINVAL at it and calls again with the rest.
TEST(EscapeRestoration, ACutCharacterKeepsTheEscapeHeldBack) {
  Handle h(NI);
  const std::string in = ucs4le("NI--41");
  const Call first = convert(h.cd(), in.substr(0, 10), 64);
  EXPECT_EQ(first.result, (size_t)-1);
  EXPECT_EQ(first.err, EINVAL);
  EXPECT_EQ(first.consumed, 8u);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(h.st()->pending_len, 2u);
  const Call rest = convert(h.cd(), in.substr(8), 64);
  EXPECT_EQ(hex(rest.out), "41");
}

TEST(EscapeRestoration, ClearingTheFlagsLeavesHeldBackTextForTheFlush) {
  Handle h(NI);
  convert(h.cd(), ucs4le("NI"), 64);
  int flags = 0;
  ASSERT_EQ(_icv_iconvctl(h.cd(), ICVCTL_SET_FLAGS, &flags), 0);
  // With restoration off the held letters are not looked at, so abc is written ahead of the older
  // NI, which comes out only with the flush.
  EXPECT_EQ(convert(h.cd(), ucs4le("abc"), 64).out, "abc");
  EXPECT_EQ(flush(h.cd(), 8).out, "NI");
}

// Text escaped on the way out comes back as the original bytes when the
// escapes are read back in with restoration on.
TEST(EscapeRestoration, EscapesRoundTripToTheOriginalBytes) {
  const std::string original = ucs4le("A\xC3\x80啊\xE2\x82\xAC");  // A, U+00C0, 啊, U+20AC
  Handle out(GENERIC_HEX_NON_ID);
  const Call escaped = convert(out.cd(), original, 256);
  ASSERT_EQ(escaped.result, 2u);
  ASSERT_EQ(escaped.out, "ANI--C0NI--00NI--00NI--00\xB0\xA1NI--ACNI--20NI--00NI--00");
  // Read back: the escape text as UCS-4LE, GB2312 bytes kept as they are.
  std::string back_in;
  // A byte from 0x80 up is the first of a two-byte character, so its second byte is skipped.
  // U+554A can be put in directly because it is the only such character in the text.
  for (size_t i = 0; i < escaped.out.size(); ++i) {
    const unsigned char b = (unsigned char)escaped.out[i];
    if (b < 0x80)
      back_in += ucs4le({b});
    else {
      back_in += ucs4le({0x554A});
      ++i;
    }
  }
  Handle in(GENERIC_RESTORE_NON_ID);
  const Call restored = convert(in.cd(), back_in, 256);
  // Restoration brings back the UCS-4LE bytes that were escaped, not GB2312 text. Offsets 4 and 12
  // are where U+00C0 and U+20AC lie in the original, four bytes each.
  EXPECT_EQ(hex(restored.out),
            hex("A" + original.substr(4, 4) + "\xB0\xA1" + original.substr(12, 4)));
}

TEST(EscapeRestoration, RestoredBytesAreNotCounted) {
  Handle h(NI | GENERIC_HEX_NON_ID);
  const Call r = convert(h.cd(), ucs4le("NI--C0\xC3\x80"), 64);
  // The escape becomes the single byte C0 and adds nothing; the real U+00C0 after it is escaped
  // and makes up the count of 1.
  EXPECT_EQ(r.result, 1u);
  EXPECT_EQ(r.out, "\xC0NI--C0NI--00NI--00NI--00");
}
