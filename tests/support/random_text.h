// Random texts for property, differential and concurrency tests.
#ifndef RANDOM_TEXT_H
#define RANDOM_TEXT_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/gb2312_tables.h"
#include "test_support.h"

namespace test {

// Pieces of text that exercise every path: ASCII, GB2312 characters, ones
// without a form, illegal values, marks, NUL, and text that looks like
// escapes or parts of them.
inline std::vector<uint32_t> random_text(std::mt19937 &rng) {
  static const char *const escapish[] = {"NI--",   "IL--",   "NI-",    "IL-",    "N",    "I", "NI",
                                         "IL",     "ni--",   "4",      "E",      "f",    "G", "--",
                                         "NI--E4", "IL--41", "NI--4G", "NI--b8", "IL--0"};
  std::vector<uint32_t> text;
  const int tokens = std::uniform_int_distribution<int>(0, 24)(rng);
  for (int i = 0; i < tokens; ++i) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0:
        text.push_back(std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng));
        break;
      case 1:
      case 2:
        text.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                              0, UNICODE_GB2312_TAB_LEN - 1)(rng)]
                           .ucs4);
        break;
      case 3: {
        static const uint32_t no_form[] = {0xC0,    0x20AC,   0x30FB,   0x2015,     0x10000,
                                           0x1F600, 0x10FFFF, 0x110000, 0x7FFFFFFF, 0x80};
        text.push_back(no_form[std::uniform_int_distribution<int>(0, 9)(rng)]);
        break;
      }
      case 4: {
        static const uint32_t illegal[] = {0xD800, 0xDBFF,     0xDC00,     0xDFFF,    0xFFFE,
                                           0xFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFE0000};
        text.push_back(illegal[std::uniform_int_distribution<int>(0, 8)(rng)]);
        break;
      }
      case 5:
        text.push_back(0xFEFF);
        break;
      case 6:
        text.push_back(std::uniform_int_distribution<int>(0, 3)(rng) ? 0x20 : 0);
        break;
      default: {
        const char *e = escapish[std::uniform_int_distribution<int>(0, 18)(rng)];
        for (; *e; ++e) text.push_back((unsigned char)*e);
      }
    }
  }
  return text;
}

inline std::string to_ucs4le(const std::vector<uint32_t> &text) {
  std::string s;
  for (uint32_t c : text)
    for (int i = 0; i < 4; ++i) s.push_back((char)(c >> (8 * i)));
  return s;
}

// A random UTF-8 text: the pieces of random_text (ASCII, GB2312
// characters, characters without a form, marks, NUL, escapes and their
// parts, illegal values, these in a lax encoder's bytes) plus every kind of
// ill-formed sequence, and characters cut short in the middle of the text.
inline std::string random_utf8(std::mt19937 &rng) {
  static const char *const ill_formed[] = {"\x80",
                                           "\xBF\x80",
                                           "\xC0\xAF",
                                           "\xC1\xBF",
                                           "\xE0\x80\x80",
                                           "\xE0\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF5\x80",
                                           "\xFF",
                                           "\xE4\xB8",
                                           "\xF0\x9F\x98",
                                           "\xC3",
                                           "\xEF\xBF\xBE",
                                           "\xEF\xBB\xBF",
                                           "\xE2\x82",
                                           "\xE0\x82\xB7",   // U+00B7 and U+03B1, which have
                                           "\xE0\x8E\xB1"};  // forms, overlong
  std::string s;
  for (uint32_t u : random_text(rng)) {
    s += utf8(u);
    if (std::uniform_int_distribution<int>(0, 5)(rng) == 0)
      s += ill_formed[std::uniform_int_distribution<size_t>(0, 18)(rng)];
  }
  return s;
}

// Long runs of what the kernels convert (ASCII with NUL among it, GB2312
// characters of one, two and three bytes of UTF-8, the two mixed), broken
// by the pieces of random_text: of the lengths at which the kernels'
// blocks start and end.
inline std::vector<uint32_t> long_runs(std::mt19937 &rng) {
  std::vector<uint32_t> text;
  const int runs = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int r = 0; r < runs; ++r) {
    const int len = std::uniform_int_distribution<int>(0, 150)(rng);
    const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int i = 0; i < len; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
      const bool ascii = kind == 0 || (kind == 2 && pick == 0) || (kind == 3 && pick < 5);
      if (ascii) {
        text.push_back(pick == 9 ? 0 : std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng));
      } else if (kind == 4 && pick < 3) {
        // Greek and Cyrillic: two bytes of UTF-8.
        text.push_back(pick == 0 ? 0x00B7 : pick == 1 ? 0x03B1 : 0x0436);
      } else {
        text.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                              0, UNICODE_GB2312_TAB_LEN - 1)(rng)]
                           .ucs4);
      }
    }
    for (uint32_t c : random_text(rng)) text.push_back(c);
  }
  return text;
}

// A random GB2312 text (or the given one): the same pieces in GB2312 where
// they have a form, and byte pairs of every kind: unassigned, with a bad
// trail byte, bytes that start nothing, a lead byte cut short.
inline std::string random_gb2312(std::mt19937 &rng,
                                 const std::vector<uint32_t> &text = std::vector<uint32_t>()) {
  std::string s;
  for (uint32_t u : text.empty() ? random_text(rng) : text) {
    const uint16_t e = u < 0x10000 ? gb2312_bmp_index.euc[u] : 0;
    if (u < 0x80) {
      s.push_back((char)u);
    } else if (e & 0x8000) {
      s.push_back((char)(e & 0xFF));
      s.push_back((char)(e >> 8));
    } else {
      s.push_back((char)std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
      if (std::uniform_int_distribution<int>(0, 1)(rng))
        s.push_back((char)std::uniform_int_distribution<int>(0, 0xFF)(rng));
    }
  }
  return s;
}

}  // namespace test

#endif
