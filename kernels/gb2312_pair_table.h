/*
 * The GB2312 to Unicode direction as a table of byte pairs, built at
 * compile time from the codes of the table alone: for every two bytes as
 * one little-endian 16-bit load reads them (lead | trail << 8), the code
 * point of the character of EUC-CN they are, or 0 for any two bytes that
 * are not a pair GB 2312 assigns. A kernel that looks pairs up here learns
 * from it which bytes lead and which trail, so the same kernels serve any
 * double-byte encoding whose pairs have such a table. 128 KiB, of which a
 * text touches the rows of its leads.
 */
#ifndef GB2312_PAIR_TABLE_H
#define GB2312_PAIR_TABLE_H

#include <stdint.h>

#include "encodings/gb2312_tables.h"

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

// Every code point of a pair is in the Basic Multilingual Plane and beyond
// ASCII, which the kernels rely on.
constexpr bool gb2312_pairs_are_whole() {
  for (const gb2312_table_entry &e : gb2312_unicode_tab)
    if (e.ucs4 != 0 && (e.ucs4 < 0x80 || e.ucs4 > 0xFFFF)) return false;
  return true;
}
static_assert(gb2312_pairs_are_whole());

#endif
