// Private data that a descriptor says is a plain block (udata_size): where
// the engine runs a reader or a writer only to find something out (the
// input queries, whether escapes read as target text, how much room a run
// of escapes needs), it works on a copy, so the handle's block is as if
// nothing had been tried, with no save and restore slots; and it is the
// handle's block that the copy starts from.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "encodings/encoding_common.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

using test::Handle;

namespace {

// ASCII that counts what its reader and its writer did. The reader's
// first character may be 0xFF 0xFF, one illegal sequence of two bytes;
// after it, 0xFF is illegal alone.
struct counts {
  uint32_t read;
  uint32_t written;
};

int32_t init_counts(void **udata) {
  if (*udata == nullptr) *udata = calloc(1, sizeof(counts));
  if (*udata == nullptr) return -1;
  memset(*udata, 0, sizeof(counts));
  return 1;
}

int32_t read_counting(generic_iconv_state *st, const unsigned char *in, size_t left,
                      uint32_t *inc) {
  counts *c = (counts *)st->from_enc_udata;
  const bool first = c->read++ == 0;
  if (in[0] < 0x80) {
    *inc = in[0];
    return 1;
  }
  st->_errno = EILSEQ;
  return first && in[0] == 0xFF && left >= 2 && in[1] == 0xFF ? 2 : 1;
}

int32_t write_counting(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room) {
  if (room < 1) {
    st->_errno = E2BIG;
    return 0;
  }
  ++((counts *)st->to_enc_udata)->written;
  out[0] = (unsigned char)inc;
  return 1;
}

int32_t counting_to_ucs4(uint32_t *ucs4, size_t *len, uint32_t inc) {
  *ucs4 = inc;
  *len = 4;
  return 4;
}

int32_t ucs4_to_counting(uint32_t *inc, const uint32_t *ucs4, size_t) {
  if (*ucs4 >= 0x80) return 0;
  *inc = *ucs4;
  return 4;
}

// Its replacement character and escapes are the family's, in ASCII.
encoding_desc counting_desc() {
  encoding_desc d{};
  d.init_udata = init_counts;
  d.read_char = read_counting;
  d.output_char = write_counting;
  d.inc_to_ucs4 = counting_to_ucs4;
  d.ucs4_to_inc = ucs4_to_counting;
  d.min_char_len = 1;
  d.max_char_len = 1;
  d.name = "COUNTING-ASCII";
  d.codes_are_code_points = 1;
  d.udata_size = sizeof(counts);
  return family_encoding(d);
}

const encoding_desc kCounting = counting_desc();

}  // namespace

TEST(PrivateData, QueriesReadACopyOfTheHandlesBlock) {
  Handle h(&kCounting, &ucs4le_desc, GENERIC_RESTORE_NON_ID);
  counts *c = (counts *)h.st()->from_enc_udata;
  // As the first character: the two bytes together, and the handle still
  // has read nothing.
  EXPECT_EQ(_generic_iconv_illegal_length(h.st(), "\xFF\xFF", 2), 2u);
  EXPECT_EQ(_generic_iconv_clean_end(h.st(), "ANI--4", 6), 1u);
  EXPECT_EQ(c->read, 0u);
  std::string in = "A";
  char out[16];
  char *ip = in.data(), *op = out;
  size_t il = in.size(), ol = sizeof out;
  ASSERT_EQ(_generic_iconv(h.st(), &ip, &il, &op, &ol), 0u);
  const counts after = *c;
  ASSERT_GT(after.read, 0u);
  // After a character: 0xFF alone, from the handle's count, which stays.
  EXPECT_EQ(_generic_iconv_illegal_length(h.st(), "\xFF\xFF", 2), 1u);
  EXPECT_EQ(_generic_iconv_clean_end(h.st(), "BNI--4", 6), 1u);
  EXPECT_EQ(c->read, after.read);
  EXPECT_EQ(c->written, after.written);
}

// A run of escapes that does not read as target text is written as the
// text it is, measured first: the target's reader and the measuring
// writes leave no count behind.
TEST(PrivateData, TriedOutputLeavesTheTargetsBlockAsItWas) {
  Handle h(&ucs4le_desc, &kCounting, GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_WELL_FORMED);
  const counts *c = (const counts *)h.st()->to_enc_udata;
  std::string in = test::ucs4le("xNI--FFy");
  char out[32];
  char *ip = in.data(), *op = out;
  size_t il = in.size(), ol = sizeof out;
  ASSERT_EQ(_generic_iconv(h.st(), &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(std::string(out, (size_t)(op - out)), "xNI--FFy");
  EXPECT_EQ(c->written, 8u);
  EXPECT_EQ(c->read, 0u);
}
