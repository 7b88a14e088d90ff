/*
 * Steps shared by the encodings: packing the bytes of a multibyte character
 * into its internal code and back, writing such a code, what a lead byte
 * before a byte that cannot follow it amounts to, and the ASCII hexadecimal
 * digit values.
 */
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "iconv_engine/generic_iconv.h"
#include "platform/icv_assert.h"

/* Packs up to four bytes, most significant first. */
inline uint32_t mb_to_inc(const unsigned char *mb, size_t len) {
  ICV_ASSERT(len <= 4);
  uint32_t inc = 0;
  for (size_t i = 0; i < len; ++i) inc = (inc << 8) | mb[i];
  return inc;
}

/* The reverse of mb_to_inc: the bytes from the most significant non-zero
 * byte down to the lowest (the code 0 is the single byte 0x00). Returns the
 * number of bytes, 1 to 4. */
inline int inc_to_mb(uint32_t inc, unsigned char mb[4]) {
  int n = (inc >> 24) ? 4 : (inc >> 16) ? 3 : (inc >> 8) ? 2 : 1;
  for (int i = 0; i < n; ++i) mb[i] = (unsigned char)(inc >> (8 * (n - 1 - i)));
  return n;
}

/* Writes the bytes of a packed code (inc_to_mb), all or nothing: the number
 * written, or 0 with E2BIG when they do not fit. */
int32_t output_packed_inc(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                          size_t outbytesleft);

/* The length of the illegal sequence that a lead byte makes with a byte that
 * cannot be its trail. An ASCII byte is text of its own: a stray lead must
 * not take a newline, quote, backslash or digit with it, so the lead alone is
 * illegal and the byte is read again. Any other byte joins the lead in one
 * illegal sequence, so that a policy that discards or escapes it covers
 * both. */
inline int32_t illegal_lead_length(unsigned next) { return next < 0x80 ? 1 : 2; }

extern "C" int32_t ascii_hex_to_int(uint32_t inc);

#endif
