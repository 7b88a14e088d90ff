// The UTF-8 descriptor's private data: the word of whether the text has
// begun, which decides whether U+FEFF is the byte-order mark (dropped) or a
// character, and the slots that create it, checkpoint it and return to the
// checkpoint. The reader's division of bytes into sequences is tested with
// the module (tests/modules/utf8_gb2312_module_test.cpp).
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "encodings/UTF-8.h"
#include "generic_iconv/module_hooks.h"
#include "test_support.h"

using test::hex;

namespace {

// A record with the reader's private data, as an opened handle has it.
struct Utf8Record {
  generic_iconv_state st{};
  Utf8Record() {
    st.from_enc = &utf8_desc;
    EXPECT_EQ(utf8_desc.init_udata(&st.from_enc_udata), 1);
  }
  ~Utf8Record() { free(st.from_enc_udata); }
  Utf8Record(const Utf8Record &) = delete;
  Utf8Record &operator=(const Utf8Record &) = delete;
  utf8_reader_state *text() const { return (utf8_reader_state *)st.from_enc_udata; }
};

struct Read {
  std::string in;
  int32_t len;
  int err;
  uint32_t inc;  // when err is 0
};

const std::string kMark = "\xEF\xBB\xBF";
const uint32_t kNone = GENERIC_INC_NONE;

}  // namespace

// Reads in turn on one record, as the loop consumes them: whatever is
// consumed begins the text (a character, the mark, an illegal sequence),
// and a sequence cut by the end of the input does not.
TEST(Utf8TextWord, WhatUFeffIsDependsOnWhatWasReadBefore) {
  const struct {
    const char *what;
    std::vector<Read> reads;
  } cases[] = {
      {"the mark, then U+FEFF", {{kMark, 3, 0, kNone}, {kMark, 3, 0, 0xFEFF}}},
      {"a character, then U+FEFF", {{"A", 1, 0, 'A'}, {kMark, 3, 0, 0xFEFF}}},
      {"NUL begins a text", {{std::string(1, '\0'), 1, 0, 0}, {kMark, 3, 0, 0xFEFF}}},
      {"U+FFFE and U+FFFF are characters, also first",
       {{"\xEF\xBF\xBE", 3, 0, 0xFFFE}, {"\xEF\xBF\xBF", 3, 0, 0xFFFF}, {kMark, 3, 0, 0xFEFF}}},
      {"a cut mark, then the mark",
       {{kMark.substr(0, 2), 0, EINVAL, 0},
        {kMark.substr(0, 1), 0, EINVAL, 0},
        {kMark, 3, 0, kNone}}},
      {"an illegal byte, then U+FEFF", {{"\xFF", 1, EILSEQ, 0}, {kMark, 3, 0, 0xFEFF}}},
      {"a maximal subpart, then U+FEFF",
       {{"\xEF\xBB", 0, EINVAL, 0},
        {"\xEF\xBB"
         "A",
         2, EILSEQ, 0},
        {kMark, 3, 0, 0xFEFF}}},
      {"four bytes, then U+FEFF", {{"\xF0\x9F\x98\x80", 4, 0, 0x1F600}, {kMark, 3, 0, 0xFEFF}}},
  };
  for (const auto &c : cases) {
    Utf8Record r;
    for (size_t k = 0; k < c.reads.size(); ++k) {
      const Read &want = c.reads[k];
      r.st._errno = 0;
      uint32_t inc = 0xDEAD;
      const int32_t len =
          read_utf8_char(&r.st, (const unsigned char *)want.in.data(), want.in.size(), &inc);
      const std::string where =
          std::string(c.what) + ", read " + std::to_string(k + 1) + " of " + hex(want.in);
      EXPECT_EQ(len, want.len) << where;
      EXPECT_EQ(r.st._errno, want.err) << where;
      if (want.err == 0) {
        EXPECT_EQ(inc, want.inc) << where;
      }
    }
  }
}

