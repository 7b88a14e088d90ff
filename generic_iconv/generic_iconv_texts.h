/*
 * The constant texts shared by the engine and the encodings of this module:
 * the replacement character and the two escape prefixes, as UCS-4 values.
 * Because they are ASCII they are at once internal codes of every encoding
 * here whose internal code of an ASCII character is its code point.
 */
#ifndef GENERIC_ICONV_TEXTS_H
#define GENERIC_ICONV_TEXTS_H

#include <stdint.h>

inline constexpr uint32_t GENERIC_UCS4_NON_ID_CHARS[1] = {0x3F};  // "?"
inline constexpr uint32_t GENERIC_NON_ID_UCS4_REPLACE_PREFIX[4] = {0x4E, 0x49, 0x2D,
                                                                   0x2D};  // "NI--"
inline constexpr uint32_t GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[4] = {0x49, 0x4C, 0x2D,
                                                                    0x2D};  // "IL--"

#endif
