#include "encodings/encoding_common.h"

#include <errno.h>
#include <string.h>

int32_t output_packed_inc(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                          size_t outbytesleft) {
  unsigned char mb[4];
  const int n = inc_to_mb(inc, mb);
  if ((size_t)n > outbytesleft) {
    st->_errno = E2BIG;
    return 0;
  }
  memcpy(outbuf, mb, (size_t)n);
  return n;
}

// Compares the whole 32-bit code: a value whose low byte looks like a digit
// (0x130, say) is not one.
extern "C" int32_t ascii_hex_to_int(uint32_t inc) {
  if (inc >= 0x30 && inc <= 0x39) return (int32_t)(inc - 0x30);
  if (inc >= 0x41 && inc <= 0x46) return (int32_t)(inc - 0x41 + 10);
  if (inc >= 0x61 && inc <= 0x66) return (int32_t)(inc - 0x61 + 10);
  return -1;
}
