// _icv_iconvctl: reading and changing a handle's behaviour flags.
#include <errno.h>
#include <gtest/gtest.h>

#include "test_support.h"

using test::convert;
using test::Handle;
using test::ucs4le;

namespace {
// The same int carries the value in and the answer out. It is copied to out whatever the call
// returned, so callers that care about success must check the result as well.
int ctl(void *cd, int request, int value = 0, int *out = nullptr) {
  int arg = value;
  const int r = _icv_iconvctl(cd, request, &arg);
  if (out) *out = arg;
  return r;
}
}  // namespace

TEST(ControlRequests, GetFlagsReportsTheWordAsPassed) {
  // Mixes a flag the tests use elsewhere with other bits, including the sign bit, to show that the
  // word comes back unmasked.
  const int word = (int)0x80000000u | GENERIC_HEX_NON_ID | 0x0010;
  Handle h(word);
  int flags = 0;
  EXPECT_EQ(ctl(h.cd(), ICVCTL_GET_FLAGS, 0, &flags), 0);
  EXPECT_EQ(flags, word);
}

TEST(ControlRequests, DiscardSetsAndClearsBothBitsTogether) {
  Handle h(GENERIC_TRANSLITERATE);
  int v = -1;
  // Any nonzero value switches discarding on, here 2, and the transliterate bit set at opening
  // must survive.
  EXPECT_EQ(ctl(h.cd(), ICVCTL_SET_DISCARD, 2), 0);
  ctl(h.cd(), ICVCTL_GET_FLAGS, 0, &v);
  EXPECT_EQ(v, GENERIC_TRANSLITERATE | GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID);
  EXPECT_EQ(convert(h.cd(), ucs4le({0x41, 0xD800, 0xC0, 0x42}), 8).out, "AB");
  // Setting the flags replaces the whole word, which leaves just one discard bit. The discard
  // query answers 1 when either bit is set, so it cannot tell them apart.
  EXPECT_EQ(ctl(h.cd(), ICVCTL_SET_FLAGS, GENERIC_DISCARD_ILLEGAL), 0);
  ctl(h.cd(), ICVCTL_GET_DISCARD, 0, &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ctl(h.cd(), ICVCTL_SET_FLAGS, GENERIC_DISCARD_NON_ID | GENERIC_TRANSLITERATE), 0);
  ctl(h.cd(), ICVCTL_GET_DISCARD, 0, &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ctl(h.cd(), ICVCTL_SET_DISCARD, 0), 0);
  ctl(h.cd(), ICVCTL_GET_FLAGS, 0, &v);
  EXPECT_EQ(v, GENERIC_TRANSLITERATE);
  ctl(h.cd(), ICVCTL_GET_DISCARD, 0, &v);
  EXPECT_EQ(v, 0);
}

TEST(ControlRequests, TransliterateIsOneBitAndNeedsNoLibraryToBeSet) {
  Handle h(GENERIC_HEX_ILLEGAL);
  int v = -1;
  ctl(h.cd(), ICVCTL_GET_TRANSLITERATE, 0, &v);
  EXPECT_EQ(v, 0);
  // The value 7 is reduced to yes or no and reads back as 1; the other flags are left alone.
  EXPECT_EQ(ctl(h.cd(), ICVCTL_SET_TRANSLITERATE, 7), 0);
  ctl(h.cd(), ICVCTL_GET_TRANSLITERATE, 0, &v);
  EXPECT_EQ(v, 1);
  ctl(h.cd(), ICVCTL_GET_FLAGS, 0, &v);
  EXPECT_EQ(v, GENERIC_HEX_ILLEGAL | GENERIC_TRANSLITERATE);
  // The replacement is certain only when no transliteration function was loaded, so the check is
  // skipped otherwise.
  if (h.st()->translit_fn == nullptr) {
    EXPECT_EQ(convert(h.cd(), ucs4le({0x8AAA}), 8).out, "?");
  }
  EXPECT_EQ(ctl(h.cd(), ICVCTL_SET_TRANSLITERATE, 0), 0);
  ctl(h.cd(), ICVCTL_GET_FLAGS, 0, &v);
  EXPECT_EQ(v, GENERIC_HEX_ILLEGAL);
}

TEST(ControlRequests, Ctl7ValueIsZero) {
  Handle h;
  int v = -1;
  EXPECT_EQ(ctl(h.cd(), ICVCTL_GET_CTL7_VALUE, 0, &v), 0);
  EXPECT_EQ(v, 0);
}

TEST(ControlRequests, OtherCodesAreEnotsupAndChangeNothing) {
  Handle h(GENERIC_HEX_NON_ID);
  for (int code : {0, 8, 9, 100, -1, -4, (int)0x80000001u}) {
    // The odd start value shows that a rejected request does not write to its argument.
    int arg = 12345;
    errno = 0;
    EXPECT_EQ(_icv_iconvctl(h.cd(), code, &arg), -1) << code;
    EXPECT_EQ(errno, ENOTSUP) << code;
    EXPECT_EQ(arg, 12345) << code;
    EXPECT_EQ(h.st()->flags, GENERIC_HEX_NON_ID) << code;
  }
}

TEST(ControlRequests, ChangesTakeEffectWithTheNextCallAndKeepWhatIsHeldBack) {
  Handle h(GENERIC_RESTORE_NON_ID);
  convert(h.cd(), ucs4le("NI-"), 8);
  EXPECT_EQ(ctl(h.cd(), ICVCTL_SET_DISCARD, 1), 0);
  EXPECT_EQ(h.st()->pending_len, 3u);
  // The held "NI-" and the new "-42" complete NI--42, which restores the byte 0x42, B. Restoration
  // is still on because only the discard bits changed, and U+00C0 then vanishes under the new
  // policy.
  EXPECT_EQ(convert(h.cd(), ucs4le("-42\xC3\x80"), 8).out, "B");
}

TEST(ControlRequests, NullHandleOrArgumentStopsTheProcess) {
  Handle h;
  int arg = 0;
  EXPECT_DEATH(_icv_iconvctl(nullptr, ICVCTL_GET_FLAGS, &arg), "cd != NULL && arg != NULL");
  EXPECT_DEATH(_icv_iconvctl(h.cd(), ICVCTL_GET_FLAGS, nullptr), "cd != NULL && arg != NULL");
}
