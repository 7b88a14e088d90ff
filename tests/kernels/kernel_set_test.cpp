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

// Code points in blocks whose halves of 32 characters are some all ASCII
// and some not (a block with many ASCII halves goes by halves, each
// narrowed or looked up alone, one with few by lookups of the block, and
// the first of a call 32 characters at a time): one character at every
// offset of three blocks, which is a
// character without a form (U+FFFF, the last entry a lookup reaches, and
// U+E000), one from U+10000, NUL (converted, or where the variant stops
// at it, a stop) or an escape's beginning, with its half ASCII or not, at
// every offset of the first block and a half and at many of the rest; in
// a room as large as the output and a larger one.
TEST_P(KernelSet, CodePointsInBlocksOfAsciiAndOtherHalves) {
  GuardedInput guarded(16384);
  ASSERT_TRUE(guarded.ok());
  const double_byte_table *const t = &gb2312_double_byte;
  // A bit for each half of 32 that is not ASCII, over the blocks.
  const uint32_t patterns[] = {0x5A, 0x01, 0xFE, 0x3C};
  const uint32_t hanzi[] = {0x4E2D, 0x6587, 0x5B57, 0x4E00};
  const std::string stops[] = {
      le32(0xFFFF),         le32(0xE000), le32(0x1E000), le32(0), le32('N') + le32('I') + le32('-'),
      le32('I') + le32('L')};
  for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
    const kernel_fn convert = kernel_set_for(isa())->convert[CODE_POINTS_TO_DOUBLE_BYTE][variant];
    for (const uint32_t pattern : patterns)
      for (const std::string &stop : stops)
        for (size_t at = 0; at < 768; at += at < 320 ? 1 : 5) {
          std::string in;
          for (size_t k = 0; k < 800; ++k) {
            if (k == at) in += stop;
            const bool ascii = (pattern >> (k / 32 % 8) & 1) == 0;
            in += le32(ascii ? 'a' + (uint32_t)k % 26 : hanzi[k % 4]);
          }
          const size_t need =
              model(CODE_POINTS_TO_DOUBLE_BYTE, t, variant, in, ~(size_t)0).out.size();
          for (size_t room : {need, 4 * in.size() + 64}) {
            const std::string why = check(convert, CODE_POINTS_TO_DOUBLE_BYTE, t, variant, in,
                                          in.size(), room, at % 8, &guarded);
            ASSERT_TRUE(why.empty())
                << "variant " << variant << ", pattern " << pattern << ", at " << at << ": " << why;
          }
        }
  }
}

