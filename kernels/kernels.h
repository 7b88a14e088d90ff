/*
 * The conversion kernels of the fast paths, by shape: runs of simple
 * characters converted without the loop's per-character work, for any
 * double-byte encoding, whose tables (double_byte_table) are a parameter,
 * and between two of them.
 *
 * Every kernel converts from the input while each character is ASCII or
 * one that the table answers in one lookup, and its bytes fit in the
 * room; it stops before the first that is neither (illegal, cut by the
 * end of the input, without an entry) or does not fit. It returns the
 * input bytes consumed (for code points, a multiple of 4), with the bytes
 * written in *written, and writes nothing in the room beyond them.
 *
 * Its variants (kernel_variant) also stop before an 'N' or 'I' that may
 * begin an escape, and before NUL (which ends the text of a one-shot
 * call). A kernel of a byte source may leave the escape variants out
 * (nullptr): the caller then gives it only text before the first byte
 * where an escape may begin.
 */
#ifndef KERNELS_H
#define KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/double_byte_table.h"
#include "kernels/kernel_isa.h"

typedef size_t (*kernel_fn)(const double_byte_table *table, const unsigned char *in, size_t bytes,
                            unsigned char *out, size_t room, size_t *written);

enum kernel_shape : unsigned {
  CODE_POINTS_TO_DOUBLE_BYTE,  // UCS-4LE words
  UTF8_TO_DOUBLE_BYTE,
  DOUBLE_BYTE_TO_CODE_POINTS,  // UCS-4LE words
  DOUBLE_BYTE_TO_UTF8,
  // The table's pairs are the target's two bytes of each of the source's
  // pairs (kernels/generic/double_byte_to_double_byte.h).
  DOUBLE_BYTE_TO_DOUBLE_BYTE,
  // From a double-byte encoding with four-byte codes too (the table's
  // four_byte): those as well (kernels/generic/four_byte_forms_steps.h).
  FOUR_BYTE_FORMS_TO_CODE_POINTS,  // UCS-4LE words
  FOUR_BYTE_FORMS_TO_UTF8,
  // To a double-byte encoding whose other characters have four-byte forms
  // (kernels/generic/code_points_to_four_byte_forms.h): the table's forms
  // are as for the shapes above, and its pairs are the whole form of each
  // BMP code point (four_byte_forms_of below).
  CODE_POINTS_TO_FOUR_BYTE_FORMS,  // UCS-4LE words
  UTF8_TO_FOUR_BYTE_FORMS,
  KERNEL_SHAPES
};

// The whole form of BMP code point u in the pairs of a table of the
// four-byte shapes: 0x20000 entries, two for each code point, its bytes as
// one little-endian 32-bit word (first byte lowest, the unused high bytes
// 0): ASCII its byte, a two-byte form as in forms, a four-byte form all
// four. 0 where the kernel must stop (the character has no form, or is
// the readers' to decide as forms says), but for NUL, whose form is its
// byte. A code point from U+10000 to U+10FFFF has the four-byte form of
// pointer kFourByteSupplementaryPointer + (u - 0x10000): the bytes b0..b3
// (a lead 0x81..0xFE, a digit 0x30..0x39, a lead and a digit) of the
// pointer (b0 - 0x81) * 12600 + (b1 - 0x30) * 1260 + (b2 - 0x81) * 10 +
// (b3 - 0x30).
constexpr uint32_t kFourByteSupplementaryPointer = 189000;
inline uint32_t four_byte_forms_of(const double_byte_table *table, uint32_t u) {
  return (uint32_t)table->pairs[2 * (size_t)u] | (uint32_t)table->pairs[2 * (size_t)u + 1] << 16;
}

struct kernel_set {
  kernel_fn convert[KERNEL_SHAPES][KERNEL_VARIANTS];
};

// The kernels of an instruction set; only for one that is available.
const kernel_set *kernel_set_for(kernel_isa isa);

#endif
