// The module GB18030%UCS-4LE: its fast path against the generic path on
// four-byte codes (four_byte_codes_differential.h).
#include "four_byte_codes_differential.h"
