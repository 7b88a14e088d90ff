#include "encodings/encoding_common.h"

// Compares the whole 32-bit code: a value whose low byte looks like a digit
// (0x130, say) is not one.
extern "C" int32_t ascii_hex_to_int(uint32_t inc) {
  if (inc >= 0x30 && inc <= 0x39) return (int32_t)(inc - 0x30);
  if (inc >= 0x41 && inc <= 0x46) return (int32_t)(inc - 0x41 + 10);
  if (inc >= 0x61 && inc <= 0x66) return (int32_t)(inc - 0x61 + 10);
  return -1;
}
