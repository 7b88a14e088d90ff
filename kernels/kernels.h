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
  KERNEL_SHAPES
};

struct kernel_set {
  kernel_fn convert[KERNEL_SHAPES][KERNEL_VARIANTS];
};

// The kernels of an instruction set; only for one that is available.
const kernel_set *kernel_set_for(kernel_isa isa);

#endif
