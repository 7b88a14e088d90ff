// Transliteration through the project's library, loaded by a module built
// to find it, and the engine's guards against a misbehaving library.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "encodings/GB2312.h"
#include "iconv_engine/encodings.h"
#include "test_support.h"
#include "translit/cjkv_translit_tables.h"

using test::Call;
using test::convert;
using test::flush;
using test::Handle;
using test::hex;
using test::ucs4le;

extern "C" int transliterate(uint32_t *, size_t *, const uint32_t *, size_t);

namespace {

std::string gb2312(const std::string &utf8_text) {
  // The expected bytes, through the module itself without transliteration.
  Handle h;
  return convert(h.cd(), ucs4le(utf8_text), 4096).out;
}

}  // namespace

// The first character that asks for the library loads it.
TEST(Transliteration, TheHandleLoadsTheLibrary) {
  Handle h(GENERIC_TRANSLITERATE);
  EXPECT_EQ(h.st()->translit_lib, nullptr);
  EXPECT_EQ(convert(h.cd(), ucs4le({0x20AC}), 8).out, "EUR");
  ASSERT_NE(h.st()->translit_lib, nullptr) << "the build's cjkv_translit.so.1 was not found";
  EXPECT_NE(h.st()->translit_fn, nullptr);
}

TEST(Transliteration, TraditionalChineseBecomesReadableSimplified) {
  Handle h(GENERIC_TRANSLITERATE);
  const Call c = convert(h.cd(), ucs4le("這是一個繁體中文的句子，說明轉換・完成。"), 256);
  EXPECT_EQ(c.out, gb2312("这是一个繁体中文的句子，说明转换·完成。"));
  EXPECT_EQ(c.result, 7u);  // 這 個 體 說 轉 換 and ・
}

// Variant forms of classical text, where the table's sources disagree, and
// characters that only OpenCC's rendering of simplified text writes; a
// character GB2312 has is written as it is, though a simplified form exists.
TEST(Transliteration, VariantFormsAndWhatGB2312Has) {
  const struct {
    const char *in;
    const char *out;
    size_t result;
  } cases[] = {
      {"爲遊裏臥峯羣悽溼牀衆巖蹟", "为游里卧峰群凄湿床众岩迹", 12},
      {"鹼諮鉅", "碱咨巨", 3},  // not Unihan's 硷 谘 钜
      {"伕擡", "夫抬", 2},
      {"後於徵", "後於徵", 0},
  };
  for (const auto &c : cases) {
    Handle h(GENERIC_TRANSLITERATE);
    const Call r = convert(h.cd(), ucs4le(c.in), 256);
    EXPECT_EQ(hex(r.out), hex(gb2312(c.out))) << c.in;
    EXPECT_EQ(r.result, c.result) << c.in;
  }
}

TEST(Transliteration, RulesAndTheirOrder) {
  const struct {
    int flags;
    std::string in;
    std::string out;
    size_t result;
  } cases[] = {
      {GENERIC_TRANSLITERATE, ucs4le("Straße"), "Strasse", 1},
      {GENERIC_TRANSLITERATE, ucs4le({0x20AC}), "EUR", 1},
      {GENERIC_TRANSLITERATE, ucs4le({0x1EC1}), "\xA8\xBA", 1},  // to ê, which GB2312 has
      {GENERIC_TRANSLITERATE, ucs4le({0x30FB, 0x2015}), "\xA1\xA4\xA1\xAA", 2},
      {GENERIC_TRANSLITERATE, ucs4le({0x41, 0x200B, 0x42}), "AB", 1},  // empty: dropped, counted
      {GENERIC_TRANSLITERATE, ucs4le({0x10000}), "?", 1},              // nothing to offer
      {GENERIC_TRANSLITERATE | GENERIC_HEX_NON_ID, ucs4le({0x20AC}), "NI--ACNI--20NI--00NI--00", 1},
      {GENERIC_TRANSLITERATE | GENERIC_DISCARD_NON_ID, ucs4le({0x20AC}), "", 1},
      {0, ucs4le({0x20AC}), "?", 1},
  };
  for (const auto &c : cases) {
    Handle h(c.flags);
    const Call r = convert(h.cd(), c.in, 64);
    EXPECT_EQ(hex(r.out), hex(c.out)) << hex(c.in);
    EXPECT_EQ(r.result, c.result) << hex(c.in);
  }
}

