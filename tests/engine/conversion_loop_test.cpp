// The conversion call: whole-character commits and the errors it reports.
#include <errno.h>
#include <gtest/gtest.h>

#include "test_support.h"

using test::bytes;
using test::Call;
using test::convert;
using test::flush;
using test::Handle;
using test::hex;
using test::ucs4le;

TEST(ConversionLoop, StepByStepExampleOfTheDesign) {
  Handle h;
  // The first four bytes are U+554A in little-endian order and give B0 A1; the next four are
  // U+00C0, which has no GB2312 form and gives 3F. Three of the 16 bytes are used, so 13 remain.
  const Call c = convert(h.cd(), bytes({0x4A, 0x55, 0, 0, 0xC0, 0, 0, 0}), 16);
  EXPECT_EQ(c.result, 1u);
  EXPECT_EQ(hex(c.out), "B0 A1 3F");
  EXPECT_EQ(c.out_left, 13u);
  EXPECT_EQ(c.in_left, 0u);
  const Call f = flush(h.cd(), 16);
  EXPECT_EQ(f.result, 0u);
  EXPECT_EQ(f.out, "");
}

TEST(ConversionLoop, NullHandleIsEbadf) {
  char in[4] = {0x41, 0, 0, 0};
  char *ip = in;
  size_t il = 4;
  char out[4];
  char *op = out;
  size_t ol = 4;
  errno = 0;
  EXPECT_EQ(_icv_iconv(nullptr, &ip, &il, &op, &ol), (size_t)-1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  // The handle is checked before the other arguments, so even null pointers throughout give EBADF.
  EXPECT_EQ(_generic_iconv(nullptr, nullptr, nullptr, nullptr, nullptr), (size_t)-1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(ip, in);
  EXPECT_EQ(il, 4u);
}

TEST(ConversionLoop, NoInputBytesReturnsZeroWithoutFlushing) {
  Handle h(GENERIC_RESTORE_NON_ID);
  EXPECT_EQ(convert(h.cd(), ucs4le("NI-"), 16).result, 0u);
  ASSERT_EQ(h.st()->pending_len, 3u);
  // An empty string still passes a valid input pointer with a length of zero. That differs from
  // the null input of a flush and must leave the held text alone.
  const Call c = convert(h.cd(), "", 16);
  EXPECT_EQ(c.result, 0u);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(h.st()->pending_len, 3u);  // a flush would have written them
}

TEST(ConversionLoop, NoOutputRoomIsE2bigBeforeReading) {
  Handle h;
  // Even illegal input is not looked at: the room is checked first.
  const Call c = convert(h.cd(), ucs4le({0xD800}), 0);
  EXPECT_EQ(c.result, (size_t)-1);
  EXPECT_EQ(c.err, E2BIG);
  EXPECT_EQ(c.consumed, 0u);
}

TEST(ConversionLoop, CharacterThatDoesNotFitIsNotConsumed) {
  Handle h;
  // After A one byte is free, but U+554A needs two. The A stays written and consumed, and U+554A
  // is left whole for the next call.
  const Call c = convert(h.cd(), ucs4le({0x41, 0x554A, 0x42}), 2);
  EXPECT_EQ(c.result, (size_t)-1);
  EXPECT_EQ(c.err, E2BIG);
  EXPECT_EQ(c.out, "A");
  EXPECT_EQ(c.out_left, 1u);
  EXPECT_EQ(c.consumed, 4u);  // at U+554A
}

// The mark would need no space, but room is checked before the next character is read, so the
// engine cannot know that. The caller gets E2BIG and passes the mark again with a new buffer.
TEST(ConversionLoop, ExactlyFullOutputWithInputLeftIsE2bigEvenForAMark) {
  Handle h;
  const Call c = convert(h.cd(), ucs4le({0x554A, 0xFEFF}), 2);
  EXPECT_EQ(c.result, (size_t)-1);
  EXPECT_EQ(c.err, E2BIG);
  EXPECT_EQ(hex(c.out), "B0 A1");
  EXPECT_EQ(c.consumed, 4u);
  EXPECT_EQ(c.in_left, 4u);
}

TEST(ConversionLoop, TruncatedLastCharacterIsEinvalAtThatCharacter) {
  for (size_t stray = 1; stray <= 3; ++stray) {
    Handle h;
    // One to three extra bytes cannot form a four-byte character. They remain unconsumed, so the
    // caller can put them in front of the next block.
    const std::string in = ucs4le({0x554A}) + std::string(stray, '\x41');
    const Call c = convert(h.cd(), in, 16);
    EXPECT_EQ(c.result, (size_t)-1);
    EXPECT_EQ(c.err, EINVAL);
    EXPECT_EQ(hex(c.out), "B0 A1");
    EXPECT_EQ(c.consumed, 4u);
    EXPECT_EQ(c.in_left, stray);
  }
}

TEST(ConversionLoop, IllegalCharacterWithoutPolicyIsEilseqAtThatCharacter) {
  Handle h;
  const Call c = convert(h.cd(), ucs4le({0x41, 0x42, 0xDFFF, 0x43}), 16);
  EXPECT_EQ(c.result, (size_t)-1);
  EXPECT_EQ(c.err, EILSEQ);
  EXPECT_EQ(c.out, "AB");
  // Two characters of four bytes come before U+DFFF, so the input pointer rests exactly on it, and
  // what precedes it has already been written.
  EXPECT_EQ(c.consumed, 8u);
  // The caller can skip the character and go on from the same handle.
  const Call rest = convert(h.cd(), ucs4le({0x43}), 16);
  EXPECT_EQ(rest.out, "C");
}

TEST(ConversionLoop, NulIsAnOrdinaryCharacter) {
  Handle h;
  const Call c = convert(h.cd(), ucs4le({0x41, 0, 0x42}), 16);
  EXPECT_EQ(c.result, 0u);
  // The explicit length 3 is needed, since a string built from the bare literal would end at the
  // zero byte.
  EXPECT_EQ(c.out, std::string("A\0B", 3));
}

TEST(ConversionLoop, ErrnoIsClearedBySuccess) {
  Handle h;
  const Call c = convert(h.cd(), ucs4le("abc"), 16);
  EXPECT_EQ(c.result, 0u);
  EXPECT_EQ(c.err, 0);
}

TEST(ConversionLoop, ResultCountsOnlyThisCall) {
  Handle h;
  EXPECT_EQ(convert(h.cd(), ucs4le({0xC0, 0xC1}), 16).result, 2u);
  // The two replacements of the call before must not be added to this one's single replacement.
  EXPECT_EQ(convert(h.cd(), ucs4le({0xC0, 0x41}), 16).result, 1u);
  EXPECT_EQ(convert(h.cd(), ucs4le({0x41}), 16).result, 0u);
}

// Every split of the input on a character boundary, with every output
// buffer size that holds one character, gives the same bytes and total.
TEST(ConversionLoop, PiecesAndSmallBuffersGiveTheSameResult) {
  // Mixes one- and two-byte output, a mark that writes nothing, and two characters without a
  // GB2312 form, U+00C0 and U+10FFFF, which make up the total of 2.
  const std::string in =
      ucs4le("浮云终日行, ") + ucs4le({0xFEFF, 0xC0, 0x3000, 0x9F44, 0x10FFFF}) + ucs4le("A!");
  const test::Run whole = test::run_whole(0, in);
  ASSERT_EQ(whole.err, 0);
  EXPECT_EQ(whole.total, 2u);
  // Room starts at 2 because a GB2312 character outside ASCII takes two bytes; with one byte the
  // call could never get past it. Cuts step by 4 so that no character is split.
  for (size_t room = 2; room <= 8; ++room)
    for (size_t cut = 0; cut <= in.size(); cut += 4) {
      const test::Run r = test::run_pieces(0, in, {cut}, room);
      EXPECT_EQ(r.out, whole.out) << "cut " << cut << " room " << room;
      EXPECT_EQ(r.total, whole.total) << "cut " << cut << " room " << room;
    }
}
