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

// The types of the four functions every encoding's descriptor has, which
// its header declares by them (encoding_read_fn read_gbk_char;).
extern "C" {
typedef int32_t encoding_read_fn(generic_iconv_state *st, const unsigned char *inbuf,
                                 size_t inbytesleft, uint32_t *inc);
typedef int32_t encoding_output_fn(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                                   size_t outbytesleft);
typedef int32_t encoding_to_ucs4_fn(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
typedef int32_t encoding_from_ucs4_fn(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);
}

// What every encoding's traits hold: its shape, its descriptor and the
// four functions (for the descriptor's slots and for a known pairing's
// direct calls), and the bytes of its shortest and longest character as
// its shape has them.
template <encoding_shape Shape, const encoding_desc *Desc, encoding_read_fn *Read,
          encoding_output_fn *Output, encoding_to_ucs4_fn *ToUcs4, encoding_from_ucs4_fn *FromUcs4>
struct encoding_traits {
  static constexpr encoding_shape shape = Shape;
  static constexpr const encoding_desc *desc = Desc;
  static constexpr encoding_read_fn *read = Read;
  static constexpr encoding_output_fn *output = Output;
  static constexpr encoding_to_ucs4_fn *to_ucs4 = ToUcs4;
  static constexpr encoding_from_ucs4_fn *from_ucs4 = FromUcs4;
  static constexpr size_t min_char_len = Shape == ENCODING_CODE_POINTS ? 4 : 1;
  static constexpr size_t max_char_len = Shape == ENCODING_DOUBLE_BYTE ? 2 : 4;
};

// A double-byte encoding's: its table, and no four-byte forms unless its
// traits say so (then with store_four_byte_form and four_byte_code_point,
// and a longest character of four bytes); and whether it writes sequences
// of code points as one character (composes: its descriptor's composites,
// which a fast path from code points then composes with).
template <const encoding_desc *Desc, encoding_read_fn *Read, encoding_output_fn *Output,
          encoding_to_ucs4_fn *ToUcs4, encoding_from_ucs4_fn *FromUcs4,
          const double_byte_table *Table>
struct double_byte_traits
    : encoding_traits<ENCODING_DOUBLE_BYTE, Desc, Read, Output, ToUcs4, FromUcs4> {
  static constexpr const double_byte_table *table = Table;
  static constexpr bool four_byte_forms = false;
  static constexpr bool composes = false;
};

#endif
