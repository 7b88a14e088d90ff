/*
 * TOY: a double-byte encoding that exists only in the tests, added to the
 * family as HACKING.md's "Adding an encoding" says, so that the steps stay
 * true. ASCII as itself; lead A1 with trails A1..FE for U+4E00..U+4E5D,
 * lead A2 with trails 40..7E for U+3041..U+307F (trails below 0x80, as in
 * GBK and Big5), lead A3 with trails A1..FE for U+6587..U+65E4 (so that 中
 * and 文, which the tests of every pairing write, are TOY's too). Anything
 * else is illegal.
 */
#ifndef TOY_H
#define TOY_H

#include "encodings/double_byte_table.h"
#include "encodings/encoding_traits.h"
#include "iconv_engine/encodings.h"

extern "C" {
extern const encoding_desc toy_desc;
encoding_read_fn read_toy_char;
encoding_output_fn output_toy_char;
encoding_to_ucs4_fn toy_inc_to_ucs4;
encoding_from_ucs4_fn ucs4_to_toy_inc;
}

constexpr double_byte_pairs build_toy_pairs() {
  double_byte_pairs t{};
  for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
    t.ucs4[0xA1 | trail << 8] = (uint16_t)(0x4E00 + (trail - 0xA1));
  for (unsigned trail = 0x40; trail <= 0x7E; ++trail)
    t.ucs4[0xA2 | trail << 8] = (uint16_t)(0x3041 + (trail - 0x40));
  for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
    t.ucs4[0xA3 | trail << 8] = (uint16_t)(0x6587 + (trail - 0xA1));
  return t;
}
inline constexpr double_byte_pairs toy_pairs = build_toy_pairs();

constexpr double_byte_forms build_toy_forms() {
  double_byte_forms f{};
  for (uint16_t u = 1; u < 0x80; ++u) f.form[u] = u;
  for (uint32_t key = 0; key < 0x10000; ++key)
    if (toy_pairs.ucs4[key] != 0) f.form[toy_pairs.ucs4[key]] = (uint16_t)key;
  return f;
}
inline constexpr double_byte_forms toy_forms = build_toy_forms();

inline constexpr double_byte_table toy_double_byte{toy_forms.form, toy_pairs.ucs4, 0xA1,
                                                   0xA3,           0x40,           0xFE};

using toy_encoding = double_byte_traits<&toy_desc, read_toy_char, output_toy_char, toy_inc_to_ucs4,
                                        ucs4_to_toy_inc, &toy_double_byte>;

#endif
