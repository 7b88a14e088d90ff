/* GB2312 in its EUC-CN byte form: the descriptor and its functions. */
#ifndef GB2312_H
#define GB2312_H

#include "encodings/encoding_traits.h"
#include "encodings/gb2312_tables.h"
#include "iconv_engine/encodings.h"

extern "C" {
encoding_read_fn read_gb2312_char;
encoding_read_fn read_gb2312_wchar;
encoding_output_fn output_gb2312_char;
encoding_output_fn output_gb2312_wchar;
encoding_from_ucs4_fn ucs4_to_gb2312_inc;
encoding_to_ucs4_fn gb2312_inc_to_ucs4;
}

/* The binary search over unicode_gb2312_tab: the index of a code point's
 * entry, or -1. ucs4_to_gb2312_inc looks code points up in the direct index
 * built from the table; this is the reference it is proven against. */
int gb2312_table_search(uint32_t ucs4);

/* What the pairing code knows of GB2312 at compile time (the traits of a
 * double-byte encoding; module/pairing.h says what each member means). */
using gb2312_encoding =
    double_byte_traits<&gb2312_desc, read_gb2312_char, output_gb2312_char, gb2312_inc_to_ucs4,
                       ucs4_to_gb2312_inc, &gb2312_double_byte>;

#endif
