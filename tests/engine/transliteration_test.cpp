// Transliteration through the project's library, loaded by a module built
// to find it, and the engine's guards against a misbehaving library.
#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

#include "encodings/GB2312.h"
#include "test_support.h"
#include "translit/cjkv_translit_tables.h"

using test::Call;
using test::convert;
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

// Every entry replaces a character that GB2312 lacks by characters it has,
// so a transliteration is never abandoned for '?'; and the library gives
// for each key exactly its span of the pool.
TEST(TransliterationLibrary, EveryEntryIsUsable) {
  // Both key arrays in turn, in the order of their spans.
  std::vector<uint32_t> keys(translit_bmp_keys, translit_bmp_keys + translit_bmp_keys_len);
  keys.insert(keys.end(), translit_other_keys, translit_other_keys + translit_other_keys_len);
  ASSERT_GT(keys.size(), 3000u);
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t from = keys[i];
    const translit_span span = translit_spans[i];
    if (i > 0) {
      ASSERT_LT(keys[i - 1], from);
    }
    ASSERT_EQ(from <= 0xFFFF, i < translit_bmp_keys_len) << std::hex << from;
    uint32_t inc;
    EXPECT_EQ(ucs4_to_gb2312_inc(&inc, &from, 4), 0) << std::hex << from;
    ASSERT_LE(span.len, (uint32_t)TRANSLIT_OUT_MAX);
    ASSERT_LE(span.offset + span.len, translit_pool_len) << std::hex << from;
    uint32_t out[TRANSLIT_OUT_MAX];
    size_t len = 99;
    ASSERT_EQ(transliterate(out, &len, &from, 4), 1) << std::hex << from;
    ASSERT_EQ(len, span.len * sizeof(uint32_t)) << std::hex << from;
    for (uint32_t k = 0; k < span.len; ++k) {
      EXPECT_EQ(out[k], translit_pool[span.offset + k]) << std::hex << from;
      EXPECT_EQ(ucs4_to_gb2312_inc(&inc, &out[k], 4), 4) << std::hex << from;
    }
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
