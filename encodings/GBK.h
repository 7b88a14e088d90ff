/* GBK as CP936: the descriptor and its functions. */
#ifndef GBK_H
#define GBK_H

#include "encodings/encoding_traits.h"
#include "encodings/gb18030_tables.h"
#include "iconv_engine/encodings.h"

extern "C" {
int32_t read_gbk_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      uint32_t *inc);
int32_t output_gbk_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                        size_t outbytesleft);
int32_t ucs4_to_gbk_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);
int32_t gbk_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
}

/* What the pairing code knows of GBK at compile time (the traits of a
 * double-byte encoding; module/pairing.h says what each member means).
 * Its one-byte U+20AC is the descriptor's to write and read: the table
 * has no form for it, and no pair begins with its byte. */
using gbk_encoding = double_byte_traits<&gbk_desc, read_gbk_char, gbk_inc_to_ucs4, ucs4_to_gbk_inc,
                                        &gbk_double_byte>;

#endif