// The slots: a new word and a reset one say that nothing was read; a
// checkpoint is returned to; a reset keeps the block it was given.
TEST(Utf8TextWord, SlotsCreateCheckpointAndReset) {
  EXPECT_EQ(utf8_desc.init_udata, init_utf8_udata);
  EXPECT_EQ(utf8_desc.save_udata, save_utf8_udata);
  EXPECT_EQ(utf8_desc.restore_udata, restore_utf8_udata);
  Utf8Record r;
  ASSERT_NE(r.text(), nullptr);
  EXPECT_EQ(r.text()->word, 0u);
  uint32_t inc = 0;
  save_utf8_udata(r.st.from_enc_udata);
  ASSERT_EQ(read_utf8_char(&r.st, (const unsigned char *)"A", 1, &inc), 1);
  EXPECT_EQ(r.text()->word, UTF8_TEXT_BEGUN);
  // Given back: the mark after it is the mark again.
  restore_utf8_udata(r.st.from_enc_udata);
  EXPECT_EQ(r.text()->word, 0u);
  ASSERT_EQ(read_utf8_char(&r.st, (const unsigned char *)kMark.data(), 3, &inc), 3);
  EXPECT_EQ(inc, kNone);
  // Consumed: a checkpoint after it keeps the text begun.
  save_utf8_udata(r.st.from_enc_udata);
  ASSERT_EQ(read_utf8_char(&r.st, (const unsigned char *)kMark.data(), 3, &inc), 3);
  EXPECT_EQ(inc, 0xFEFFu);
  restore_utf8_udata(r.st.from_enc_udata);
  EXPECT_EQ(r.text()->word, UTF8_TEXT_BEGUN);
  // A reset, as a flush does it: the same block, a new text, no checkpoint
  // of the old one left to return to.
  void *const block = r.st.from_enc_udata;
  EXPECT_EQ(init_utf8_udata(&r.st.from_enc_udata), 1);
  EXPECT_EQ(r.st.from_enc_udata, block);
  restore_utf8_udata(r.st.from_enc_udata);
  ASSERT_EQ(read_utf8_char(&r.st, (const unsigned char *)kMark.data(), 3, &inc), 3);
  EXPECT_EQ(inc, kNone);
}

// Text that escape restoration holds back was consumed: a character read
// while any is held is never first, and the checkpoint cannot take the
// text back to before it.
TEST(Utf8TextWord, TextHeldBackHasBegunTheText) {
  Utf8Record r;
  r.st.pending_len = 2;
  save_utf8_udata(r.st.from_enc_udata);  // taken before the held text was read
  uint32_t inc = 0;
  ASSERT_EQ(read_utf8_char(&r.st, (const unsigned char *)kMark.data(), 2, &inc), 0);
  EXPECT_EQ(r.st._errno, EINVAL);
  restore_utf8_udata(r.st.from_enc_udata);
  r.st._errno = 0;
  r.st.pending_len = 0;
  ASSERT_EQ(read_utf8_char(&r.st, (const unsigned char *)kMark.data(), 3, &inc), 3);
  EXPECT_EQ(inc, 0xFEFFu);
}

// A record whose private data was never created has no start of a text to
// know of: nothing is dropped.
TEST(Utf8TextWord, WithoutPrivateDataNothingIsDropped) {
  generic_iconv_state st{};
  st.from_enc = &utf8_desc;
  uint32_t inc = 0;
  ASSERT_EQ(read_utf8_char(&st, (const unsigned char *)kMark.data(), 3, &inc), 3);
  EXPECT_EQ(st._errno, 0);
  EXPECT_EQ(inc, 0xFEFFu);
}

// Through the engine: a handle of the pairing opens the word, a flush
// resets it, close frees it (the leak checkers see to that).
TEST(Utf8TextWord, AHandleOpensAndAFlushResetsIt) {
  generic_iconv_state *st = (generic_iconv_state *)icv_open_pairing(&utf8_desc, &utf8_desc);
  ASSERT_NE((void *)st, (void *)-1);
  ASSERT_NE(st->from_enc_udata, nullptr);
  ASSERT_NE(st->to_enc_udata, nullptr);
  EXPECT_NE(st->from_enc_udata, st->to_enc_udata);
  auto run = [&](const std::string &in) {
    std::string out(64, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    EXPECT_EQ(_generic_iconv(st, &ip, &il, &op, &ol), 0u);
    return out.substr(0, out.size() - ol);
  };
  EXPECT_EQ(hex(run(kMark + kMark + "a")), hex(kMark + "a"));
  EXPECT_EQ(hex(run(kMark)), hex(kMark));
  char *op = nullptr;
  size_t ol = 0;
  EXPECT_EQ(_generic_iconv(st, nullptr, nullptr, &op, &ol), 0u);
  EXPECT_EQ(hex(run(kMark + "b")), hex("b"));
  _icv_close(st);
}
