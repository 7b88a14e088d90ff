// The fast path of a module from GB 18030 against the generic path on the
// four-byte codes that its kernels read in vectors, with every kernel
// forced (differential_harness.h): a code at every offset of a window and
// across its edges, in chains, cut by the end of the input or of a piece,
// unassigned (pointers 39420..188999 and above 1237575), of U+FEFF,
// U+FFFE and U+FFFF and their neighbours, badly framed (a lead and a
// digit before a byte that is no lead, a lead before a digit before a
// byte that is no digit, 0x80 and 0xFF before a digit), under every flag
// word, in pieces and through rooms of every size near them. Included by
// the module tests of each pairing from GB 18030 to a text of code points.
#ifndef FOUR_BYTE_CODES_DIFFERENTIAL_H
#define FOUR_BYTE_CODES_DIFFERENTIAL_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "differential_harness.h"

namespace four_byte_codes {

using differential::compare_on;
using differential::compare_whole;

// The four bytes of a pointer.
inline std::string code(uint32_t pointer) {
  const char b[4] = {(char)(0x81 + pointer / 12600), (char)(0x30 + pointer / 1260 % 10),
                     (char)(0x81 + pointer / 10 % 126), (char)(0x30 + pointer % 10)};
  return std::string(b, 4);
}

// Pointers at the edges of what the kernels convert: the first and last
// of the BMP and of the supplementary planes, U+FEFF (39263), U+FFFE and
// U+FFFF (39418, 39419) and their neighbours, and those assigned none.
inline const std::vector<uint32_t> &edge_pointers() {
  static const std::vector<uint32_t> p = {0,      1,      7457,    39262,   39263,   39264,
                                          39417,  39418,  39419,   39420,   100000,  188999,
                                          189000, 189001, 1237575, 1237576, 1587599, 12345};
  return p;
}

// What follows a run in the texts: nothing, a character, or what stops
// the kernels.
inline const std::vector<std::string> &tails() {
  static const std::vector<std::string> t = {
      "",
      "a",
      "\xB0\xA1",
      "\x81\x40",            // a pair with a trail below 0x80
      "\x81\x30\x41\x42",    // lead, digit, no lead
      "\x81\x30\x81\x41",    // lead, digit, lead, no digit
      "\x81\x30\x81",        // cut after three bytes
      "\x81\x30",            // cut after two
      "\x81",                // a lead cut
      "\x80\x30\x81\x30",    // 0x80 before a digit
      "\xFF\x39\xFE\x39",    // 0xFF before a digit
      "\x81\x30\x30\x30",    // a digit where a lead should be
      "\x84\x31\xA5\x30",    // pointer 39420, the first without a character
      "\x84\x31\x95\x33",    // U+FEFF
      "\x84\x31\xA4\x39",    // U+FFFF
      "\xE3\x32\x9A\x36",    // pointer 1237576
      std::string("\0", 1),  // NUL
      "\x80",
      "\xFF",
      "NI--41",
  };
  return t;
}

class FourByteCodes : public differential::KernelTest {
 protected:
  std::mt19937 rng_{1830};
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A character of the texts: ASCII, pairs of both kinds of trail, and
  // four-byte codes of the BMP and beyond, now and then an edge.
  std::string character() {
    switch (pick(8)) {
      case 0:
        return std::string(1, (char)('a' + pick(26)));
      case 1:
        return "\x81\x40";
      case 2:
      case 3:
        return "\xB0\xA1";
      case 4:
        return code((uint32_t)pick(39420));
      case 5:
        return code(189000 + (uint32_t)pick(0x100000));
      case 6:
        return code(edge_pointers()[(size_t)pick((int)edge_pointers().size())]);
      default:
        return code(189000 + 0x10000 + (uint32_t)pick(42711));  // Extension B
    }
  }
  std::string text(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += character();
    return s;
  }
  // Chinese text with few four-byte codes: pairs, now and then ASCII or a
  // digit after a pair (a trail before a digit, as a four-byte code's
  // first byte is), and one in `rare` characters a four-byte code.
  std::string sparse_text(int n, int rare) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const int k = pick(rare);
      if (k == 0)
        s += character();
      else if (k == 1)
        s += std::string(1, (char)('0' + pick(10)));
      else if (k == 2)
        s += "a ";
      else
        s += k % 2 ? "\xB0\xA1" : "\xC4\xE3";
    }
    return s;
  }
};

