/* Big5 as CP950: the descriptor and its functions. */
#ifndef BIG5_H
#define BIG5_H

#include "encodings/big5_tables.h"
#include "encodings/encoding_traits.h"
#include "iconv_engine/encodings.h"

extern "C" {
encoding_read_fn read_big5_char;
encoding_output_fn output_big5_char;
encoding_from_ucs4_fn ucs4_to_big5_inc;
encoding_to_ucs4_fn big5_inc_to_ucs4;
}

/* What the pairing code knows of Big5 at compile time (the traits of a
 * double-byte encoding; module/pairing.h says what each member means):
 * every character beyond ASCII is a pair of its table. */
using big5_encoding = double_byte_traits<&big5_desc, read_big5_char, output_big5_char,
                                         big5_inc_to_ucs4, ucs4_to_big5_inc, &big5_double_byte>;

#endif
