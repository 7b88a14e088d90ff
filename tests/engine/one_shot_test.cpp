// _icv_iconvstr: a whole string in one call on a private handle.
#include <errno.h>
#include <gtest/gtest.h>

#include "test_support.h"

using test::hex;
using test::ucs4le;

namespace {

struct OneShot {
  size_t result;
  int err;
  std::string out;
  size_t in_left;
  size_t out_left;
};

OneShot iconvstr(const std::string &in, size_t room, int flags) {
  std::string buf(room + 1, '\x5A');
  std::string input = in;  // the call must not need more than the bytes given
  size_t il = input.size(), ol = room;
  errno = 0;
  const size_t r = _icv_iconvstr(input.data(), &il, buf.data(), &ol, flags);
  // Braced initialisers are evaluated left to right, so errno is read before substr can allocate
  // and change it.
  return {r, errno, buf.substr(0, room - ol), il, ol};
}

}  // namespace

TEST(OneShot, ConvertsAndFlushes) {
  const OneShot r = iconvstr(ucs4le("啊A\xC3\x80"), 16, 0);
  // The last character, 0xC0, has no GB2312 form: it becomes '?' and is the one counted. The
  // output takes 2 + 1 + 1 of the 16 bytes.
  EXPECT_EQ(r.result, 1u);
  EXPECT_EQ(hex(r.out), "B0 A1 41 3F");
  EXPECT_EQ(r.in_left, 0u);
  EXPECT_EQ(r.out_left, 12u);
}

TEST(OneShot, OnlyTheTwoOneShotBitsAreKept) {
  // All bits set: illegal input becomes '?' and NULs are skipped, but
  // characters without a form are still '?' (never discarded or escaped)
  // and escapes are not restored.
  const std::string in = ucs4le({0x41, 0xD800, 0, 0xC0}) + ucs4le("NI--41") + ucs4le({0x42});
  const OneShot r = iconvstr(in, 64, -1);
  // The two '?' differ: 0xD800 is illegal and not counted, while 0xC0 lacks a form and is, hence
  // 1.
  EXPECT_EQ(r.result, 1u);
  EXPECT_EQ(r.out, "A??NI--41B");
  EXPECT_EQ(r.in_left, 0u);
}

TEST(OneShot, NulEndsTheStringUnlessSkipped) {
  const std::string in = ucs4le({0x41, 0xC0, 0, 0x42});
  const OneShot stop = iconvstr(in, 16, 0);
  // Stopping at a NUL is a success that returns the count so far; in_left tells the caller that
  // input remains.
  EXPECT_EQ(stop.result, 1u);
  EXPECT_EQ(stop.out, "A?");
  EXPECT_EQ(stop.in_left, 8u);  // the NUL and what follows
  const OneShot skip = iconvstr(in, 16, GENERIC_STR_SKIP_NUL);
  EXPECT_EQ(skip.result, 1u);
  EXPECT_EQ(skip.out, "A?B");
  EXPECT_EQ(skip.in_left, 0u);
}

TEST(OneShot, TruncatedLastCharacter) {
  // A UCS-4 character has 4 bytes, so 1 to 3 cover each way to cut one short. With replacement the
  // whole tail gives a single '?', whatever its length, and is not counted.
  for (size_t stray = 1; stray <= 3; ++stray) {
    const std::string in = ucs4le("AB") + std::string(stray, '\x41');
    const OneShot fail = iconvstr(in, 16, 0);
    EXPECT_EQ(fail.result, (size_t)-1);
    EXPECT_EQ(fail.err, EINVAL);
    EXPECT_EQ(fail.out, "AB");
    EXPECT_EQ(fail.in_left, stray);
    const OneShot replaced = iconvstr(in, 16, GENERIC_STR_REPLACE_ILLEGAL);
    EXPECT_EQ(replaced.result, 0u);
    EXPECT_EQ(replaced.out, "AB?");
    EXPECT_EQ(replaced.in_left, 0u);
  }
}

TEST(OneShot, IllegalInputFailsAfterFlushingWhatCameBefore) {
  const OneShot r = iconvstr(ucs4le({0x41, 0xDFFF, 0x42}), 16, 0);
  EXPECT_EQ(r.result, (size_t)-1);
  EXPECT_EQ(r.err, EILSEQ);
  EXPECT_EQ(r.out, "A");
  // Of the 12 bytes only those of 'A' are consumed; the 8 left begin with the illegal value, so
  // in_left locates it.
  EXPECT_EQ(r.in_left, 8u);
  const OneShot replaced = iconvstr(ucs4le({0x41, 0xDFFF, 0x42}), 16, GENERIC_STR_REPLACE_ILLEGAL);
  EXPECT_EQ(replaced.out, "A?B");
  EXPECT_EQ(replaced.result, 0u);
}

TEST(OneShot, OutputTooSmallIsE2bigWithEverythingThatFitted) {
  const OneShot r = iconvstr(ucs4le("啊啊A"), 3, 0);
  EXPECT_EQ(r.result, (size_t)-1);
  EXPECT_EQ(r.err, E2BIG);
  // The second 啊 needs 2 bytes and 1 is left. Conversion stops there: 'A' would fit but must not
  // overtake it, so 8 input bytes remain.
  EXPECT_EQ(hex(r.out), "B0 A1");
  EXPECT_EQ(r.in_left, 8u);
  EXPECT_EQ(r.out_left, 1u);
}

TEST(OneShot, EmptyInput) {
  const OneShot r = iconvstr("", 4, 0);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.out, "");
}

TEST(OneShot, TheCallersPointersAreNotMoved) {
  std::string in = ucs4le("AB");
  char out[8];
  char *const in_ptr = in.data();
  size_t il = in.size(), ol = sizeof out;
  EXPECT_EQ(_icv_iconvstr(in_ptr, &il, out, &ol, 0), 0u);
  // The output's length follows from the room less what is left of it: 8 - 6 = 2.
  EXPECT_EQ(std::string(out, 2), "AB");
  EXPECT_EQ(il, 0u);
  EXPECT_EQ(ol, 6u);
}
