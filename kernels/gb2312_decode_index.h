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

#endif