// A four-byte code (and a chain of two and of three) at every offset from
// the start, across every edge of a window of 64 bytes and a batch of
// them, after pairs or ASCII, then each tail: whole, with and without
// policies.
TEST_P(FourByteCodes, AtEveryOffsetBeforeEveryTail) {
  const int words[] = {0, GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID, GENERIC_DISCARD_ILLEGAL};
  const std::string codes[] = {code(189000 + 0x10000), code(2000), code(190000) + code(39000),
                               code(1237575) + code(0) + code(39417)};
  for (size_t offset = 0; offset <= 200; ++offset)
    for (const std::string &c : codes)
      for (size_t t = 0; t < tails().size(); t += offset % 3 == 0 ? 1u : 4u) {
        std::string in;
        while (in.size() < offset) in += offset % 2 ? "\xB0\xA1" : "x";
        in = in.substr(0, offset) + c + tails()[t] + (t % 2 ? "" : text(20));
        for (int word : words) {
          compare_whole(fast_, word, in, false);
          if (HasFatalFailure()) return;
        }
      }
}

// Pairs with a four-byte code at every offset, then at every distance
// near the edges of a window and of a batch, of 128 bytes and beyond, a
// second code (or a digit after a pair, or nothing), then pairs that run
// past a block of the kernel from double bytes, and a tail: the text goes
// between the kernel from double bytes and the windows and back, a code
// alone or two near each other, at every place.
TEST_P(FourByteCodes, AmongPairsAtEveryOffsetAndDistance) {
  const int words[] = {0, GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID};
  const size_t distances[] = {0,   1,   2,   3,   4,   5,   59,  60,  61,  62,  63,  64,
                              65,  66,  67,  120, 123, 124, 125, 126, 127, 128, 129, 130,
                              131, 132, 188, 191, 192, 193, 255, 256, 257, 520, 1000};
  const std::string seconds[] = {code(2000), code(189000 + 0x10000) + code(39263),
                                 std::string("\xB0\xA1") + "7", ""};
  std::string pairs;
  while (pairs.size() < 1200) pairs += pairs.size() % 6 == 4 ? "\xC4\xE3" : "\xB0\xA1";
  for (size_t offset = 0; offset <= 580; ++offset) {
    // Pairs and ASCII before the first code, so that it begins at every
    // byte of a window.
    const std::string before = pairs.substr(0, offset & ~size_t{1}) + (offset % 2 ? "x" : "");
    const size_t distance = distances[offset % (sizeof distances / sizeof distances[0])];
    const std::string &second = seconds[offset / 35 % 4];
    const std::string gap = pairs.substr(0, distance & ~size_t{1}) + (distance % 2 ? "y" : "");
    const std::string &tail = tails()[offset % tails().size()];
    const std::string in = before + code(189000 + 0x10000 + (uint32_t)offset) + gap + second +
                           pairs.substr(0, 600 + 2 * (offset % 5)) + tail;
    for (int word : words) {
      compare_whole(fast_, word, in, false);
      if (HasFatalFailure()) return;
    }
  }
}

// Texts of four-byte codes, pairs and ASCII with the tails between runs,
// long enough for several batches of windows, in random pieces and rooms
// under every flag word, some as a one-shot call's.
TEST_P(FourByteCodes, EveryFlagWordInPiecesAndRooms) {
  int calls = 0;
  for (int w = 0; w < 512; ++w) {
    std::string in;
    for (int r = 1 + pick(4); r > 0; --r)
      in += text(pick(300)) + tails()[(size_t)pick((int)tails().size())];
    compare_on(fast_, rng_, differential::flag_word(w), in, w % 5 == 0, 1 + (size_t)pick(600),
               1 + (size_t)pick(800), &calls, 1);
    if (HasFatalFailure()) return;
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 2000);
}