TEST(Transliteration, ThatDoesNotFitIsTransliteratedAgainByTheNextCall) {
  Handle h(GENERIC_TRANSLITERATE);
  const Call c = convert(h.cd(), ucs4le({0x41, 0x20AC}), 3);
  EXPECT_EQ(c.err, E2BIG);
  EXPECT_EQ(c.out, "A");
  EXPECT_EQ(c.consumed, 4u);
  EXPECT_EQ(convert(h.cd(), ucs4le({0x20AC}), 3).out, "EUR");
}

// Stand-ins for a library, set on a handle: what the engine does with what
// they report.
namespace {
int two_values_second_missing(uint32_t *out, size_t *len, const uint32_t *, size_t) {
  out[0] = 0x554A;
  out[1] = 0x20AC;  // no GB2312 form
  *len = 8;
  return 1;
}
int two_values(uint32_t *out, size_t *len, const uint32_t *, size_t) {
  out[0] = 0x554A;
  out[1] = 0x41;
  *len = 8;
  return 1;
}
int leaves_length_alone(uint32_t *, size_t *, const uint32_t *, size_t) { return 1; }
int too_long(uint32_t *out, size_t *len, const uint32_t *, size_t) {
  for (int i = 0; i < 8; ++i) out[i] = 0x41;
  *len = 4096;
  return 1;
}
int ragged_length(uint32_t *out, size_t *len, const uint32_t *, size_t) {
  out[0] = 0x41;
  out[1] = 0x42;
  *len = 6;
  return 1;
}
int declines(uint32_t *out, size_t *len, const uint32_t *, size_t) {
  out[0] = 0x41;
  *len = 4;
  return 0;
}
}  // namespace

TEST(Transliteration, WhatTheEngineMakesOfALibrarysAnswer) {
  const struct {
    const char *what;
    generic_translit_fn fn;
    std::string out;
  } cases[] = {
      {"both values exist", two_values,
       "\xB0\xA1"
       "A"},
      {"one value has no form: all replaced", two_values_second_missing, "?"},
      {"length left alone reads as empty", leaves_length_alone, ""},
      {"more than 32 bytes: no transliteration", too_long, "?"},
      {"not whole values: no transliteration", ragged_length, "?"},
      {"result 0: no transliteration", declines, "?"},
  };
  for (const auto &c : cases) {
    Handle h(GENERIC_TRANSLITERATE);
    h.st()->translit_fn = c.fn;
    const Call r = convert(h.cd(), ucs4le({0xC0}), 64);
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.what;
    EXPECT_EQ(r.result, 1u) << c.what;
  }
}

TEST(TransliterationLibrary, CallContract) {
  uint32_t out[8];
  size_t len = 99;
  const uint32_t c = 0x9019;  // 這
  ASSERT_EQ(transliterate(out, &len, &c, 4), 1);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(out[0], 0x8FD9u);  // 这
  const uint32_t two[2] = {0x9019, 0x9019};
  EXPECT_EQ(transliterate(out, &len, two, 8), 0);
  const uint32_t unknown = 0x10000;
  EXPECT_EQ(transliterate(out, &len, &unknown, 4), 0);
  const uint32_t ascii = 0x41;
  EXPECT_EQ(transliterate(out, &len, &ascii, 4), 0);
}

// Keys of the Basic Multilingual Plane and keys beyond it are kept apart: a
// character beyond it never finds a BMP key with its low 16 bits, and the
// first and last key of each array are found.
TEST(TransliterationLibrary, EachPlaneFindsOnlyItsKeys) {
  ASSERT_GT(translit_bmp_keys_len, 0u);
  ASSERT_GT(translit_other_keys_len, 0u);
  const uint32_t first_bmp = translit_bmp_keys[0];
  const uint32_t last_bmp = translit_bmp_keys[translit_bmp_keys_len - 1];
  const uint32_t first_other = translit_other_keys[0];
  const uint32_t last_other = translit_other_keys[translit_other_keys_len - 1];
  const struct {
    uint32_t c;
    int found;
  } cases[] = {
      {first_bmp, 1},
      {last_bmp, 1},
      {first_other, 1},
      {last_other, 1},
      {0x19019, 0},
      {0x10000 | first_bmp, 0},
      {0x10000 | last_bmp, 0},
      {0x100000 | last_bmp, 0},
      {last_other + 1, 0},
      {0xFFFF, 0},
      {0xFFFFFFFF, 0},
  };
  for (const auto &c : cases) {
    uint32_t out[TRANSLIT_OUT_MAX];
    size_t len = 99;
    EXPECT_EQ(transliterate(out, &len, &c.c, 4), c.found) << std::hex << c.c;
  }
}

