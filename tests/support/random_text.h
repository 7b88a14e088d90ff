// Random texts for property, differential and concurrency tests.
#ifndef RANDOM_TEXT_H
#define RANDOM_TEXT_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/gb2312_tables.h"

namespace test {

// Pieces of text that exercise every path: ASCII, GB2312 characters, ones
// without a form, illegal values, marks, NUL, and text that looks like
// escapes or parts of them.
inline std::vector<uint32_t> random_text(std::mt19937 &rng) {
  // Pieces from consecutive draws join up, so "NI--", "4", "E" in a row spell the whole escape
  // "NI--4E", while "NI-" or "NI--4G" leaves one broken off or malformed. The draw below uses 18
  // as the last index, so it must change with this list.
  static const char *const escapish[] = {"NI--",   "IL--",   "NI-",    "IL-",    "N",    "I", "NI",
                                         "IL",     "ni--",   "4",      "E",      "f",    "G", "--",
                                         "NI--E4", "IL--41", "NI--4G", "NI--b8", "IL--0"};
  std::vector<uint32_t> text;
  // Zero tokens gives an empty text; 24 tokens of six characters give the longest, 144 values.
  const int tokens = std::uniform_int_distribution<int>(0, 24)(rng);
  for (int i = 0; i < tokens; ++i) {
    // Cases 7 to 9 fall to the default, so about three tokens in ten are escape pieces.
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
        // Both ends of each surrogate half, and 0xFFFE0000, which is 0xFEFF with its four bytes
        // reversed.
        static const uint32_t illegal[] = {0xD800, 0xDBFF,     0xDC00,     0xDFFF,    0xFFFE,
                                           0xFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFE0000};
        text.push_back(illegal[std::uniform_int_distribution<int>(0, 8)(rng)]);
        break;
      }
      case 5:
        // The mark can land anywhere in the text, not just at its start.
        text.push_back(0xFEFF);
        break;
      case 6:
        // Zero is drawn one time in four and gives NUL; the rest give a space.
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

// Values are written low byte first without any check, so illegal ones survive: 0xD800 becomes 00
// D8 00 00.
inline std::string to_ucs4le(const std::vector<uint32_t> &text) {
  std::string s;
  for (uint32_t c : text)
    for (int i = 0; i < 4; ++i) s.push_back((char)(c >> (8 * i)));
  return s;
}

}  // namespace test

#endif
