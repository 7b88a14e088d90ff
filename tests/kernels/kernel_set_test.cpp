// Every instruction set's kernels, each shape with each encoding's table
// and every variant, against a model of what a kernel takes one character
// at a time (kernel_model.h): on texts of runs of every kind of character,
// cut at every length, through every room, with the input's end at a page
// that cannot be read and the room and what lies after it guarded.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encodings/UTF-8.h"
#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "kernel_model.h"
#include "kernels/kernels.h"

namespace {

using namespace kernel_model;

class KernelSet : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!kernel_isa_available(isa()))
      GTEST_SKIP() << kernel_isa_name(isa()) << " is not available here";
  }
  kernel_isa isa() const { return (kernel_isa)GetParam(); }

  // Every shape, table and variant on texts of many lengths: whole, cut at
  // many lengths and through many rooms; false at the first difference.
  void against_model(size_t texts, size_t most, bool every_cut) {
    GuardedInput guarded(most);
    ASSERT_TRUE(guarded.ok());
    for (unsigned shape = 0; shape < KERNEL_SHAPES; ++shape)
      for (const Table &t : tables_of(shape)) {
        TextMaker maker((kernel_shape)shape, t.table, 1000 * shape + (unsigned)t.name[2]);
        for (size_t n = 0; n < texts; ++n) {
          const std::string in = maker.text(most * (n + 1) / texts);
          for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
            const kernel_fn convert = kernel_set_for(isa())->convert[shape][variant];
            if (convert == nullptr) continue;
            const size_t all =
                model((kernel_shape)shape, t.table, variant, in, ~(size_t)0).out.size();
            std::vector<std::pair<size_t, size_t>> calls;  // (cut, room)
            for (size_t cut = 0; cut <= in.size();
                 cut += every_cut || cut + 80 > in.size() ? 1u : 29u)
              calls.push_back({cut, 4 * cut + 8});
            for (size_t room = 0; room <= all + 1; room += every_cut || room + 80 > all ? 1u : 23u)
              calls.push_back({in.size(), room});
            for (const auto &[cut, room] : calls) {
              const std::string why = check(convert, (kernel_shape)shape, t.table, variant, in, cut,
                                            room, (cut + room) % 8, &guarded);
              if (!why.empty()) {
                ADD_FAILURE() << kShapes[shape] << ", " << t.name << ", variant " << variant
                              << ", text " << n << ": " << why;
                return;
              }
            }
          }
        }
      }
  }
};

TEST_P(KernelSet, ShortTextsAtEveryCutAndRoom) { against_model(24, 160, true); }

TEST_P(KernelSet, LongTextsWhereBlocksAndWindowsRun) { against_model(6, 3000, false); }

