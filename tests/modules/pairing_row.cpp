// The descriptors of one row of the table of pairings, as the build names
// them (ICONV_TEST_FROM_DESC and ICONV_TEST_TO_DESC): every descriptor is
// an object of C linkage, which the row's static form defines, so that no
// header of an encoding need be compiled for a row.
#include "pairing_row.h"

#if !defined(ICONV_TEST_FROM_DESC) || !defined(ICONV_TEST_TO_DESC)
#error "ICONV_TEST_FROM_DESC and ICONV_TEST_TO_DESC must name the pairing's descriptors"
#endif

extern "C" {
extern const encoding_desc ICONV_TEST_FROM_DESC;
extern const encoding_desc ICONV_TEST_TO_DESC;
}

namespace pairing_row {
const encoding_desc &from = ICONV_TEST_FROM_DESC;
const encoding_desc &to = ICONV_TEST_TO_DESC;
}  // namespace pairing_row
