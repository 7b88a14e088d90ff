// The helpers of byte texts (how they divide into characters, runs in
// pieces) under the namespace the fuzz targets name them by; they live in
// test_support.h.
#ifndef BYTE_TEXT_SUPPORT_H
#define BYTE_TEXT_SUPPORT_H

#include "test_support.h"

namespace bytes_text = test;

#endif
