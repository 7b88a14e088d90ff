// What holds of every encoding of the family, built into the test binary
// of each encoding of the table with ICONV_TEST_ENCODING naming it: its
// descriptor writes every scalar value it has a form for whole or not at
// all, and reads that form back as the value; and every module of the
// build that reads the encoding (ENCODING%X, loaded as a host framework
// loads it) turns each character that both encodings write into X's form
// of it, and ASCII into X's ASCII, whole, after padding and in pieces
// (encoding_driver.h).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "encoding_driver.h"
#include "family_table.h"
#include "pairing_texts.h"

#ifndef ICONV_TEST_ENCODING
#error "ICONV_TEST_ENCODING must name the encoding under test"
#endif

namespace {

// The encoding's reader on a state of its own, which starts a new text
// before each read: the value the bytes of one character read as, or
// GENERIC_INC_NONE where they read as no character (a byte-order mark) or
// are illegal.
class Reader {
 public:
  explicit Reader(const encoding_desc &d) : d_(d) { st_.from_enc = &d; }
  ~Reader() { free(st_.from_enc_udata); }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  uint32_t operator()(const std::string &bytes, int32_t *len) {
    if (d_.init_udata != nullptr) (void)d_.init_udata(&st_.from_enc_udata);
    st_._errno = 0;
    uint32_t inc = GENERIC_INC_NONE, u = GENERIC_INC_NONE;
    size_t n = 0;
    *len = d_.read_char(&st_, (const unsigned char *)bytes.data(), bytes.size(), &inc);
    if (st_._errno != 0 || inc == GENERIC_INC_NONE) return GENERIC_INC_NONE;
    return d_.inc_to_ucs4(&u, &n, inc) == 4 && n == 4 ? u : GENERIC_INC_NONE;
  }

 private:
  const encoding_desc &d_;
  generic_iconv_state st_{};
};

bool scalar(uint32_t u) { return u < 0xD800 || (u > 0xDFFF && u <= 0x10FFFF); }

// The modules of the table that read the encoding.
std::vector<family::Pairing> readers_of_it() {
  std::vector<family::Pairing> modules;
  for (const family::Pairing &p : family::kPairings)
    if (strcmp(p.from, ICONV_TEST_ENCODING) == 0) modules.push_back(p);
  return modules;
}

}  // namespace

TEST(EveryEncoding, IsInTheTableWithItsSlots) {
  const encoding_desc *d = family::descriptor(ICONV_TEST_ENCODING);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->read_char, nullptr);
  EXPECT_NE(d->output_char, nullptr);
  EXPECT_NE(d->inc_to_ucs4, nullptr);
  EXPECT_NE(d->ucs4_to_inc, nullptr);
  EXPECT_NE(d->hex_to_int, nullptr);
  EXPECT_GE(d->min_char_len, 1u);
  EXPECT_GE(d->max_char_len, d->min_char_len);
  // Both or neither: a checkpoint of private data is returned to.
  EXPECT_EQ(d->save_udata == nullptr, d->restore_udata == nullptr);
  size_t modules = 0;
  for (const family::Pairing &p : family::kPairings)
    if (strcmp(p.from, ICONV_TEST_ENCODING) == 0 || strcmp(p.to, ICONV_TEST_ENCODING) == 0)
      ++modules;
  EXPECT_GT(modules, 0u) << "no module reads or writes it";
}

