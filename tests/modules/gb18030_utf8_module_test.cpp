// The module GB18030%UTF-8: its fast path against the generic path on
// four-byte codes (four_byte_codes_differential.h).
#include "four_byte_codes_differential.h"