// UTF-8 to double bytes: each kind of sequence that a kernel must leave
// to the loop (overlong, a surrogate, U+FFFF, without a form, a stray
// continuation, a lead without its continuations, four bytes or more,
// beyond U+10FFFF, NUL where it stops) and NUL where it does not, at
// every byte offset of runs of three-byte characters and of characters of
// every length, with nothing, a little or much after it: every place of a
// window and of a block, the ends where a block gives back the character
// it cuts and a window hands its continuations to the next, sees it.
TEST_P(KernelSet, Utf8SequencesLeftToTheLoopAtEveryOffset) {
  GuardedInput guarded(2048);
  ASSERT_TRUE(guarded.ok());
  const double_byte_table *const t = &gb2312_double_byte;
  for (uint32_t u : {0x4E2Du, 0x00D7u, 0xFF0Cu}) ASSERT_NE(t->forms[u], 0) << std::hex << u;
  const std::string han = "\xE4\xB8\xAD", times = "\xC3\x97", comma = "\xEF\xBC\x8C";
  const std::string cycles[] = {han, han + times + "a" + comma + "\n", times + han + times};
  const std::string left[] = {"\xC0\xAF",
                              "\xC1\xBF",
                              "\xE0\x80\xAF",
                              "\xE0\x9F\xBF",
                              "\xED\xA0\x80",
                              "\xEF\xBF\xBF",
                              "\xC2\x80",
                              "\xEE\x97\xA5",
                              "\x80",
                              "\xBF",
                              han + "\x80",
                              "\xE4\xB8",
                              "\xE4"
                              "a",
                              "\xC3",
                              "\xC3\xE4",
                              "\xF0\x9F\x98\x80",
                              "\xF4\x90\x80\x80",
                              "\xF8",
                              "\xFF",
                              std::string(1, '\0')};
  const kernel_fn converts[] = {
      kernel_set_for(isa())->convert[UTF8_TO_DOUBLE_BYTE][KERNEL_PLAIN],
      kernel_set_for(isa())->convert[UTF8_TO_DOUBLE_BYTE][KERNEL_STOPS_AT_NUL]};
  for (const std::string &cycle : cycles)
    for (const std::string &stop : left)
      for (size_t at = 0; at <= 600; ++at)
        for (size_t after : {0u, 5u, 400u}) {
          if (at > 300 && after != 400) continue;
          std::string in;
          while (in.size() + cycle.size() <= at) in += cycle;
          in.append(at - in.size(), 'x');
          in += stop;
          while (in.size() < at + stop.size() + after) in += cycle;
          for (unsigned v = 0; v < 2; ++v) {
            const unsigned variant = v == 0 ? KERNEL_PLAIN : KERNEL_STOPS_AT_NUL;
            const size_t need = model(UTF8_TO_DOUBLE_BYTE, t, variant, in, ~(size_t)0).out.size();
            for (size_t room : {need, 4 * in.size() + 64}) {
              const std::string why = check(converts[v], UTF8_TO_DOUBLE_BYTE, t, variant, in,
                                            in.size(), room, at % 8, &guarded);
              ASSERT_TRUE(why.empty())
                  << "variant " << variant << ", cycle of " << cycle.size() << " bytes, sequence "
                  << &stop - left << " at " << at << "+" << after << ": " << why;
            }
          }
        }
}

// UTF-8 to double bytes: a text of characters of every length, after
// ASCII of each length up to three (every alignment to a window), cut at
// every length and converted through a room as large as its output, one
// byte smaller and larger.
TEST_P(KernelSet, Utf8CutAtEveryLength) {
  GuardedInput guarded(1024);
  ASSERT_TRUE(guarded.ok());
  const std::string cycle =
      "\xE4\xB8\xAD\xC3\x97"
      "a\xEF\xBC\x8C\xE4\xB8\xAD\n\xE4\xB8\xAD";
  for (const Table &t : kTables)
    for (size_t pad = 0; pad <= 3; ++pad) {
      std::string in(pad, 'x');
      while (in.size() < 900) in += cycle;
      for (unsigned variant : {(unsigned)KERNEL_PLAIN, (unsigned)KERNEL_STOPS_AT_NUL}) {
        const kernel_fn convert = kernel_set_for(isa())->convert[UTF8_TO_DOUBLE_BYTE][variant];
        for (size_t cut = 0; cut <= in.size(); ++cut) {
          const size_t need =
              model(UTF8_TO_DOUBLE_BYTE, t.table, variant, in.substr(0, cut), ~(size_t)0)
                  .out.size();
          for (size_t room : {need, need == 0 ? 0 : need - 1, need + 300}) {
            const std::string why = check(convert, UTF8_TO_DOUBLE_BYTE, t.table, variant, in, cut,
                                          room, cut % 8, &guarded);
            ASSERT_TRUE(why.empty()) << t.name << ", variant " << variant << ", " << pad
                                     << " ASCII, cut at " << cut << ": " << why;
          }
        }
      }
    }
}

