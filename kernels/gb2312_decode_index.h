/*
 * The GB2312 to Unicode direction of the direct index, built at compile
 * time from gb2312_unicode_tab: for a lead byte 0xA1..0xF7 and a trail
 * byte 0xA1..0xFE, the code point at (lead - 0xA1) * 128 + (trail - 0xA1),
 * or 0 where GB 2312 assigns nothing. Rows of 128 make the position a
 * shift instead of a multiplication, and every GB 2312 character is in the
 * Basic Multilingual Plane, so 16 bits hold it: 22 KiB, which stays in the
 * first-level cache where the table of 8-byte entries does not.
 */
#ifndef GB2312_DECODE_INDEX_H
#define GB2312_DECODE_INDEX_H

#include <stdint.h>

#include "encodings/gb2312_tables.h"

#define GB2312_DECODE_ROWS 87
#define GB2312_DECODE_ROW 128

struct gb2312_decode_index_table {
  uint16_t ucs4[GB2312_DECODE_ROWS * GB2312_DECODE_ROW];
};

constexpr gb2312_decode_index_table build_gb2312_decode_index() {
  gb2312_decode_index_table t{};
  for (uint32_t pos = 0; pos < GB2312_UNICODE_TAB_LEN; ++pos)
    t.ucs4[pos / 94 * GB2312_DECODE_ROW + pos % 94] = (uint16_t)gb2312_unicode_tab[pos].ucs4;
  return t;
}

inline constexpr gb2312_decode_index_table gb2312_decode_index = build_gb2312_decode_index();

// Every code point fits in 16 bits.
constexpr bool gb2312_decode_index_is_whole() {
  for (const gb2312_table_entry &e : gb2312_unicode_tab)
    if (e.ucs4 > 0xFFFF) return false;
  return true;
}
static_assert(gb2312_decode_index_is_whole());

// The same mapping by the raw pair: the code point of the two bytes of
// EUC-CN as one little-endian 16-bit load (first byte low), or 0 for any
// two bytes that are not a pair GB 2312 assigns. Derived from the codes in
// the table alone, so a kernel that looks pairs up here learns from it
// which bytes lead and which trail. 128 KiB, of which a text touches the
// rows it uses.
struct gb2312_pair_table {
  uint16_t ucs4[0x10000];
  uint16_t after = 0;  // so that 32 bits read at any entry stay in the table
};

constexpr gb2312_pair_table build_gb2312_pair_table() {
  gb2312_pair_table t{};
  for (const gb2312_table_entry &e : gb2312_unicode_tab)
    if (e.ucs4 != 0)
      t.ucs4[((e.gb_code >> 8) | 0x80) | (((e.gb_code & 0xFF) | 0x80) << 8)] = (uint16_t)e.ucs4;
  return t;
}

inline constexpr gb2312_pair_table gb2312_pairs = build_gb2312_pair_table();

#endif
