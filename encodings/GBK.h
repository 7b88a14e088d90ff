/* GBK as CP936: the descriptor and its functions. */
#ifndef GBK_H
#define GBK_H

#include "encodings/encoding_traits.h"
#include "encodings/gb18030_tables.h"
#include "iconv_engine/encodings.h"

extern "C" {
encoding_read_fn read_gbk_char;
encoding_output_fn output_gbk_char;
encoding_from_ucs4_fn ucs4_to_gbk_inc;
encoding_to_ucs4_fn gbk_inc_to_ucs4;
}

/* What the pairing code knows of GBK at compile time (the traits of a
 * double-byte encoding; module/pairing.h says what each member means).
 * Its one-byte U+20AC is the descriptor's to write and read: the table
 * has no form for it, and no pair begins with its byte. */
using gbk_encoding = double_byte_traits<&gbk_desc, read_gbk_char, output_gbk_char, gbk_inc_to_ucs4,
                                        ucs4_to_gbk_inc, &gbk_double_byte>;

#endif