// What stops each variant (a character without a form, NUL, an escape) at
// every offset of a run of ASCII, of characters and of both, with few or
// many characters after it (up to the end of the input, where an escape
// may be cut), in a room just as large as the output or larger: every
// place of a block, window or group, and of the steps near the end of the
// input or the room, sees it.
TEST_P(KernelSet, StopsAtEveryOffset) {
  GuardedInput guarded(8192);
  ASSERT_TRUE(guarded.ok());
  for (unsigned shape = 0; shape < KERNEL_SHAPES; ++shape) {
    const bool words = words_shape(shape), from_bytes = from_bytes_shape(shape);
    const bool four = four_byte_shape(shape);
    const double_byte_table *const t = four ? &kFourByteTable : &gb2312_double_byte;
    auto encode = [&](uint32_t u) {
      if (words) return le32(u);
      if (from_bytes && u >= 0x80) return std::string((const char *)&t->forms[u], 2);
      unsigned char mb[4];
      return std::string((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
    };
    for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
      const kernel_fn convert = kernel_set_for(isa())->convert[shape][variant];
      if (convert == nullptr) continue;
      std::string stop =
          from_bytes || (four && !words) ? "\x80" : encode(four ? 0x110000 : 0x1E000);
      if (stops_at_nul(variant)) stop = encode(0);
      if (stops_at_escapes(variant)) stop = encode('N') + encode('I') + encode('-');
      // To four-byte forms, also every width mixed: ASCII, two bytes, and
      // four of the BMP and beyond.
      static const uint32_t widths[] = {'a', 0x4E2D, 0x3400, 0x20000, 0x80, 0x10FFFF, 0xFFFD};
      for (int mix = 0; mix < (four ? 4 : 3); ++mix)
        for (size_t at = 0; at <= 800; ++at)
          for (size_t after : {0u, 2u, 17u, 300u}) {
            if (at > 300 && after != 300) continue;  // blocks and windows
            std::string in;
            for (size_t k = 0; k < at + after; ++k) {
              if (k == at) in += stop;
              const bool ascii = mix == 0 || (mix == 2 && k % 3 == 0);
              in += mix == 3 ? encode(widths[(k * 5 + k / 7) % 7])
                             : encode(ascii ? 'a' + (uint32_t)k % 26 : 0x4E2D);
            }
            if (after == 0) in += stop;
            const size_t need = model((kernel_shape)shape, t, variant, in, ~(size_t)0).out.size();
            for (size_t room : {need, 4 * in.size() + 64}) {
              const std::string why = check(convert, (kernel_shape)shape, t, variant, in, in.size(),
                                            room, at % 8, &guarded);
              ASSERT_TRUE(why.empty()) << kShapes[shape] << ", variant " << variant << ", mix "
                                       << mix << ", at " << at << "+" << after << ": " << why;
            }
          }
    }
  }
}

// Where a table's trails go below 0x80, a lead is known from its place in
// its run of bytes from 0x80, and a byte below 0x80 is ASCII or the trail
// of the byte before: runs of pairs of every length after ASCII of every
// length (so that every alignment of a block, window and group meets
// them), their trails all below 0x80, all from 0x80, alternating or at
// random, and after the run an ASCII byte within the trails' range that
// follows a complete pair, a lead alone before ASCII, two bytes that are
// no pair, a pair cut by the end of the input, or nothing; through a room
// as large as the output and a larger one.
TEST_P(KernelSet, PairsWithTrailsBelow0x80) {
  GuardedInput guarded(512);
  ASSERT_TRUE(guarded.ok());
  for (const Table &t : kTables) {
    if (t.table->trail_min >= 0x80) continue;
    std::vector<uint16_t> low, high;  // pairs by their trail
    for (uint32_t key = 0; key < 0x10000; ++key)
      if (t.table->pairs[key] != 0) (key >> 8 < 0x80 ? low : high).push_back((uint16_t)key);
    ASSERT_FALSE(low.empty()) << t.name;
    ASSERT_FALSE(high.empty()) << t.name;
    unsigned lone = 0x81;  // a lead that is no pair with 'a' nor with 0x7F
    while (t.table->pairs[lone | 'a' << 8] != 0 || t.table->pairs[lone | 0x7F << 8] != 0) ++lone;
    const std::string lead_alone = std::string(1, (char)lone) + "a";
    const std::string no_pair = std::string(1, (char)lone) + "\x7F";
    std::mt19937 rng(7);
    for (unsigned shape : {DOUBLE_BYTE_TO_CODE_POINTS, DOUBLE_BYTE_TO_UTF8})
      for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
        const kernel_fn convert = kernel_set_for(isa())->convert[shape][variant];
        if (convert == nullptr) continue;
        for (size_t pad = 0; pad <= 66; ++pad)
          for (size_t pairs = 0; pairs <= 70; pairs += pairs < 36 ? 1 : 7)
            for (int trails = 0; trails < 4; ++trails)
              for (int tail = 0; tail < 5; ++tail) {
                std::string in(pad, 'x');
                for (size_t k = 0; k < pairs; ++k) {
                  const bool below =
                      trails == 0 || (trails == 2 && k % 2 == 0) || (trails == 3 && rng() % 2 == 0);
                  const std::vector<uint16_t> &from = below ? low : high;
                  const uint16_t key = from[rng() % from.size()];
                  in.append((const char *)&key, 2);
                }
                if (tail == 0) in += "A@~";  // ASCII a trail could be
                if (tail == 1) in += lead_alone;
                if (tail == 2) in += no_pair;
                if (tail == 3) in.append((const char *)&low[rng() % low.size()], 1);
                const size_t need =
                    model((kernel_shape)shape, t.table, variant, in, ~(size_t)0).out.size();
                for (size_t room : {need, 4 * in.size() + 64}) {
                  const std::string why = check(convert, (kernel_shape)shape, t.table, variant, in,
                                                in.size(), room, pad % 8, &guarded);
                  ASSERT_TRUE(why.empty())
                      << kShapes[shape] << ", " << t.name << ", variant " << variant << ", " << pad
                      << " ASCII, " << pairs << " pairs of trails " << trails << ", tail " << tail
                      << ": " << why;
                }
              }
      }
  }
}

