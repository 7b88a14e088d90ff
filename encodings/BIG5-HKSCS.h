/* Big5-HKSCS as the WHATWG big5 index has it: the descriptor and its
 * functions. */
#ifndef BIG5_HKSCS_H
#define BIG5_HKSCS_H

#include "encodings/big5hkscs_tables.h"
#include "encodings/encoding_traits.h"
#include "iconv_engine/encodings.h"

extern "C" {
encoding_read_fn read_big5hkscs_char;
encoding_output_fn output_big5hkscs_char;
encoding_from_ucs4_fn ucs4_to_big5hkscs_inc;
encoding_to_ucs4_fn big5hkscs_inc_to_ucs4;
}

/* What the pairing code knows of Big5-HKSCS at compile time (the traits of
 * a double-byte encoding; module/pairing.h says what each member means).
 * Its tables leave to the descriptor what is not one code point for one
 * pair of the BMP: the pairs of two code points, the supplementary code
 * points, and U+00CA and U+00EA, which its composites join with a
 * following mark. */
struct big5hkscs_encoding
    : double_byte_traits<&big5hkscs_desc, read_big5hkscs_char, output_big5hkscs_char,
                         big5hkscs_inc_to_ucs4, ucs4_to_big5hkscs_inc, &big5hkscs_double_byte> {
  static constexpr bool composes = true;
};

#endif
