// The engine's answers about input a caller holds: the length of an
// illegal sequence as the loop consumes it, and where a call may end
// without the handle holding back the start of an escape. Asking never
// changes the handle.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

namespace {

// The record and the source's private data, to compare before and after.
std::string snapshot(const generic_iconv_state *st) {
  std::string s((const char *)st, sizeof *st);
  if (st->from_enc_udata != nullptr) s.append((const char *)st->from_enc_udata, 4);
  return s;
}

const int ALL = GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL;

}  // namespace

TEST(InputQueries, IllegalLengthIsWhatTheLoopConsumes) {
  struct Case {
    const encoding_desc *from;
    std::string in;
    size_t len;
  } cases[] = {
      {&utf8_desc,
       "\xE4\xB8"
       "b",
       2},                              // a maximal subpart
      {&utf8_desc, "\xFF\xFF", 1},      // one byte, the next read again
      {&utf8_desc, "\xC0\x80", 1},      // no lead
      {&utf8_desc, "\xED\xA0\x80", 1},  // a surrogate's lead
      {&utf8_desc, "\xE4\xB8", 2},      // cut short: all that is left
      {&utf8_desc, "\xE4\xB8\xAD", 3},  // a character: its length
      {&gb2312_desc,
       "\xD6"
       "N",
       1},                            // a lead before ASCII
      {&gb2312_desc, "\xAA\xA1", 2},  // a pair without a character
      {&ucs4le_desc, std::string("\x00\xD8\x00\x00", 4), 4},
  };
  for (const Case &c : cases) {
    test::Handle p(c.from, &gb2312_desc, 0);
    const std::string before = snapshot(p.st());
    EXPECT_EQ(_generic_iconv_illegal_length(p.st(), c.in.data(), c.in.size()), c.len)
        << test::hex(c.in);
    EXPECT_EQ(snapshot(p.st()), before) << test::hex(c.in);
  }
}

TEST(InputQueries, CleanEndIsBeforeAnyStartOfAnEscape) {
  struct Case {
    int flags;
    std::string in;
    size_t end;
  } cases[] = {
      {0, "abcNI-", 6},       // nothing restored: anywhere
      {ALL, "abcNI-", 3},     // before what may become an escape
      {ALL, "abcNI--41", 9},  // a whole escape
      {ALL, "abcNI--4", 3},
      {ALL, "abcNIL-", 3},  // "IL-" may still be one, and "N" before it
      {GENERIC_RESTORE_NON_ID, "abcNIL-", 7},
      {ALL, "NNNN", 0},        // no place at all
      {ALL, "ab\xE4\xB8", 2},  // not in a cut character
      {ALL,
       "ab\xE4\xB8"
       "c",
       5},  // after the subpart it is with what follows
      {ALL, "ab\xE4\xB8N", 2},
      {ALL, "ab\xFFN", 3},
  };
  for (const Case &c : cases) {
    test::Handle p(&utf8_desc, &gb2312_desc, c.flags);
    const std::string before = snapshot(p.st());
    EXPECT_EQ(_generic_iconv_clean_end(p.st(), c.in.data(), c.in.size()), c.end)
        << c.flags << " " << test::hex(c.in);
    EXPECT_EQ(snapshot(p.st()), before) << test::hex(c.in);
  }
}

TEST(InputQueries, AStrayLeadIsNoPlaceToEnd) {
  test::Handle p(&gb2312_desc, &gb2312_desc, ALL);
  // The lead is illegal only because 'x' follows it: a call ending after
  // it would find it cut short instead.
  const std::string in = "ab\xD6x";
  EXPECT_EQ(_generic_iconv_clean_end(p.st(), in.data(), in.size()), 4u);
  EXPECT_EQ(_generic_iconv_clean_end(p.st(), in.data(), 3), 2u);
}

TEST(InputQueries, TheByteOrderOfUcs4StaysAsItWas) {
  // A byte-order mark read by a query would set the order for the handle.
  test::Handle h(ALL);
  const std::string bom(
      "\x00\x00\xFE\xFF"
      "\x00\x00\x00\x41",
      8);
  const std::string before = snapshot(h.st());
  EXPECT_EQ(_generic_iconv_illegal_length(h.st(), bom.data(), bom.size()), 4u);
  EXPECT_EQ(_generic_iconv_clean_end(h.st(), bom.data(), bom.size()), 8u);
  EXPECT_EQ(snapshot(h.st()), before);
  EXPECT_EQ(_generic_iconv_illegal_length(nullptr, bom.data(), 4), 0u);
  EXPECT_EQ(_generic_iconv_clean_end((generic_iconv_state *)-1, bom.data(), 4), 0u);
}
