/*
 * A double-byte encoding with four-byte codes to code points (UCS-4LE
 * words): every character a word (four_byte_forms_steps.h has the loop
 * and the reading of each character).
 */
#ifndef KERNELS_GENERIC_FOUR_BYTE_FORMS_TO_CODE_POINTS_H
#define KERNELS_GENERIC_FOUR_BYTE_FORMS_TO_CODE_POINTS_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/byte_words.h"
#include "kernels/generic/four_byte_forms_steps.h"
#include "kernels/kernel_isa.h"

namespace {
namespace four_byte_forms_to_code_points {

struct target {
  static constexpr size_t length(uint32_t) { return 4; }
  static KERNEL_INLINE unsigned char *store(unsigned char *o, uint32_t u) {
    byte_words::store32(o, u);
    return o + 4;
  }
};

using shape = four_byte_forms_steps::shape<target>;

}  // namespace four_byte_forms_to_code_points
}  // namespace

#endif