// Every pair of every table and every character with a form, in order,
// with ASCII between them now and then: what the tables hold, all of it.
TEST_P(KernelSet, EveryPairAndEveryForm) {
  for (const Table &t : kTables)
    for (unsigned shape = 0; shape < KERNEL_SHAPES; ++shape) {
      if (four_byte_shape(shape)) continue;  // EveryWholeForm
      std::string in;
      for (uint32_t key = 0; key < 0x10000; ++key) {
        const bool from_bytes = from_bytes_shape(shape);
        const uint16_t code = from_bytes ? t.table->pairs[key] : t.table->forms[key];
        if (code == 0 || (!from_bytes && key < 0x80)) continue;
        if (from_bytes) {
          in.append((const char *)&key, 2);
        } else if (shape == CODE_POINTS_TO_DOUBLE_BYTE) {
          in += le32(key);
        } else {
          unsigned char mb[4];
          in.append((const char *)mb, (size_t)ucs4_to_utf8(key, mb));
        }
        if (key % 61 == 0) in += shape == CODE_POINTS_TO_DOUBLE_BYTE ? le32('\n') : "\n";
      }
      const kernel_fn convert = kernel_set_for(isa())->convert[shape][KERNEL_PLAIN];
      std::string out(4 * in.size(), '\0');
      size_t written = 0;
      EXPECT_EQ(convert(t.table, (const unsigned char *)in.data(), in.size(),
                        (unsigned char *)out.data(), out.size(), &written),
                in.size())
          << kShapes[shape] << ", " << t.name;
      out.resize(written);
      EXPECT_EQ(out, model((kernel_shape)shape, t.table, KERNEL_PLAIN, in, ~(size_t)0).out)
          << kShapes[shape] << ", " << t.name;
    }
}

