// What a caller that drives the engine learns beyond the classic results:
// why a call returned and what it counted, the last call of a text, the
// most output an input can need, and failing on a character without a
// form. Every pairing of descriptors, through the generic path.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "escape_stream.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

using test::hex;
using test::ucs4le;

namespace {

const encoding_desc *const kAll[] = {&ucs4le_desc, &utf8_desc, &gb2312_desc, &gbk_desc,
                                     &gb18030_desc};

// A record of the generic engine for any two descriptors.
class Record {
 public:
  Record(const encoding_desc *from, const encoding_desc *to, int flags) {
    memset(&st_, 0, sizeof st_);
    st_.from_enc = from;
    st_.to_enc = to;
    st_.flags = flags;
    opened_ = _generic_iconv_open(&st_) != 0;
  }
  ~Record() {
    if (opened_) _generic_iconv_close(&st_);
  }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  generic_iconv_state *st() { return &st_; }
  bool opened() const { return opened_; }

 private:
  generic_iconv_state st_;
  bool opened_;
};

// One guarded call of _generic_iconv (of _generic_iconv_end when `last`)
// and the outcome it leaves.
using escape_stream::call;
using escape_stream::Call;

const size_t kFail = (size_t)-1;

}  // namespace

// Why a call returned, the length of what stopped it and what it counted,
// whether it succeeded or not.
TEST(CallOutcome, SaysWhyTheCallReturnedAndWhatItCounted) {
  const int FAIL = GENERIC_FAIL_NON_ID;
  struct Case {
    const char *what;
    const encoding_desc *from, *to;
    int flags;
    std::string in;
    size_t room;
    size_t r;
    int err;
    std::string out;
    size_t consumed;
    int32_t stop;
    size_t stop_length, non_identical, illegal, dropped;
  };
  const Case cases[] = {
      {"all converted", &utf8_desc, &gb2312_desc, 0, "A\xE5\x95\x8A", 16, 0, 0, "A\xB0\xA1", 4,
       GENERIC_STOP_DONE, 0, 0, 0, 0},
      {"no room for the next character", &utf8_desc, &gb2312_desc, 0, "A\xE5\x95\x8A", 2, kFail,
       E2BIG, "A", 1, GENERIC_STOP_OUTPUT_FULL, 0, 0, 0, 0},
      {"illegal: one bad byte", &utf8_desc, &gb2312_desc, 0,
       "A\xFF"
       "B",
       16, kFail, EILSEQ, "A", 1, GENERIC_STOP_ILLEGAL, 1, 0, 0, 0},
      {"illegal: the maximal subpart", &utf8_desc, &gb2312_desc, 0,
       "A\xE2\x82"
       "B",
       16, kFail, EILSEQ, "A", 1, GENERIC_STOP_ILLEGAL, 2, 0, 0, 0},
      {"illegal: a UCS-4 surrogate", &ucs4le_desc, &utf8_desc, 0, ucs4le({0x41, 0xD800}), 16, kFail,
       EILSEQ, "A", 4, GENERIC_STOP_ILLEGAL, 4, 0, 0, 0},
      {"incomplete at the end of a call", &utf8_desc, &gb2312_desc, 0, "A\xE2\x82", 16, kFail,
       EINVAL, "A", 1, GENERIC_STOP_INCOMPLETE, 2, 0, 0, 0},
      {"no form, failing", &utf8_desc, &gb2312_desc, FAIL,
       "A\xC3\x80"
       "B",
       16, kFail, EILSEQ, "A", 1, GENERIC_STOP_NON_ID, 2, 0, 0, 0},
      {"no form, failing, from UCS-4", &ucs4le_desc, &gbk_desc, FAIL, ucs4le({0x4E00, 0x10FFFF}),
       16, kFail, EILSEQ, "\xD2\xBB", 4, GENERIC_STOP_NON_ID, 4, 0, 0, 0},
      {"no form, replaced before failing is asked", &utf8_desc, &gb2312_desc, 0, "\xC3\x80\xC3\x80",
       16, 2, 0, "??", 4, GENERIC_STOP_DONE, 0, 2, 0, 0},
      {"discarding wins over failing", &utf8_desc, &gb2312_desc, FAIL | GENERIC_DISCARD_NON_ID,
       "\xC3\x80"
       "A",
       16, 1, 0, "A", 3, GENERIC_STOP_DONE, 0, 1, 0, 0},
      {"escaping wins over failing", &utf8_desc, &gb2312_desc, FAIL | GENERIC_HEX_NON_ID,
       "\xC3\x80", 16, 1, 0, "NI--C3NI--80", 2, GENERIC_STOP_DONE, 0, 1, 0, 0},
      {"a transliteration that is not there falls to failing", &utf8_desc, &gb2312_desc,
       FAIL | GENERIC_TRANSLITERATE, "\xF0\x9F\x98\x80", 16, kFail, EILSEQ, "", 0,
       GENERIC_STOP_NON_ID, 4, 0, 0, 0},
      {"illegal sequences counted by policy", &utf8_desc, &gb18030_desc, GENERIC_DISCARD_ILLEGAL,
       "\xFF"
       "A\xC0\xAF"
       "B\xE2\x82",
       16, kFail, EINVAL, "AB", 5, GENERIC_STOP_INCOMPLETE, 2, 0, 3, 0},
      {"replaced and escaped illegal input counted", &gb18030_desc, &utf8_desc, GENERIC_HEX_ILLEGAL,
       "\x81\x20\xFF", 64, 0, 0, "IL--81 IL--FF", 3, GENERIC_STOP_DONE, 0, 0, 2, 0},
      {"an escape that did not fit is not counted", &ucs4le_desc, &gb2312_desc, GENERIC_HEX_ILLEGAL,
       ucs4le({0x41, 0xD800}), 24, kFail, E2BIG, "A", 4, GENERIC_STOP_OUTPUT_FULL, 0, 0, 0, 0},
      {"a character without a form that did not fit is not counted", &utf8_desc, &gb2312_desc,
       GENERIC_HEX_NON_ID, "A\xC3\x80", 12, kFail, E2BIG, "A", 1, GENERIC_STOP_OUTPUT_FULL, 0, 0, 0,
       0},
      {"byte-order marks dropped", &ucs4le_desc, &gb2312_desc, 0, ucs4le({0xFEFF, 0x41, 0xFEFF}),
       16, 0, 0, "A", 12, GENERIC_STOP_DONE, 0, 0, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record rec(c.from, c.to, c.flags);
    ASSERT_TRUE(rec.opened());
    const Call res = call(rec.st(), c.in, c.room);
    EXPECT_EQ(res.result, c.r);
    if (c.r == kFail) {
      EXPECT_EQ(res.err, c.err);
    }
    EXPECT_EQ(hex(res.out), hex(c.out));
    EXPECT_EQ(res.consumed, c.consumed);
    EXPECT_EQ(res.outcome.stop, c.stop);
    EXPECT_EQ(res.outcome.stop_length, c.stop_length);
    EXPECT_EQ(res.outcome.non_identical, c.non_identical);
    EXPECT_EQ(res.outcome.illegal, c.illegal);
    EXPECT_EQ(res.outcome.dropped, c.dropped);
  }
}

// The outcome belongs to one call: the next call, a flush among them,
// starts it again.
TEST(CallOutcome, BelongsToTheLastCall) {
  Record rec(&utf8_desc, &gb2312_desc, GENERIC_DISCARD_ILLEGAL);
  Call res = call(rec.st(),
                  "\xFF\xFF"
                  "A",
                  16);
  EXPECT_EQ(res.outcome.illegal, 2u);
  res = call(rec.st(), "B", 16);
  EXPECT_EQ(res.outcome.illegal, 0u);
  EXPECT_EQ(res.outcome.stop, GENERIC_STOP_DONE);
  char *op = nullptr;
  EXPECT_EQ(_generic_iconv(rec.st(), nullptr, nullptr, &op, nullptr), 0u);
  generic_iconv_outcome o;
  ASSERT_EQ(_generic_iconv_outcome(rec.st(), &o), 0);
  EXPECT_EQ(o.stop, GENERIC_STOP_DONE);
  errno = 0;
  EXPECT_EQ(_generic_iconv_outcome(nullptr, &o), -1);
  EXPECT_EQ(errno, EBADF);
}

// The last call of a text treats a character cut by its end as illegal
// input, one sequence of all the bytes left, by the illegal policy; without
// a policy it fails with EINVAL and consumes nothing of it.
TEST(EndOfText, CutLastCharacterGetsTheIllegalPolicy) {
  struct Case {
    const char *what;
    const encoding_desc *from, *to;
    int flags;
    std::string in;
    size_t r;
    std::string out;
    size_t illegal;
  };
  const Case cases[] = {
      {"UTF-8, fail", &utf8_desc, &gb2312_desc, 0, "A\xE2\x82", kFail, "A", 0},
      {"UTF-8, discard", &utf8_desc, &gb2312_desc, GENERIC_DISCARD_ILLEGAL, "A\xE2\x82", 0, "A", 1},
      {"UTF-8, replace", &utf8_desc, &gb2312_desc, GENERIC_STR_REPLACE_ILLEGAL, "A\xE2\x82", 0,
       "A?", 1},
      {"UTF-8, escape", &utf8_desc, &gb2312_desc, GENERIC_HEX_ILLEGAL, "A\xE2\x82", 0,
       "AIL--E2IL--82", 1},
      {"UTF-8 to UCS-4LE, escape", &utf8_desc, &ucs4le_desc, GENERIC_HEX_ILLEGAL, "\xF0\x9F\x98", 0,
       ucs4le("IL--F0IL--9FIL--98"), 1},
      {"GB18030, replace", &gb18030_desc, &utf8_desc, GENERIC_STR_REPLACE_ILLEGAL,
       "\xD6\xD0\x81\x30", 0, "\xE4\xB8\xAD?", 1},
      {"GB18030, escape", &gb18030_desc, &utf8_desc, GENERIC_HEX_ILLEGAL, "\x81\x30\x81", 0,
       "IL--81IL--30IL--81", 1},
      {"GBK, escape", &gbk_desc, &ucs4le_desc, GENERIC_HEX_ILLEGAL, "A\x81", 0, ucs4le("AIL--81"),
       1},
      {"UCS-4LE, escape", &ucs4le_desc, &gb2312_desc, GENERIC_HEX_ILLEGAL,
       ucs4le({0x4E2D}) + std::string("\x41\x00", 2), 0, "\xD6\xD0IL--41IL--00", 1},
      {"UCS-4LE, discard", &ucs4le_desc, &gb2312_desc, GENERIC_DISCARD_ILLEGAL, "\x41", 0, "", 1},
      {"nothing cut", &utf8_desc, &gb2312_desc, GENERIC_HEX_ILLEGAL, "AB", 0, "AB", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record rec(c.from, c.to, c.flags);
    const Call res = call(rec.st(), c.in, 256, true);
    EXPECT_EQ(res.result, c.r);
    EXPECT_EQ(hex(res.out), hex(c.out));
    EXPECT_EQ(res.outcome.illegal, c.illegal);
    if (c.r == kFail) {
      EXPECT_EQ(res.err, EINVAL);
      EXPECT_EQ(res.outcome.stop, GENERIC_STOP_INCOMPLETE);
      EXPECT_EQ(res.outcome.stop_length, c.in.size() - res.consumed);
      EXPECT_LT(res.consumed, c.in.size());
    } else {
      EXPECT_EQ(res.consumed, c.in.size());
      EXPECT_EQ(res.outcome.stop, GENERIC_STOP_DONE);
    }
    // The same text through an ordinary call stops at the cut character.
    Record plain(c.from, c.to, c.flags);
    const Call mid = call(plain.st(), c.in, 256);
    if (c.illegal > 0) {
      EXPECT_EQ(mid.err, EINVAL);
    }
  }
}

// The last call writes what the handle holds back and resets it, so that
// the next text starts afresh; a room too small loses nothing.
TEST(EndOfText, WritesWhatIsHeldBackAndResets) {
  Record rec(&ucs4le_desc, &gb2312_desc, GENERIC_RESTORE_NON_ID);
  // "NI-" is held back as the start of an escape; the end writes it.
  Call res = call(rec.st(), ucs4le("xNI-"), 16, true);
  EXPECT_EQ(res.result, 0u);
  EXPECT_EQ(res.out, "xNI-");
  // Nothing is held back after it: "-41" is text, not the end of an escape.
  res = call(rec.st(), ucs4le("-41"), 16);
  EXPECT_EQ(res.out, "-41");

  Record tight(&ucs4le_desc, &gb2312_desc, GENERIC_RESTORE_NON_ID);
  EXPECT_EQ(call(tight.st(), ucs4le("NI-"), 16).out, "");
  res = call(tight.st(), "", 2, true);
  EXPECT_EQ(res.result, kFail);
  EXPECT_EQ(res.err, E2BIG);
  EXPECT_EQ(res.outcome.stop, GENERIC_STOP_OUTPUT_FULL);
  EXPECT_EQ(res.out, "");
  res = call(tight.st(), "", 3, true);
  EXPECT_EQ(res.result, 0u);
  EXPECT_EQ(res.out, "NI-");

  // A cut character whose replacement does not fit: E2BIG, nothing
  // consumed, and the next last call with room writes it.
  Record cut(&utf8_desc, &ucs4le_desc, GENERIC_HEX_ILLEGAL);
  res = call(cut.st(), "\xE2\x82", 47, true);
  EXPECT_EQ(res.err, E2BIG);
  EXPECT_EQ(res.consumed, 0u);
  EXPECT_EQ(res.outcome.illegal, 0u);
  res = call(cut.st(), "\xE2\x82", 48, true);
  EXPECT_EQ(res.result, 0u);
  EXPECT_EQ(res.out, ucs4le("IL--E2IL--82"));
}

// A room of the size the engine gives never stops a call for lack of
// room, whatever the pairing, the policies and the input, and the output
// of the whole text, its end included, never exceeds it.
TEST(MaxOutput, BoundsEveryCallOfEveryPairing) {
  const int policies[] = {0, GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID,
                          GENERIC_STR_REPLACE_ILLEGAL | GENERIC_TRANSLITERATE,
                          GENERIC_HEX_ILLEGAL | GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL,
                          GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID};
  std::mt19937 rng(20270101);
  // Inputs that write the most: bytes that are all illegal (escaped one by
  // one), one-byte characters without a form, escapes, and random bytes.
  std::vector<std::string> inputs = {std::string(64, '\xFF'), std::string(64, '\x80'),
                                     std::string(64, '\x00'), "NI--41IL--FFNI-",
                                     ucs4le({0xD800, 0x10FFFF, 0xC0, 0x41})};
  for (int i = 0; i < 40; ++i) {
    std::string s;
    const size_t n = rng() % 48;
    for (size_t k = 0; k < n; ++k) s.push_back((char)(rng() % 256));
    inputs.push_back(s);
  }
  for (const encoding_desc *from : kAll)
    for (const encoding_desc *to : kAll)
      for (int flags : policies)
        for (const std::string &in : inputs) {
          Record rec(from, to, flags);
          const size_t bound = _generic_iconv_max_output(rec.st(), in.size());
          ASSERT_NE(bound, kFail);
          const Call res = call(rec.st(), in, bound, true);
          EXPECT_NE(res.err == E2BIG && res.result == kFail, true) << hex(in) << " flags " << flags;
          EXPECT_LE(res.out.size(), bound);
        }
}

// The bound grows with the input and says so where it cannot be given.
TEST(MaxOutput, GrowsWithTheInputAndKnowsWhenItCannotBound) {
  Record rec(&utf8_desc, &ucs4le_desc, GENERIC_HEX_ILLEGAL);
  const size_t small = _generic_iconv_max_output(rec.st(), 10);
  const size_t large = _generic_iconv_max_output(rec.st(), 1000);
  EXPECT_GE(small, 10u * 24);
  EXPECT_GE(large, 1000u * 24);
  EXPECT_LT(small, large);
  EXPECT_EQ(_generic_iconv_max_output(rec.st(), (size_t)-1 / 2), kFail);

  encoding_desc silent = gb2312_desc;
  silent.max_char_len = 0;
  Record unknown(&utf8_desc, &silent, 0);
  EXPECT_EQ(_generic_iconv_max_output(unknown.st(), 10), kFail);
}
