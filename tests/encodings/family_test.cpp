// The family's table of descriptors and the facts each descriptor states:
// every fact is checked against what the descriptor's own functions do, so
// that a fact that is wrong (a mark the reader does not drop, a unit of the
// wrong size or order, private data that cannot be copied) fails here
// rather than in what a converter tells its user.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

namespace {

std::vector<const encoding_desc *> family() {
  return {iconv_family_encodings, iconv_family_encodings + iconv_family_encoding_count};
}

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  return s;
}

// A handle reading `from` (into UCS-4LE), opened as a module opens one.
struct Reader : test::Handle {
  explicit Reader(const encoding_desc *from) : Handle(from, &ucs4le_desc) {}
  // One character at the start of `in` by the descriptor's reader.
  int32_t read(const std::string &in, uint32_t *inc) const {
    st()->_errno = 0;
    *inc = 0x12345678;
    return st()->from_enc->read_char(st(), (const unsigned char *)in.data(), in.size(), inc);
  }
};

// The bytes the descriptor's writer gives for a code point, or nothing
// where it has no form.
std::string form_of(const encoding_desc *enc, uint32_t u) {
  const test::Handle h(&ucs4le_desc, enc);
  uint32_t inc = 0;
  std::string bytes;
  if (enc->ucs4_to_inc(&inc, &u, sizeof u) == 4) {
    unsigned char out[16];
    const int32_t n = enc->output_char(h.st(), inc, out, sizeof out);
    if (n > 0) bytes.assign((const char *)out, (size_t)n);
  }
  return bytes;
}

const uint32_t kSamples[] = {0x41, 0x0A, 0xE9, 0x4E2D, 0x554A, 0x20AC, 0xFFFD, 0x1F600};

}  // namespace

// The table has the encodings of the family's table in the build
// (cmake/IconvFamily.cmake), in its order, each once.
TEST(Family, TheTableHoldsTheFamilysEncodings) {
  std::vector<std::string> rows;
  std::stringstream all(ICONV_TEST_ENCODING_ROWS);
  for (std::string row; std::getline(all, row, ',');) rows.push_back(row.substr(0, row.find('|')));
  ASSERT_EQ(family().size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_NE(family()[i]->name, nullptr) << i;
    EXPECT_EQ(family()[i]->name, rows[i]);
  }
  EXPECT_EQ(std::set<const encoding_desc *>(iconv_family_encodings,
                                            iconv_family_encodings + iconv_family_encoding_count)
                .size(),
            iconv_family_encoding_count);
}

// Every name and alias, in any case, finds its own descriptor: no two
// encodings share a name, and no alias is another's name.
TEST(Family, EveryNameAndAliasFindsItsDescriptor) {
  std::set<std::string> seen;
  for (const encoding_desc *enc : family()) {
    std::vector<std::string> names = {enc->name};
    for (const char *const *a = enc->aliases; a != nullptr && *a != nullptr; ++a)
      names.push_back(*a);
    EXPECT_GT(names.size(), 1u) << enc->name << " has no alias";
    for (const std::string &name : names) {
      EXPECT_TRUE(seen.insert(lower(name)).second) << name << " names two encodings";
      std::string mixed = lower(name);
      for (size_t i = 0; i < mixed.size(); i += 2)
        if (mixed[i] >= 'a' && mixed[i] <= 'z') mixed[i] = (char)(mixed[i] - 32);
      for (const std::string &spelling : {name, lower(name), mixed})
        EXPECT_EQ(iconv_family_find_encoding(spelling.c_str()), enc) << spelling;
    }
  }
}

// Only whole names match, with only ASCII letters folded: the bytes that
// differ from a name's by the case bit alone (CR for '-', DEL for '_') name
// nothing.
TEST(Family, NothingElseFindsAnEncoding) {
  for (const char *name : {"", "UTF", "UTF-", "UTF-8 ", " UTF-8", "UTF-88", "UCS-4", "UCS-4BE",
                           "UTF-32", "GB", "GB2312-", "EUC-CN\n", "UTF\r8",
                           "GB\x7F"
                           "2312-80",
                           "UTF-8\xFF", "CP9360", "ISO-8859-1"})
    EXPECT_EQ(iconv_family_find_encoding(name), nullptr) << name;
  EXPECT_EQ(iconv_family_find_encoding(nullptr), nullptr);
}

// What the units say fits the character lengths, and the writer's bytes.
TEST(Family, UnitsFitTheCharacters) {
  for (const encoding_desc *enc : family()) {
    SCOPED_TRACE(enc->name);
    ASSERT_GE(enc->unit_size, 1u);
    EXPECT_EQ(enc->min_char_len % enc->unit_size, 0u);
    EXPECT_EQ(enc->max_char_len % enc->unit_size, 0u);
    EXPECT_LE(enc->min_char_len, enc->max_char_len);
    for (uint32_t u : kSamples) {
      const std::string bytes = form_of(enc, u);
      if (bytes.empty()) continue;
      EXPECT_EQ(bytes.size() % enc->unit_size, 0u) << u;
      EXPECT_GE(bytes.size(), enc->min_char_len) << u;
      EXPECT_LE(bytes.size(), enc->max_char_len) << u;
      // A unit that is a whole character holds the code point, in the
      // order the descriptor gives.
      if (enc->codes_are_code_points && enc->unit_size == enc->max_char_len) {
        uint32_t v = 0;
        for (size_t i = 0; i < enc->unit_size; ++i)
          v |= (uint32_t)(unsigned char)bytes[enc->units_big_endian ? enc->unit_size - 1 - i : i]
               << (8 * i);
        EXPECT_EQ(v, u);
      }
    }
  }
}