// The source form of code point u for a shape to four-byte forms.
std::string four_byte_source(unsigned shape, uint32_t u) {
  if (shape == CODE_POINTS_TO_FOUR_BYTE_FORMS) return le32(u);
  unsigned char mb[4];
  return std::string((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
}

// To four-byte forms, every code point that has one, in order, with ASCII
// between them now and then: every entry of the table, and the arithmetic
// of every supplementary code point.
TEST_P(KernelSet, EveryWholeForm) {
  for (unsigned shape : {CODE_POINTS_TO_FOUR_BYTE_FORMS, UTF8_TO_FOUR_BYTE_FORMS}) {
    std::string in;
    size_t chars = 0;
    for (uint32_t u = 1; u <= 0x10FFFF; ++u) {
      if (u < 0x10000 && four_byte_forms_of(&kFourByteTable, u) == 0) continue;
      in += four_byte_source(shape, u);
      ++chars;
      if (u % 61 == 0) in += four_byte_source(shape, '\n');
    }
    EXPECT_EQ(chars, 0x10FFFFu - 2048 - 3);  // but NUL, the surrogates, U+FEFF, U+FFFE, U+FFFF
    const kernel_fn convert = kernel_set_for(isa())->convert[shape][KERNEL_PLAIN];
    std::string out(4 * in.size(), '\0');
    size_t written = 0;
    EXPECT_EQ(convert(&kFourByteTable, (const unsigned char *)in.data(), in.size(),
                      (unsigned char *)out.data(), out.size(), &written),
              in.size())
        << kShapes[shape];
    out.resize(written);
    const std::string want =
        model((kernel_shape)shape, &kFourByteTable, KERNEL_PLAIN, in, ~(size_t)0).out;
    ASSERT_EQ(out.size(), want.size()) << kShapes[shape];
    EXPECT_TRUE(out == want) << kShapes[shape] << ": first difference at byte "
                             << std::mismatch(out.begin(), out.end(), want.begin()).first -
                                    out.begin();
  }
}

// To four-byte forms, the edges of the forms: the code points at each end
// of every run of the BMP's four-byte forms and around it, the ends of the
// planes, what the readers decide, and values beyond, each after a run of
// every width mixed of every length and before a few more; whole, cut at
// every length, and through every room, which ends in the middle of
// forms of every width.
TEST_P(KernelSet, FourByteEdges) {
  std::vector<uint32_t> edges = {0x80,    0xFF,    0x7FF,   0x800,    0xD7FF,   0xD800,
                                 0xDFFF,  0xE000,  0xFEFF,  0xFFFD,   0xFFFE,   0xFFFF,
                                 0x10000, 0x1FFFF, 0x20000, 0x10FFFF, 0x110000, 0xFFFFFFFF};
  for (size_t i = 0; i < gb18030_bmp_run_count; ++i) {
    const uint32_t end = i + 1 < gb18030_bmp_run_count ? gb18030_bmp_ranges[i + 1].pointer
                                                       : GB18030_BMP_FOUR_BYTE_POINTERS;
    const uint32_t first = gb18030_bmp_ranges[i].ucs4;
    const uint32_t last = first + (end - 1 - gb18030_bmp_ranges[i].pointer);
    for (uint32_t u : {first - 1, first, first + 1, last - 1, last, last + 1})
      if (u < 0x10000) edges.push_back(u);
  }
  GuardedInput guarded(2048);
  ASSERT_TRUE(guarded.ok());
  static const uint32_t widths[] = {'a', 0x4E2D, 0x3400, 0x20000, 0x1F600, '7', 0xE5E5, 0x9FB4};
  std::mt19937 rng(18030);
  for (unsigned shape : {CODE_POINTS_TO_FOUR_BYTE_FORMS, UTF8_TO_FOUR_BYTE_FORMS})
    for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
      const kernel_fn convert = kernel_set_for(isa())->convert[shape][variant];
      if (convert == nullptr) continue;
      for (size_t e = 0; e < edges.size(); ++e) {
        const size_t before = e < 18 ? e * 5 : rng() % 80;
        std::string in;
        for (size_t k = 0; k < before; ++k) in += four_byte_source(shape, widths[rng() % 8]);
        if (shape == CODE_POINTS_TO_FOUR_BYTE_FORMS || edges[e] <= 0x10FFFF)
          in += four_byte_source(shape, edges[e]);
        for (size_t k = rng() % 20; k > 0; --k) in += four_byte_source(shape, widths[rng() % 8]);
        const size_t all =
            model((kernel_shape)shape, &kFourByteTable, variant, in, ~(size_t)0).out.size();
        for (size_t cut = e % 3; cut <= in.size(); cut += 1 + cut % 5) {
          const std::string why = check(convert, (kernel_shape)shape, &kFourByteTable, variant, in,
                                        cut, 4 * cut + 64, cut % 8, &guarded);
          ASSERT_TRUE(why.empty())
              << kShapes[shape] << ", variant " << variant << ", edge U+" << std::hex << edges[e]
              << std::dec << ", cut " << cut << ": " << why;
        }
        for (size_t room = 0; room <= all + 1; ++room) {
          const std::string why = check(convert, (kernel_shape)shape, &kFourByteTable, variant, in,
                                        in.size(), room, room % 8, &guarded);
          ASSERT_TRUE(why.empty())
              << kShapes[shape] << ", variant " << variant << ", edge U+" << std::hex << edges[e]
              << std::dec << ", room " << room << ": " << why;
        }
      }
    }
}

// Where the kernels from code points and from double bytes stop before an
// 'N' or 'I' that may begin an escape, and before NUL: the characters
// taken from each text by the variant that stops at escapes (the plain one
// takes all), and by those that stop at NUL. At the end of a byte text an
// 'N' or 'I' with fewer than three bytes from it is stopped at, as the
// next character may be a pair.
TEST_P(KernelSet, StopsBeforeEscapesAndNul) {
  struct Case {
    std::string text;
    size_t code_points, bytes;  // taken by the variant that stops at escapes
    size_t before_nul;          // taken by the variants that stop at NUL
  };
  const Case cases[] = {
      {"abNI--cd", 2, 2, 8},
      {"abIL--4d", 2, 2, 8},
      {"abNIcd", 6, 6, 6},
      {"abILcd", 6, 6, 6},
      {"abNXcd", 6, 6, 6},
      {"abIXcd", 6, 6, 6},
      {"abLI--", 6, 6, 6},
      {"abnI--", 6, 6, 6},
      {"aNIL--", 2, 2, 6},
      {"abN", 2, 2, 3},
      {"abNI", 2, 2, 4},
      {"abNI-", 2, 2, 5},
      {"abNX", 4, 2, 4},
      {"abNIc", 5, 2, 5},
      {"abNI-c", 2, 2, 6},
      {"abI", 2, 2, 3},
      {std::string("ab\0cd", 5), 5, 5, 2},
      {std::string("aN\0I--", 6), 6, 6, 2},
      {std::string(1, '\0'), 1, 1, 0},
      {"", 0, 0, 0},
  };
  const kernel_set *set = kernel_set_for(isa());
  for (const Case &c : cases)
    for (unsigned shape = 0; shape < KERNEL_SHAPES; ++shape)
      for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
        const kernel_fn convert = set->convert[shape][variant];
        if (convert == nullptr) continue;
        const bool words = words_shape(shape);
        std::string in;
        for (char ch : c.text) in += words ? le32((unsigned char)ch) : std::string(1, ch);
        size_t want = c.text.size();
        if (stops_at_escapes(variant)) want = words ? c.code_points : c.bytes;
        if (stops_at_nul(variant) && c.before_nul < want) want = c.before_nul;
        unsigned char out[64];
        size_t written = 0;
        const double_byte_table *t = four_byte_shape(shape) ? &kFourByteTable : &gb2312_double_byte;
        EXPECT_EQ(
            convert(t, (const unsigned char *)in.data(), in.size(), out, sizeof out, &written),
            (words ? 4 : 1) * want)
            << '"' << c.text << "\", " << kShapes[shape] << ", variant " << variant;
      }
}