// Every scalar value the encoding has a form for is written as one
// character of its lengths, not at all into a room one byte short of it,
// and read back as that value; the only values whose form reads back as
// no character, or fails, are U+FEFF (a byte-order mark at the start of a
// text) and U+FFFE and U+FFFF (the mark the other way round).
TEST(EveryEncoding, EveryScalarValueItWritesReadsBackAsItself) {
  const encoding_desc *d = family::descriptor(ICONV_TEST_ENCODING);
  ASSERT_NE(d, nullptr);
  pairing::Writer write(*d);
  Reader read(*d);
  // The writer's state for the rooms one byte short, made once.
  generic_iconv_state st{};
  st.to_enc = d;
  if (d->init_udata != nullptr) (void)d->init_udata(&st.to_enc_udata);
  size_t written = 0, marks = 0, wrong = 0;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
    if (!scalar(u) || !write.writes(u)) continue;
    ++written;
    const std::string form = write(u);
    bool ok = form.size() >= d->min_char_len && form.size() <= d->max_char_len;
    uint32_t inc = 0;
    ASSERT_EQ(d->ucs4_to_inc(&inc, &u, 4), 4);
    unsigned char room[16];
    memset(room, 0x5A, sizeof room);
    st._errno = 0;
    if (form.empty() || form.size() > sizeof room ||
        d->output_char(&st, inc, room, form.size() - 1) != 0 || st._errno != E2BIG ||
        room[0] != 0x5A)
      ok = false;
    int32_t len = 0;
    const uint32_t back = read(form, &len);
    if (back == GENERIC_INC_NONE && (u == 0xFEFF || u == 0xFFFE || u == 0xFFFF))
      ++marks;
    else if (back != u || len != (int32_t)form.size())
      ok = false;
    if (!ok && ++wrong <= 10) ADD_FAILURE() << std::hex << "U+" << u << ": " << test::hex(form);
  }
  free(st.to_enc_udata);
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(written, 0x80u) << "ASCII at least";
  EXPECT_LE(marks, 3u);
  RecordProperty("written", (int)written);
}

// ASCII, NUL included, comes out of every module that reads the encoding
// as the target's ASCII.
TEST(EveryEncoding, AsciiThroughEveryModuleThatReadsIt) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back((char)c);
  for (const family::Pairing &p : readers_of_it()) {
    SCOPED_TRACE(std::string(p.from) + "%" + p.to);
    for (const std::string &text : {all, std::string("Hello, world!\n\t~")})
      test::expect_converts(p.from, p.to, 0, test::ascii_form(p.from, text),
                            test::ascii_form(p.to, text));
  }
}

// Every scalar value that the encoding and a module's target both write,
// and that reads back as itself, in order in one text: the module writes
// the target's form of each, whole and in pieces cut every few thousand
// bytes (inside characters too) through a room that fills again and again.
TEST(EveryEncoding, EveryCharacterThroughEveryModuleThatReadsIt) {
  const encoding_desc *d = family::descriptor(ICONV_TEST_ENCODING);
  ASSERT_NE(d, nullptr);
  pairing::Writer write(*d);
  Reader read(*d);
  std::vector<uint32_t> readable;
  std::vector<std::string> forms;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
    if (!scalar(u) || !write.writes(u)) continue;
    std::string form = write(u);
    int32_t len = 0;
    if (read(form, &len) != u) continue;
    readable.push_back(u);
    forms.push_back(std::move(form));
  }
  for (const family::Pairing &p : readers_of_it()) {
    SCOPED_TRACE(std::string(p.from) + "%" + p.to);
    const encoding_desc *target = family::descriptor(p.to);
    ASSERT_NE(target, nullptr);
    pairing::Writer write_target(*target);
    std::string in, expected;
    size_t characters = 0;
    for (size_t i = 0; i < readable.size(); ++i) {
      if (!write_target.writes(readable[i])) continue;
      in += forms[i];
      expected += write_target(readable[i]);
      ++characters;
    }
    const test::Entry m = test::module_named(TEST_MODULE_DIR, p.from, p.to);
    std::vector<size_t> cuts;
    for (size_t c = 4099; c < in.size(); c += 4099) cuts.push_back(c);
    for (bool pieces : {false, true}) {
      const test::Converted c = test::convert(m, 0, in, pieces ? cuts : std::vector<size_t>(),
                                              pieces ? 1021 : expected.size() + 16);
      EXPECT_EQ(c.err, 0) << (pieces ? "in pieces" : "whole");
      EXPECT_EQ(c.result, 0u) << (pieces ? "in pieces" : "whole");
      EXPECT_TRUE(c.out == expected)
          << (pieces ? "in pieces" : "whole") << ": " << characters << " characters, "
          << c.out.size() << " bytes of " << expected.size() << " written";
    }
  }
}
