/*
 * The shapes of the family's encodings, as the pairing code and kernels
 * tell them apart at compile time. Each encoding's header gives a traits
 * type (ucs4le_encoding, gb2312_encoding, ...) with its shape, its
 * descriptor and its functions, and for its shape the rest that a fast
 * path needs (module/pairing.h lists the members of each shape).
 */
#ifndef ENCODING_TRAITS_H
#define ENCODING_TRAITS_H

enum encoding_shape {
  ENCODING_CODE_POINTS,  // four bytes a character, the code point little-endian
  ENCODING_UTF8,
  ENCODING_DOUBLE_BYTE  // ASCII, and pairs of a lead and a trail byte (double_byte_table)
};

#endif
