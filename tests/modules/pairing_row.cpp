// The descriptors of one row of the table of pairings, as the build names
// them (ICONV_TEST_FROM_DESC and ICONV_TEST_TO_DESC, declared in
// ICONV_TEST_FROM_HEADER and ICONV_TEST_TO_HEADER).
#include "pairing_row.h"

#include ICONV_TEST_FROM_HEADER
#include ICONV_TEST_TO_HEADER

#if !defined(ICONV_TEST_FROM_DESC) || !defined(ICONV_TEST_TO_DESC)
#error "ICONV_TEST_FROM_DESC and ICONV_TEST_TO_DESC must name the pairing's descriptors"
#endif

namespace pairing_row {
const encoding_desc &from = ICONV_TEST_FROM_DESC;
const encoding_desc &to = ICONV_TEST_TO_DESC;
}  // namespace pairing_row
