/* GB 18030-2022: the descriptor, its functions and its four-byte codes. */
#ifndef GB18030_H
#define GB18030_H

#include "iconv_engine/encodings.h"

extern "C" {
int32_t read_gb18030_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                          uint32_t *inc);
int32_t output_gb18030_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                            size_t outbytesleft);
int32_t ucs4_to_gb18030_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);
int32_t gb18030_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
}

/* The four-byte pointer of bytes b[0..3] that are a lead, a digit, a lead
 * and a digit: ((b0 - 0x81) * 10 + b1 - 0x30) * 1260 + (b2 - 0x81) * 10 +
 * b3 - 0x30. */
uint32_t gb18030_four_byte_pointer(const unsigned char b[4]);
/* The code point of a four-byte pointer, or GENERIC_INC_NONE where the
 * standard assigns none (pointers 39420..188999 and above 1237575). */
uint32_t gb18030_pointer_to_ucs4(uint32_t pointer);
/* The four-byte pointer of a scalar value that has no shorter form, or
 * GENERIC_INC_NONE for any other value. */
uint32_t gb18030_ucs4_to_pointer(uint32_t ucs4);

#endif
