/*
 * Steps shared by the encodings: packing the bytes of a multibyte character
 * into its internal code and back, and the ASCII hexadecimal digit values.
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

extern "C" int32_t ascii_hex_to_int(uint32_t inc);

#endif