// Between two double-byte encodings, an 'N' or 'I' before what may be a
// four-byte code that the end of the input cuts short, or after "NI" or
// "IL", is stopped at too; before a whole pair, or with room for a whole
// character after the bytes from 0x80, it is not.
TEST_P(KernelSet, BetweenDoubleBytesStopsBeforeACutCharacter) {
  const struct {
    std::string text;
    size_t taken;  // by the variant that stops at escapes
  } cases[] = {
      {"abN\x84", 2},
      {"abN\x84\x31", 2},
      {"abN\x84\x31\x95", 2},
      {"abIL\x84\x31", 2},
      {"abNI\x84\x31\x95", 2},
      {"abN\xB0\xA1"
       "c",
       2},
      {"abN\xB0\xA1"
       "cd",
       7},
      {"abNI\xB0\xA1"
       "cd",
       8},
      {"abN\x84\x31\x95\x33", 3},
      {"abIX\x84", 4},
  };
  const kernel_fn convert =
      kernel_set_for(isa())->convert[DOUBLE_BYTE_TO_DOUBLE_BYTE][KERNEL_STOPS_AT_ESCAPES];
  ASSERT_NE(convert, nullptr);
  for (const auto &c : cases) {
    unsigned char out[64];
    size_t written = 0;
    EXPECT_EQ(convert(&gb18030_double_byte, (const unsigned char *)c.text.data(), c.text.size(),
                      out, sizeof out, &written),
              c.taken)
        << "case " << &c - cases;
  }
}