namespace {

// Every key of the table, the BMP keys' then the others', as the values
// are ordered.
std::vector<uint32_t> table_keys() {
  std::vector<uint32_t> keys(translit_bmp_keys, translit_bmp_keys + translit_bmp_keys_len);
  keys.insert(keys.end(), translit_other_keys, translit_other_keys + translit_other_keys_len);
  return keys;
}

std::vector<uint32_t> library_answer(uint32_t c) {
  uint32_t out[TRANSLIT_OUT_MAX];
  size_t len = 99;
  if (transliterate(out, &len, &c, 4) != 1) return {0xFFFFFFFF};
  return std::vector<uint32_t>(out, out + len / 4);
}

// A target's codes for values, as the engine converts a replacement (the
// bytes still to convert given at each step), and what those codes read
// back as; false when the target lacks a value.
bool target_codes(const encoding_desc *to, const std::vector<uint32_t> &values,
                  std::vector<uint32_t> *read_back) {
  size_t done = 0;
  while (done < values.size()) {
    uint32_t inc;
    const int32_t r = to->ucs4_to_inc(&inc, values.data() + done, (values.size() - done) * 4);
    if (r <= 0) return false;
    done += (size_t)r / 4;
    uint32_t u[4];
    size_t n = 0;
    if (to->inc_to_ucs4(u, &n, inc) <= 0) return false;
    read_back->insert(read_back->end(), u, u + n / 4);
  }
  return true;
}

bool target_has(const encoding_desc *to, uint32_t c) {
  uint32_t inc;
  return to->ucs4_to_inc(&inc, &c, 4) > 0;
}

}  // namespace

// The table's layout: keys ascending in the array their plane puts them
// in, and for each key exactly its replacement, a short one as its value, a
// long one as its span of the pool.
TEST(TransliterationLibrary, EveryKeyGivesItsEntry) {
  const std::vector<uint32_t> keys = table_keys();
  ASSERT_GT(keys.size(), 6000u);
  std::vector<bool> span_used(translit_spans_len);
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t from = keys[i];
    if (i > 0) {
      ASSERT_LT(keys[i - 1], from);
    }
    ASSERT_EQ(from <= 0xFFFF, i < translit_bmp_keys_len) << std::hex << from;
    const uint16_t value = translit_values[i];
    std::vector<uint32_t> expected{value};
    if (value >= TRANSLIT_LONG_BASE && value < TRANSLIT_LONG_END) {
      ASSERT_LT(value - TRANSLIT_LONG_BASE, translit_spans_len) << std::hex << from;
      span_used[value - TRANSLIT_LONG_BASE] = true;
      const translit_span span = translit_spans[value - TRANSLIT_LONG_BASE];
      ASSERT_LE(span.len, (uint32_t)TRANSLIT_OUT_MAX);
      ASSERT_LE(span.offset + span.len, translit_pool_len) << std::hex << from;
      expected.assign(translit_pool + span.offset, translit_pool + span.offset + span.len);
    }
    EXPECT_EQ(library_answer(from), expected) << std::hex << from;
  }
  EXPECT_EQ(std::count(span_used.begin(), span_used.end(), false), 0);
}