// UTF-8 to double bytes as a converter calls the kernel on a text whose
// target lacks many of its characters: from each character the kernel
// stops at, the next call begins after it, so that calls begin at every
// place of the first bytes, where a kernel may take smaller steps than
// later, and end near it or in the blocks after them. Characters without
// a form every 1 to 200 characters, amid ASCII or not, in the three-byte
// forms or mixed.
TEST_P(KernelSet, Utf8CallsAfterEachCharacterWithoutAForm) {
  GuardedInput guarded(4096);
  ASSERT_TRUE(guarded.ok());
  const double_byte_table *const t = &gb2312_double_byte;
  const std::string han = "\xE4\xB8\xAD", times = "\xC3\x97", none = "\xEE\x97\xA5";
  ASSERT_EQ(t->forms[0xE5E5], 0);
  for (unsigned variant : {(unsigned)KERNEL_PLAIN, (unsigned)KERNEL_STOPS_AT_NUL}) {
    const kernel_fn convert = kernel_set_for(isa())->convert[UTF8_TO_DOUBLE_BYTE][variant];
    for (size_t every = 1; every <= 200; every += every < 40 ? 1 : 23)
      for (int mix = 0; mix < 3; ++mix) {
        std::string in;
        for (size_t k = 0; in.size() < 3000; ++k) {
          if (k % every == every - 1) in += none;
          in += mix == 0   ? han
                : mix == 1 ? (k % 4 == 0 ? std::string("a") : han)
                           : (k % 3 == 0   ? times
                              : k % 3 == 1 ? "b"
                                           : han);
        }
        for (size_t at = 0, call = 0; at < in.size(); ++call) {
          const std::string rest = in.substr(at);
          const size_t need = model(UTF8_TO_DOUBLE_BYTE, t, variant, rest, ~(size_t)0).out.size();
          const std::string why = check(convert, UTF8_TO_DOUBLE_BYTE, t, variant, rest, rest.size(),
                                        need + call % 3, call % 8, &guarded);
          ASSERT_TRUE(why.empty()) << "variant " << variant << ", every " << every << ", mix "
                                   << mix << ", call at " << at << ": " << why;
          const size_t taken = model(UTF8_TO_DOUBLE_BYTE, t, variant, rest, ~(size_t)0).consumed;
          at += taken + (in.compare(at + taken, none.size(), none) == 0 ? none.size() : 1);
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
    for (unsigned shape : {DOUBLE_BYTE_TO_CODE_POINTS, DOUBLE_BYTE_TO_UTF8,
                           FOUR_BYTE_FORMS_TO_CODE_POINTS, FOUR_BYTE_FORMS_TO_UTF8})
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

// To UTF-8, the windows of 64 bytes a block of eight: around the edges of
// windows and blocks, of runs of pairs (with trails from 0x80, below it
// where the table has them, or both), runs of ASCII that make whole
// windows of it or not, and both mixed, what stops the kernel or a block
// (a pair the table has not, a lead alone before ASCII, NUL) or the end
// of the input that cuts a pair, through a room as large as the output,
// a little smaller, so that the last block must take fewer windows, and
// larger.
TEST_P(KernelSet, ToUtf8AtTheEdgesOfWindowsAndBlocks) {
  GuardedInput guarded(2048);
  ASSERT_TRUE(guarded.ok());
  std::mt19937 rng(11);
  for (const Table &t : kTables) {
    std::vector<uint16_t> low, high;  // pairs by their trail
    for (uint32_t key = 0; key < 0x10000; ++key)
      if (t.table->pairs[key] != 0) (key >> 8 < 0x80 ? low : high).push_back((uint16_t)key);
    unsigned lone = 0x81;  // a lead that is no pair with 'a'
    while (t.table->pairs[lone | 'a' << 8] != 0) ++lone;
    uint16_t unassigned = 0x8181;
    while (t.table->pairs[unassigned] != 0) ++unassigned;
    auto pair = [&](bool below) {
      const std::vector<uint16_t> &from = below && !low.empty() ? low : high;
      const uint16_t key = from[rng() % from.size()];
      return std::string((const char *)&key, 2);
    };
    for (int mix = 0; mix < 4; ++mix) {
      // 0: pairs, trails from 0x80; 1: pairs, trails of both kinds; 2: a
      // pair now and then in ASCII; 3: runs of each of every length.
      std::string text;
      while (text.size() < 1200) {
        if (mix == 0 || mix == 1) {
          text += pair(mix == 1 && rng() % 2 == 0);
        } else if (mix == 2) {
          text += text.size() % 150 < 2 ? pair(false) : std::string(1, (char)('a' + rng() % 26));
        } else {
          const size_t run = 1 + rng() % 70;
          const bool ascii = rng() % 2 == 0;
          for (size_t k = 0; k < run; ++k)
            text += ascii ? std::string(1, (char)('0' + rng() % 40)) : pair(rng() % 2 == 0);
        }
      }
      for (size_t edge : {64u, 448u, 512u, 576u, 1024u, 1088u})
        for (size_t at = edge - 3; at <= edge + 3; ++at)
          for (int stop = 0; stop < 5; ++stop) {
            // A stop at the first character from at, or the input's end
            // there (cutting a pair where one spans it) or 600 bytes on.
            size_t start = 0;
            while (start < at) start += (unsigned char)text[start] >= 0x80 ? 2u : 1u;
            std::string in = text.substr(0, start);
            if (stop == 0) in = text.substr(0, at);
            if (stop == 1) in += std::string((const char *)&unassigned, 2) + text.substr(start);
            if (stop == 2) in += std::string(1, (char)lone) + "a" + text.substr(start);
            if (stop == 3) in += std::string(1, '\0') + text.substr(start);
            if (stop == 4) in = text.substr(0, start + 600);
            for (unsigned variant : {KERNEL_PLAIN, KERNEL_STOPS_AT_NUL}) {
              const kernel_fn convert =
                  kernel_set_for(isa())->convert[DOUBLE_BYTE_TO_UTF8][variant];
              const size_t need =
                  model(DOUBLE_BYTE_TO_UTF8, t.table, variant, in, ~(size_t)0).out.size();
              for (size_t room : {need, need - need / 7, need + 200}) {
                const std::string why = check(convert, DOUBLE_BYTE_TO_UTF8, t.table, variant, in,
                                              in.size(), room, at % 8, &guarded);
                ASSERT_TRUE(why.empty()) << t.name << ", mix " << mix << ", variant " << variant
                                         << ", stop " << stop << " at " << at << ": " << why;
              }
            }
          }
    }
  }
}

// A kernel to UTF-8 given an encoding's own table, without the UTF-8
// forms, converts as with them.
TEST_P(KernelSet, ToUtf8WithoutTheFormsAsWithThem) {
  GuardedInput guarded(1600);
  ASSERT_TRUE(guarded.ok());
  for (const Table &t : kTables) {
    TextMaker maker(DOUBLE_BYTE_TO_UTF8, t.own, 77);
    for (size_t most : {40u, 700u, 1600u}) {
      const std::string in = maker.text(most);
      for (unsigned variant : {KERNEL_PLAIN, KERNEL_STOPS_AT_NUL}) {
        const kernel_fn convert = kernel_set_for(isa())->convert[DOUBLE_BYTE_TO_UTF8][variant];
        for (size_t cut = 0; cut <= in.size(); cut += 1 + cut / 8) {
          const std::string why = check(convert, DOUBLE_BYTE_TO_UTF8, t.own, variant, in, cut,
                                        4 * cut + 8, cut % 8, &guarded);
          ASSERT_TRUE(why.empty()) << t.name << ", variant " << variant << ": " << why;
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
        const double_byte_table *t = four_byte_shape(shape) ? &kFourByteTable : kTables[0].table;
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

// The longest output of a window to UTF-8: one ASCII character, pairs to
// the window's last byte and a supplementary four-byte code or a pair that
// begins there (two bytes or one more than a window of pairs alone), for
// windows of 32 and 64 bytes, from each of four bytes, through every room:
// no kernel writes beyond the room or stops short of what it holds.
TEST_P(KernelSet, LongestOutputOfAWindowToUtf8) {
  GuardedInput guarded(1024);
  ASSERT_TRUE(guarded.ok());
  const Table &gb18030 = kTables[2];
  ASSERT_STREQ(gb18030.name, "gb18030");
  for (const unsigned shape : {DOUBLE_BYTE_TO_UTF8, FOUR_BYTE_FORMS_TO_UTF8})
    for (size_t ascii = 1; ascii <= 3; ascii += 2)
      for (size_t pairs : {15u, 16u, 31u, 32u}) {
        std::string in;
        for (int k = 0; k < 6; ++k) {
          in.append(ascii, 'a');
          for (size_t n = 0; n < pairs; ++n) in += "\xB0\xA1";
          in += "\x90\x30\x81\x30";  // U+10000
        }
        for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
          const kernel_fn convert = kernel_set_for(isa())->convert[shape][variant];
          if (convert == nullptr) continue;
          for (size_t skip = 0; skip < 4; ++skip) {
            const std::string text = in.substr(skip);
            const size_t all =
                model((kernel_shape)shape, gb18030.table, variant, text, ~(size_t)0).out.size();
            for (size_t room = 0; room <= all + 1; ++room) {
              const std::string why = check(convert, (kernel_shape)shape, gb18030.table, variant,
                                            text, text.size(), room, room % 8, &guarded);
              ASSERT_TRUE(why.empty()) << kShapes[shape] << ", " << ascii << " ASCII, " << pairs
                                       << " pairs, from byte " << skip << ": " << why;
            }
          }
        }
      }
}

// The edges of what the kernels from double bytes to code points take at
// once (batches of eight windows of 64 bytes, the characters they write
// sixteen or 32 at a time, the ASCII they widen after a batch of ASCII
// alone): a character that stops each variant at every place from before
// the end of the first batch to after the start of the third, in texts of
// pairs after ASCII of either parity, of pairs with a newline every
// thirteenth character (as verse), of ASCII with a pair now and then (as
// man pages) and of ASCII beyond a batch before pairs; and each text cut
// at every length near the batches' ends and through every room up to
// what it needs.
TEST_P(KernelSet, DoubleBytesToCodePointsAtTheEdgesOfBatches) {
  GuardedInput guarded(2048);
  ASSERT_TRUE(guarded.ok());
  auto near_a_batch_end = [](size_t at) {
    return (at >= 440 && at <= 600) || (at >= 960 && at <= 1100);
  };
  for (const Table &t : kTables) {
    std::vector<uint16_t> keys;  // every pair of the table
    for (uint32_t key = 0; key < 0x10000; ++key)
      if (t.table->pairs[key] != 0) keys.push_back((uint16_t)key);
    std::mt19937 rng(11);
    for (int kind = 0; kind < 5; ++kind) {
      std::vector<std::string> chars;
      if (kind <= 1) chars.push_back(std::string((size_t)kind, 'x'));
      if (kind == 4) chars.resize(512 + 64 * 2 + 5, "a");
      while (chars.size() < 700 + (kind == 4 ? 500 : 0)) {
        const size_t k = chars.size();
        const bool ascii = (kind == 2 && k % 13 == 12) || (kind == 3 && rng() % 4 != 0);
        if (ascii)
          chars.push_back(std::string(1, kind == 2 ? '\n' : (char)('a' + rng() % 26)));
        else
          chars.push_back(std::string((const char *)&keys[rng() % keys.size()], 2));
      }
      std::string text;
      std::vector<size_t> boundaries;  // where each character starts
      for (const std::string &c : chars) {
        boundaries.push_back(text.size());
        text += c;
      }
      for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant) {
        const kernel_fn convert =
            kernel_set_for(isa())->convert[DOUBLE_BYTE_TO_CODE_POINTS][variant];
        ASSERT_NE(convert, nullptr);
        auto expect_as_model = [&](const std::string &in, size_t cut, size_t room,
                                   const std::string &what) {
          const std::string why = check(convert, DOUBLE_BYTE_TO_CODE_POINTS, t.table, variant, in,
                                        cut, room, cut % 8, &guarded);
          ASSERT_TRUE(why.empty()) << t.name << ", text " << kind << ", variant " << variant << ", "
                                   << what << ": " << why;
        };
        for (size_t at : boundaries) {
          if (!near_a_batch_end(at)) continue;
          std::string stop = "\x80";  // no lead: a pair the table does not map
          if (stops_at_nul(variant)) stop = std::string(1, '\0');
          if (stops_at_escapes(variant) && (!stops_at_nul(variant) || at % 2 == 0)) stop = "NI-";
          const std::string in = text.substr(0, at) + stop + text.substr(at);
          const size_t need =
              model(DOUBLE_BYTE_TO_CODE_POINTS, t.table, variant, in, ~(size_t)0).out.size();
          for (size_t room : {need, 4 * in.size() + 64})
            expect_as_model(in, in.size(), room, "stop at " + std::to_string(at));
        }
        for (size_t cut = 0; cut <= text.size(); ++cut)
          if (near_a_batch_end(cut))
            expect_as_model(text, cut, 4 * cut + 64, "cut at " + std::to_string(cut));
        const std::string whole = text.substr(0, 1100);
        const size_t need =
            model(DOUBLE_BYTE_TO_CODE_POINTS, t.table, variant, whole, ~(size_t)0).out.size();
        // Every room for the plain variant, some for the others.
        for (size_t room = 0; room <= need + 4; room += variant == KERNEL_PLAIN ? 1 : 13)
          expect_as_model(whole, whole.size(), room, "room " + std::to_string(room));
      }
    }
  }
}

// What a caller may take for granted of every instruction set's set, the
// sets of the build's missing ones included: every shape converts, and
// where the source is code points or double bytes alone, stops at escapes
// too.
TEST(KernelSets, EveryShapeHasItsVariants) {
  for (int isa = 0; isa < KERNEL_ISA_COUNT; ++isa) {
    const kernel_set *set = kernel_set_for((kernel_isa)isa);
    ASSERT_NE(set, nullptr) << kernel_isa_name((kernel_isa)isa);
    for (unsigned shape = 0; shape < KERNEL_SHAPES; ++shape)
      for (unsigned variant = 0; variant < KERNEL_VARIANTS; ++variant)
        EXPECT_TRUE(
            set->convert[shape][variant] != nullptr ||
            (stops_at_escapes(variant) &&
             (shape == UTF8_TO_DOUBLE_BYTE || shape == DOUBLE_BYTE_TO_UTF8 ||
              reads_four_byte_codes((kernel_shape)shape) || shape == UTF8_TO_FOUR_BYTE_FORMS)))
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

// The UTF-8 forms a pairing to UTF-8 gives its kernel: of the two bytes
// where a character starts, the form of ASCII whatever byte follows, and
// of a pair its code point's, with its length in the top byte; nothing
// for NUL and for any other two bytes.
TEST(KernelSets, Utf8FormsAreThoseOfThePairs) {
  for (const Table &t : kTables) {
    const double_byte_table &d = *t.table;
    ASSERT_NE(d.utf8_forms, nullptr) << t.name;
    EXPECT_EQ(t.own->utf8_forms, nullptr) << t.name;
    EXPECT_TRUE(d.pairs == t.own->pairs && d.forms == t.own->forms) << t.name;
    for (uint32_t key = 0; key < 0x10000; ++key) {
      const uint32_t first = key & 0xFF, u = first < 0x80 ? first : d.pairs[key];
      uint32_t want = 0;
      if (u != 0) {
        unsigned char mb[4] = {0, 0, 0, 0};
        const int n = ucs4_to_utf8(u, mb);
        memcpy(&want, mb, 4);
        want |= (uint32_t)n << 24;
      }
      ASSERT_EQ(d.utf8_forms[key], want) << t.name << std::hex << " word " << key;
    }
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
