/*
 * The GB2312 to Unicode direction as a table of byte pairs, built at
 * compile time from gb2312_unicode_tab: for every pair of bytes as a
 * little-endian 16-bit load reads it (lead | trail << 8), the code point
 * of the character, or 0 where the pair is none. 128 KiB of constant data,
 * of which GB2312 text touches the rows of its leads; indexed by the bytes
 * themselves, a pair needs no range test of its own, so the same kernels
 * serve any double-byte encoding whose pairs have such a table.
 */
#ifndef GB2312_PAIR_TABLE_H
#define GB2312_PAIR_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/gb2312_tables.h"

struct gb2312_pair_table_t {
  uint16_t ucs[0x10000];
};

constexpr gb2312_pair_table_t build_gb2312_pair_table() {
  gb2312_pair_table_t t{};
  for (size_t pos = 0; pos < GB2312_UNICODE_TAB_LEN; ++pos) {
    const size_t lead = 0xA1 + pos / 94, trail = 0xA1 + pos % 94;
    t.ucs[lead | trail << 8] = (uint16_t)gb2312_unicode_tab[pos].ucs4;
  }
  return t;
}

inline constexpr gb2312_pair_table_t gb2312_pair_table = build_gb2312_pair_table();

// Every code point of a pair is in the Basic Multilingual Plane and beyond
// ASCII, which the kernels rely on.
constexpr bool gb2312_pair_table_is_whole() {
  for (const gb2312_table_entry &e : gb2312_unicode_tab)
    if (e.ucs4 != 0 && (e.ucs4 < 0x80 || e.ucs4 > 0xFFFF)) return false;
  return true;
}
static_assert(gb2312_pair_table_is_whole());

#endif