// What a caller may take for granted of every instruction set's set, the
// sets of the build's missing ones included: every shape converts, and
// where the source is code points or double bytes, stops at escapes too.
TEST(KernelSets, EveryShapeHasItsVariants) {
  for (int isa = 0; isa < KERNEL_ISA_COUNT; ++isa) {
    const kernel_set *set = kernel_set_for((kernel_isa)isa);
    ASSERT_NE(set, nullptr) << kernel_isa_name((kernel_isa)isa);
    for (unsigned shape = 0; shape < KERNEL_SHAPES; ++shape)
      for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant)
        EXPECT_TRUE(set->convert[shape][variant] != nullptr ||
                    (stops_at_escapes(variant) &&
                     (shape == UTF8_TO_DOUBLE_BYTE || shape == DOUBLE_BYTE_TO_UTF8 ||
                      shape == UTF8_TO_FOUR_BYTE_FORMS)))
            << kernel_isa_name((kernel_isa)isa) << ", " << kShapes[shape] << ", variant "
            << variant;
  }
  EXPECT_TRUE(kernel_isa_available(KERNEL_SCALAR));
}

// What the kernels rely on of each table (double_byte_table): ASCII is its
// own byte, every other form two bytes within the table's ranges whose
// pair gives the character back, and every pair a character of the BMP
// beyond ASCII whose lead is from 0x80.
TEST(KernelSets, TablesHoldWhatTheKernelsRelyOn) {
  for (const Table &t : kTables) {
    const double_byte_table &d = *t.table;
    EXPECT_GE(d.lead_min, 0x80) << t.name;
    for (uint32_t u = 0; u < 0x80; ++u) EXPECT_EQ(d.forms[u], u) << t.name;
    for (uint32_t u = 0x80; u < 0x10000; ++u) {
      const unsigned lead = d.forms[u] & 0xFFu, trail = (unsigned)d.forms[u] >> 8;
      if (d.forms[u] == 0) continue;
      ASSERT_TRUE(lead >= d.lead_min && lead <= d.lead_max && trail >= d.trail_min &&
                  trail <= d.trail_max)
          << t.name << " U+" << std::hex << u;
      ASSERT_EQ(d.pairs[d.forms[u]], u) << t.name << " U+" << std::hex << u;
    }
    for (uint32_t key = 0; key < 0x10000; ++key) {
      if (d.pairs[key] == 0) continue;
      ASSERT_GE(d.pairs[key], 0x80) << t.name << std::hex << " pair " << key;
      ASSERT_TRUE((key & 0xFF) >= d.lead_min && (key & 0xFF) <= d.lead_max &&
                  key >> 8 >= d.trail_min && key >> 8 <= d.trail_max)
          << t.name << std::hex << " pair " << key;
    }
    EXPECT_EQ(d.pairs[0x10000], 0) << t.name;
    for (uint32_t u : {0xD800u, 0xDFFFu, 0xFEFFu, 0xFFFEu, 0xFFFFu}) EXPECT_EQ(d.forms[u], 0);
  }
}

// What the kernels to four-byte forms rely on of their table: the
// forms of the other shapes as they are, and a whole form for each code
// point but NUL and what the readers decide, whose bytes are those of its
// width (a lead and a trail, or a lead, a digit, a lead and a digit).
TEST(KernelSets, WholeFormsHoldWhatTheKernelsRelyOn) {
  const double_byte_table &d = kFourByteTable;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const uint32_t f = four_byte_forms_of(&d, u);
    if (d.forms[u] != 0) {
      ASSERT_EQ(f, d.forms[u]) << std::hex << u;
      continue;
    }
    const bool none = u == 0 || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF || u >= 0xFFFE;
    ASSERT_EQ(f == 0, none) << std::hex << u;
    if (none) continue;
    const unsigned char b[4] = {(unsigned char)f, (unsigned char)(f >> 8), (unsigned char)(f >> 16),
                                (unsigned char)(f >> 24)};
    ASSERT_TRUE(gb18030_is_lead(b[0]) && gb18030_is_four_byte_digit(b[1]) &&
                gb18030_is_lead(b[2]) && gb18030_is_four_byte_digit(b[3]))
        << std::hex << u;
    ASSERT_LT(gb18030_four_byte_pointer(b), GB18030_BMP_FOUR_BYTE_POINTERS) << std::hex << u;
  }
}

std::string isa_name(const ::testing::TestParamInfo<int> &param) {
  return kernel_isa_name((kernel_isa)param.param);
}
INSTANTIATE_TEST_SUITE_P(Isas, KernelSet, ::testing::Range(0, (int)KERNEL_ISA_COUNT), isa_name);

}  // namespace
