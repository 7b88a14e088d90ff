// Ending a text: a conversion call without input.
#include <errno.h>
#include <gtest/gtest.h>

#include "encodings/UCS-4.h"
#include "encodings/ucs_common.h"
#include "test_support.h"

using test::Call;
using test::convert;
using test::flush;
using test::Handle;
using test::ucs4le;

namespace {

// A handle holding back "NI-" of an escape cut by the end of the input.
struct HeldBack : Handle {
  // ASSERT cannot be used in a constructor, so these checks do not stop a test; the tests rely on
  // three characters pending and none written.
  HeldBack() : Handle(GENERIC_RESTORE_NON_ID) {
    const Call c = convert(cd(), ucs4le("NI-"), 16);
    EXPECT_EQ(c.result, 0u);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(st()->pending_len, 3u);
  }
};

}  // namespace

TEST(Flush, WithoutAnOutputBufferOnlyReinitialises) {
  HeldBack h;
  // The order fields must be nonzero here, or finding them zero after the two calls would prove
  // nothing.
  EXPECT_EQ(*(endianness_state *)h.st()->from_enc_udata & UCS_STATE_FIELDS, 0x111u);
  char *null_out = nullptr;
  size_t room = 16;
  // A null outbuf and an outbuf pointing to a null pointer both count as no buffer, so neither
  // call may drop the three pending characters.
  EXPECT_EQ(_icv_iconv(h.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(_icv_iconv(h.cd(), nullptr, nullptr, &null_out, &room), 0u);
  EXPECT_EQ(h.st()->pending_len, 3u);
  EXPECT_EQ(*(endianness_state *)h.st()->from_enc_udata & UCS_STATE_FIELDS, 0u);
  // What is held back goes on being matched by the next call.
  EXPECT_EQ(test::hex(convert(h.cd(), ucs4le("-41"), 16).out), "41");
}

TEST(Flush, WritesHeldBackEscapeCharactersAsText) {
  HeldBack h;
  const Call f = flush(h.cd(), 3);
  EXPECT_EQ(f.result, 0u);
  EXPECT_EQ(f.out, "NI-");
  EXPECT_EQ(f.out_left, 0u);
  EXPECT_EQ(h.st()->pending_len, 0u);
  EXPECT_EQ(flush(h.cd(), 3).out, "");
}

TEST(Flush, TooLittleRoomKeepsEverythingForALaterFlush) {
  HeldBack h;
  // Two bytes could take "NI", but the flush writes all three or none: out_left stays 2 and a
  // retry with more room loses nothing.
  const Call f = flush(h.cd(), 2);
  EXPECT_EQ(f.result, (size_t)-1);
  EXPECT_EQ(f.err, E2BIG);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.out_left, 2u);
  EXPECT_EQ(h.st()->pending_len, 3u);
  EXPECT_EQ(flush(h.cd(), 8).out, "NI-");
}

TEST(Flush, NothingHeldBackWritesNothing) {
  Handle h;
  convert(h.cd(), ucs4le("啊"), 16);
  const Call f = flush(h.cd(), 16);
  EXPECT_EQ(f.result, 0u);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.out_left, 16u);
}

TEST(Flush, AfterAnE2bigCallWritesWhatIsHeldBack) {
  HeldBack h;
  // Released as text with no room for it: E2BIG, nothing consumed.
  const Call c = convert(h.cd(), ucs4le("x"), 2);
  // 'x' cannot continue "NI-", which must go out first and needs 3 bytes where 2 are given. 'x'
  // stays unread, so the flush writes only the held characters.
  EXPECT_EQ(c.err, E2BIG);
  const Call f = flush(h.cd(), 4);
  EXPECT_EQ(f.result, 0u);
  EXPECT_EQ(f.out, "NI-");
}

TEST(Flush, KeepsTheCountAndErrnoOfThePreviousCall) {
  Handle h;
  EXPECT_EQ(convert(h.cd(), ucs4le({0xC0, 0xC1}), 16).result, 2u);
  char out[4];
  char *op = out;
  size_t ol = sizeof out;
  // EDOM is a marker that a write to errno by the flush would replace. The flush returns 0
  // although the stored count is still 2.
  errno = EDOM;
  EXPECT_EQ(_icv_iconv(h.cd(), nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(h.st()->num_non_identical, 2u);
}

TEST(Flush, NullInputPointerInsideANonNullInbufAlsoFlushes) {
  HeldBack h;
  char *in = nullptr;
  size_t il = 99;
  char out[8];
  char *op = out;
  size_t ol = sizeof out;
  EXPECT_EQ(_icv_iconv(h.cd(), &in, &il, &op, &ol), 0u);
  EXPECT_EQ(std::string(out, (size_t)(op - out)), "NI-");
  EXPECT_EQ(il, 99u);
}

TEST(Flush, WritesEscapeCharactersBeforeCompositeOnesEachAllOrNone) {
  HeldBack h;
  h.st()->comp_buf[0] = 'a';
  h.st()->comp_buf[1] = 'b';
  h.st()->comp_buf_len = 2;
  // "NI-" takes 3 of the 4 bytes, and the 1 left is too little for "ab", so the call fails
  // although part of its work is done and stays done.
  const Call partial = flush(h.cd(), 4);
  EXPECT_EQ(partial.err, E2BIG);
  EXPECT_EQ(partial.out, "NI-");  // written and counted; the composite waits
  EXPECT_EQ(h.st()->pending_len, 0u);
  EXPECT_EQ(h.st()->comp_buf_len, 2u);
  const Call rest = flush(h.cd(), 4);
  EXPECT_EQ(rest.result, 0u);
  EXPECT_EQ(rest.out, "ab");
  EXPECT_EQ(h.st()->comp_buf_len, 0u);
}

TEST(Flush, CompositeBufferBetweenIdenticalEncodingsIsABrokenInvariant) {
  generic_iconv_state st{};
  st.from_enc = st.to_enc = &ucs4le_desc;
  ASSERT_EQ(_generic_iconv_open(&st), 1);
  st.comp_buf_len = 1;
  char out[16];
  char *op = out;
  size_t ol = sizeof out;
  // EXPECT_DEATH runs the call in a child process, so st is unchanged in this one and still has to
  // be closed.
  EXPECT_DEATH(_generic_iconv(&st, nullptr, nullptr, &op, &ol), "st->from_enc != st->to_enc");
  _generic_iconv_close(&st);
}

TEST(Flush, ANewTextFollowsWithTheByteOrderAssignedAgain) {
  Handle h;
  convert(h.cd(), ucs4le("A"), 16);
  EXPECT_EQ(flush(h.cd(), 16).result, 0u);
  EXPECT_EQ(*(endianness_state *)h.st()->from_enc_udata & UCS_STATE_FIELDS, 0u);
  // With the order fields back at 0, the leading 0xFEFF is taken as a byte-order mark and gives no
  // output; only 0x554A does.
  EXPECT_EQ(convert(h.cd(), ucs4le({0xFEFF, 0x554A}), 16).out, "\xB0\xA1");
}
