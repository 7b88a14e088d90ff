/*
 * The shapes of the family's encodings, as the pairing code and kernels
 * tell them apart at compile time. Each encoding's header gives a traits
 * type (ucs4le_encoding, gb2312_encoding, ...) with its shape, its
 * descriptor and its functions, and for its shape the rest that a fast
 * path needs (module/pairing.h lists the members of each shape).
 */
#ifndef ENCODING_TRAITS_H
#define ENCODING_TRAITS_H

#include "encodings/double_byte_table.h"
#include "iconv_engine/generic_iconv.h"

enum encoding_shape {
  ENCODING_CODE_POINTS,  // four bytes a character, the code point little-endian
  ENCODING_UTF8,
  ENCODING_DOUBLE_BYTE  // ASCII, and pairs of a lead and a trail byte (double_byte_table)
};

// What every encoding's traits hold: its shape, its descriptor and the
// descriptor's three functions of a known pairing, as direct calls.
template <encoding_shape Shape, const encoding_desc *Desc, auto Read, auto ToUcs4, auto FromUcs4>
struct encoding_traits {
  static constexpr encoding_shape shape = Shape;
  static constexpr const encoding_desc *desc = Desc;
  static constexpr auto read = Read;
  static constexpr auto to_ucs4 = ToUcs4;
  static constexpr auto from_ucs4 = FromUcs4;
};

// A double-byte encoding's: its table, and no four-byte forms unless its
// traits say so (then with store_four_byte_form and four_byte_code_point).
template <const encoding_desc *Desc, auto Read, auto ToUcs4, auto FromUcs4,
          const double_byte_table *Table>
struct double_byte_traits : encoding_traits<ENCODING_DOUBLE_BYTE, Desc, Read, ToUcs4, FromUcs4> {
  static constexpr const double_byte_table *table = Table;
  static constexpr bool four_byte_forms = false;
};

#endif
