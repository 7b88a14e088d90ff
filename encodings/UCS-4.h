/* UCS-4 little-endian: the descriptor and its functions. */
#ifndef UCS_4_H
#define UCS_4_H

#include "iconv_engine/encodings.h"

extern "C" {
int32_t read_ucs4_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc);
int32_t output_ucs4_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft);
int32_t dummy_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
int32_t dummy_ucs4_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);
}

/* What the reader and the writer do to the byte-order state before a
 * character, for a fast path that reads or writes characters itself. The
 * reader assigns the order at the first whole character of a text
 * (nothing happens with fewer than 4 bytes left); the writer assigns it
 * before its first character. Both say whether the characters are
 * little-endian (and, for the writer, no byte-order mark is owed). */
bool ucs4_prepare_read(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft);
bool ucs4_prepare_write(generic_iconv_state *st);
/* Whether the writer's next character is its four bytes little-endian and
 * nothing else, as it is once the order is assigned (the writer assigns
 * little-endian with no mark owed); nothing is changed. */
bool ucs4_write_needs_nothing_but_le(const generic_iconv_state *st);

#endif