// Codes are code points exactly where the descriptor says so.
TEST(Family, CodesAreCodePointsWhereSaid) {
  for (const encoding_desc *enc : family()) {
    SCOPED_TRACE(enc->name);
    size_t differ = 0;
    for (uint32_t u : kSamples) {
      uint32_t inc = 0;
      if (enc->ucs4_to_inc(&inc, &u, sizeof u) != 4) continue;
      uint32_t back = 0;
      size_t len = 0;
      ASSERT_EQ(enc->inc_to_ucs4(&back, &len, inc), 4) << u;
      EXPECT_EQ(back, u);
      if (inc != u) ++differ;
    }
    if (enc->codes_are_code_points)
      EXPECT_EQ(differ, 0u);
    else
      EXPECT_GT(differ, 0u);
  }
}

// The mark is the writer's form of U+FEFF, which the reader drops at the
// start of a text, and a conversion counts as dropped; an encoding
// without one reads its form of U+FEFF, if it has one, as the character.
TEST(Family, TheByteOrderMarkIsWhatTheReaderDrops) {
  for (const encoding_desc *enc : family()) {
    SCOPED_TRACE(enc->name);
    EXPECT_EQ(enc->bom == nullptr, enc->bom_len == 0);
    const std::string feff = form_of(enc, 0xFEFF);
    Reader r(enc);
    uint32_t inc;
    if (enc->bom_len == 0) {
      if (feff.empty()) continue;
      EXPECT_EQ(r.read(feff, &inc), (int32_t)feff.size());
      EXPECT_EQ(r.st()->_errno, 0);
      uint32_t u = 0;
      size_t len = 0;
      ASSERT_EQ(enc->inc_to_ucs4(&u, &len, inc), 4);
      EXPECT_EQ(u, 0xFEFFu);
      continue;
    }
    const std::string bom((const char *)enc->bom, enc->bom_len);
    EXPECT_EQ(bom, feff);
    EXPECT_EQ(enc->bom_len % enc->unit_size, 0u);
    EXPECT_EQ(r.read(bom, &inc), (int32_t)enc->bom_len);
    EXPECT_EQ(r.st()->_errno, 0);
    EXPECT_EQ(inc, GENERIC_INC_NONE);
    // Through the whole conversion, on a new handle: the mark and an A.
    Reader whole(enc);
    std::string in = bom + form_of(enc, 'A');
    char out[16];
    char *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out;
    EXPECT_EQ(_generic_iconv(whole.st(), &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(std::string(out, (size_t)(op - out)), std::string("A\0\0\0", 4));
    generic_iconv_outcome o;
    ASSERT_EQ(_generic_iconv_outcome(whole.st(), &o), 0);
    EXPECT_EQ(o.dropped, 1u);
  }
}

// Private data said to be a plain block is one: the reader on a copy of
// it reads as on the handle's, and a copy taken before a character brings
// the reader back to where it was (UTF-8's start of a text).
TEST(Family, PrivateDataOfAStatedSizeCopies) {
  for (const encoding_desc *enc : family()) {
    SCOPED_TRACE(enc->name);
    EXPECT_LE(enc->udata_size, (size_t)GENERIC_UDATA_COPY_MAX);
    if (enc->udata_size == 0) {
      // Private data the engine does not copy must have its slots.
      if (enc->init_udata != nullptr) {
        EXPECT_NE(enc->save_udata, nullptr);
        EXPECT_NE(enc->restore_udata, nullptr);
      }
      continue;
    }
    ASSERT_NE(enc->init_udata, nullptr);
    Reader r(enc);
    ASSERT_NE(r.st()->from_enc_udata, nullptr);
    const std::string mark = enc->bom_len != 0 ? std::string((const char *)enc->bom, enc->bom_len)
                                               : form_of(enc, 0xFEFF);
    const std::string text = mark + form_of(enc, 0x4E2D) + mark;
    std::string before((const char *)r.st()->from_enc_udata, enc->udata_size);
    // The handle's block, then a copy of it, each read through the text.
    std::vector<uint32_t> incs[2];
    for (int pass = 0; pass < 2; ++pass) {
      std::string copy = before;
      void *const own = r.st()->from_enc_udata;
      if (pass == 1) r.st()->from_enc_udata = copy.data();
      for (size_t at = 0; at < text.size();) {
        uint32_t inc;
        const int32_t n = r.read(text.substr(at), &inc);
        ASSERT_GT(n, 0);
        incs[pass].push_back(inc);
        at += (size_t)n;
      }
      r.st()->from_enc_udata = own;
      // Put back as it was before the text: the first mark drops again.
      memcpy(own, before.data(), enc->udata_size);
    }
    EXPECT_EQ(incs[0], incs[1]);
    ASSERT_EQ(incs[0].size(), 3u);
    EXPECT_EQ(incs[0][0], GENERIC_INC_NONE);
    uint32_t inc;
    EXPECT_EQ(r.read(mark, &inc), (int32_t)mark.size());
    EXPECT_EQ(inc, GENERIC_INC_NONE);
  }
}
