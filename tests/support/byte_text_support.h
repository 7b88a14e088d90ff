// The helpers of byte texts (how they divide into characters, runs in
// pieces, random texts) under the namespace the fuzz targets name them by;
// they live in test_support.h and random_text.h.
#ifndef BYTE_TEXT_SUPPORT_H
#define BYTE_TEXT_SUPPORT_H

#include "random_text.h"
#include "test_support.h"

namespace bytes_text = test;

#endif