// Chinese text with four-byte codes from one in every few characters to
// one in hundreds, in random pieces and rooms under every flag word: the
// windows take over and hand back again and again, and a piece or the
// room ends on either side.
TEST_P(FourByteCodes, FewCodesInPiecesAndRooms) {
  const int rares[] = {4, 16, 60, 200, 800};
  int calls = 0;
  for (int w = 0; w < 256; ++w) {
    const int rare = rares[w % 5];
    std::string in = sparse_text(200 + pick(1500), rare);
    if (w % 3 == 0) in += tails()[(size_t)pick((int)tails().size())] + sparse_text(300, rare);
    compare_on(fast_, rng_, differential::flag_word(w), in, w % 5 == 0, 1 + (size_t)pick(2000),
               1 + (size_t)pick(3000), &calls, 1);
    if (HasFatalFailure()) return;
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 1000);
}

// Every room up to the whole output and beyond, for a text of every kind
// of character with a stop after it, and for Chinese text with few
// four-byte codes: the kernels stop where the next character's form does
// not fit, also in the middle of a window or of a code alone.
TEST_P(FourByteCodes, EveryRoom) {
  for (int k = 0; k < 9; ++k) {
    // Then Chinese text with a code alone and two near each other among
    // pairs.
    const std::string in =
        k < 6 ? text(90 + 7 * k) + tails()[(size_t)(4 + k)] + text(10)
              : sparse_text(100, 4 << k) + code(39000 + (uint32_t)k) + sparse_text(120, 10000) +
                    code(2000) + sparse_text(30, 10000) + code(190000) + sparse_text(90, 10000);
    test::Handle h;
    const size_t all = differential::call(differential::generic, h.cd(), in, 0, in.size(),
                                          8 * in.size() + 64, false, false, 0)
                           .out.size();
    for (size_t room = 0; room <= all + 8; ++room) {
      test::Handle a, b;
      const differential::Side x =
          differential::call(fast_, a.cd(), in, 0, in.size(), room, false, false, (unsigned)room);
      const differential::Side y = differential::call(
          differential::generic, b.cd(), in, 0, in.size(), room, false, false, (unsigned)room);
      differential::expect_same(
          x, y, a, b, [&] { return "input " + test::hex(in) + " room " + std::to_string(room); });
      if (HasFatalFailure()) return;
    }
  }
}

// Every pointer of the BMP and a stride of those beyond, all in one text
// and in pieces cut anywhere: what the direct table and the arithmetic
// give for each.
TEST_P(FourByteCodes, EveryBmpPointerAndManyBeyond) {
  std::string in;
  for (uint32_t p = 0; p < 39420 + 40; ++p) in += code(p) + (p % 97 == 0 ? "\xB0\xA1" : "");
  for (uint32_t p = 188990; p < 1237600; p += 997) in += code(p);
  compare_whole(fast_, 0, in, false);
  compare_whole(fast_, GENERIC_HEX_ILLEGAL, in, false);
  int calls = 0;
  compare_on(fast_, rng_, 0, in, false, 5000, 9000, &calls, 1);
}

// Windows of sixteen codes beyond the BMP with none to five of the BMP,
// two of them at every pair of places (a window looks up four of them
// with its pairs and gathers five or more), in a text of many windows,
// one of them now and then a code the table has no character for: each
// code point where its code is, and the kernel stopping at the one
// without.
TEST_P(FourByteCodes, FewBmpCodesAtEveryPlaceOfAWindow) {
  const int words[] = {0, GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID};
  const uint32_t bmp[] = {2000, 39263, 7457, 39419, 0, 39417};
  for (unsigned a = 0; a < 16; ++a)
    for (unsigned b = a; b < 16; ++b) {
      // The places of the codes of the BMP, the first `count[kind]` of them
      // in a window of each kind.
      const unsigned places[] = {a, b, (a + b + 1) % 16, (b + 7) % 16, (a + 11) % 16};
      const unsigned count[] = {0, 1, 2, 3, 4, 5};
      std::string in;
      for (unsigned w = 0; w < 24; ++w) {
        const unsigned kind = w % 6;
        for (unsigned lane = 0; lane < 16; ++lane) {
          bool at = false;
          for (unsigned k = 0; k < count[kind]; ++k) at |= places[k] == lane;
          in += at ? code(bmp[(a + b + w + lane) % 7 == 1 ? 1 : (w + lane) % 6])
                   : code(189000 + 0x10000 + 16 * w + lane);
        }
      }
      for (int word : words) {
        compare_whole(fast_, word, in, false);
        if (HasFatalFailure()) return;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FourByteCodes, DIFFERENTIAL_KERNELS, differential::kernel_name);

}  // namespace four_byte_codes

#endif
