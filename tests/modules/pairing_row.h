// The row of the table of pairings that a binary of the pairings' tests is
// linked for: its two descriptors, of the row's static form, defined by
// pairing_row.cpp, the one source built per row; the tests themselves are
// built once and linked into every row's binary.
#ifndef PAIRING_ROW_H
#define PAIRING_ROW_H

#include "iconv_engine/generic_iconv.h"

namespace pairing_row {
extern const encoding_desc &from;
extern const encoding_desc &to;
}  // namespace pairing_row

#endif