// No entry makes any target of the family worse than no entry would. The
// engine asks the library only for a key the target lacks; for each such
// key and target the outcome is one of:
//   - the replacement, written in full, and it reads back as the
//     replacement: the target's writer did not turn a value into another
//     character;
//   - '?' (the target's replacement character), exactly what the target
//     writes without the entry, because the target lacks a value of the
//     replacement: nothing of it is written.
// Worse would be a character other than the replacement, part of a
// replacement, or text lost: an empty replacement is kept for the
// characters meant to vanish (the soft hyphen and the zero-width ones).
// Every key is asked for by some target, and every target that lacks keys
// writes most of theirs.
TEST(TransliterationLibrary, NoEntryMakesATargetWorse) {
  const std::vector<uint32_t> vanishing = {0x00AD, 0x200B, 0x200C, 0x200D, 0x2060};
  const std::vector<uint32_t> keys = table_keys();
  std::vector<size_t> asked(keys.size());
  for (size_t e = 0; e < iconv_family_encoding_count; ++e) {
    const encoding_desc *to = iconv_family_encodings[e];
    Handle with(&ucs4le_desc, to, GENERIC_TRANSLITERATE), without(&ucs4le_desc, to);
    const std::string question = convert(without.cd(), ucs4le({0x10FFFD}), 16).out;
    size_t lacking = 0, written = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint32_t key = keys[i];
      if (target_has(to, key)) continue;
      ++lacking;
      ++asked[i];
      const std::vector<uint32_t> repl = library_answer(key);
      if (repl.empty()) {
        EXPECT_NE(std::find(vanishing.begin(), vanishing.end(), key), vanishing.end())
            << to->name << " loses U+" << std::hex << key;
      }
      std::vector<uint32_t> read_back;
      const bool writes = target_codes(to, repl, &read_back);
      Call c = convert(with.cd(), ucs4le({key}), 64);
      ASSERT_EQ(c.err, 0) << to->name << std::hex << key;
      EXPECT_EQ(c.result, 1u) << to->name << std::hex << key;
      // Each a whole text: a target that composes holds a letter back
      // until it knows what follows, and the end of the text releases it.
      c.out += flush(with.cd(), 64).out;
      if (writes) {
        ++written;
        EXPECT_EQ(read_back, repl)
            << to->name << " writes another character for U+" << std::hex << key;
        Handle alone(&ucs4le_desc, to);
        std::string text;
        for (uint32_t v : repl) text += ucs4le({v});
        const std::string converted = convert(alone.cd(), text, 64).out;
        const std::string direct = converted + flush(alone.cd(), 64).out;
        EXPECT_EQ(hex(c.out), hex(direct)) << to->name << std::hex << key;
      } else {
        EXPECT_EQ(hex(c.out), hex(question)) << to->name << std::hex << key;
      }
    }
    if (lacking > 0) {
      EXPECT_GT(written * 2, lacking) << to->name;
    }
  }
  // Until the Big5 encodings are in the family, their keys (characters
  // GB2312 has) are the only ones no target asks for.
  const bool big5_built =
      iconv_family_find_encoding("BIG5") != nullptr && iconv_family_find_encoding("BIG5-HKSCS");
  for (size_t i = 0; i < keys.size(); ++i) {
    if (asked[i] > 0) continue;
    EXPECT_FALSE(big5_built) << "no target asks for U+" << std::hex << keys[i];
    EXPECT_TRUE(target_has(&gb2312_desc, keys[i]))
        << "no target asks for U+" << std::hex << keys[i];
  }
}

// Replacements of several values, none, and keys beyond the BMP, as the
// library answers them; shared values in the pool must not blur them.
TEST(TransliterationLibrary, ReplacementsOfEveryLength) {
  const struct {
    uint32_t from;
    std::vector<uint32_t> to;
  } cases[] = {
      {0x00DF, {'s', 's'}},              // ß
      {0x00A9, {'(', 'C', ')'}},         // ©
      {0x00BD, {'1', '/', '2'}},         // ½
      {0x00BC, {'1', '/', '4'}},         // ¼
      {0x2E3A, {0x2014, 0x2014}},        // two-em dash
      {0x00C0, {'A'}},                   // À
      {0x00E5, {'a'}},                   // å
      {0x9AD4, {0x4F53}},                // 體 to 体
      {0x00AD, {}},                      // soft hyphen: dropped
      {0x1F12A, {0x3014, 'S', 0x3015}},  // a key beyond the BMP
      {0x21ED5, {0x5C81}},               // 𡻕 to 岁, beyond the BMP too
  };
  for (const auto &c : cases) {
    uint32_t out[TRANSLIT_OUT_MAX];
    size_t len = 99;
    ASSERT_EQ(transliterate(out, &len, &c.from, 4), 1) << std::hex << c.from;
    EXPECT_EQ(std::vector<uint32_t>(out, out + len / 4), c.to) << std::hex << c.from;
    EXPECT_EQ(len % 4, 0u);
  }
}
