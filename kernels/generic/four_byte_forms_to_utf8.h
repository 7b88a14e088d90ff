/*
 * A double-byte encoding with four-byte codes to UTF-8: each character's
 * form of one to four bytes (four_byte_forms_steps.h has the loop and the
 * reading of each character).
 */
#ifndef KERNELS_GENERIC_FOUR_BYTE_FORMS_TO_UTF8_H
#define KERNELS_GENERIC_FOUR_BYTE_FORMS_TO_UTF8_H

#include <stddef.h>
#include <stdint.h>

// Its inline functions have external linkage: compiled in a region, a
// copy could stand in for every other (see kernels/region_begin.h).
#if defined(KERNEL_REGION_OPEN) && !defined(UTF8_FORM_H)
#error "include encodings/utf8_form.h before the region"
#endif
#include "encodings/utf8_form.h"
#include "kernels/byte_words.h"
#include "kernels/generic/four_byte_forms_steps.h"
#include "kernels/kernel_isa.h"

namespace {
namespace four_byte_forms_to_utf8 {

struct target {
  static KERNEL_INLINE size_t length(uint32_t u) { return (size_t)utf8_form_length(u); }
  static KERNEL_INLINE unsigned char *store(unsigned char *o, uint32_t u) {
    unsigned char form[4];
    const size_t n = (size_t)ucs4_to_utf8(u, form);
    byte_words::copy_up_to_8(o, form, n);
    return o + n;
  }
};

using shape = four_byte_forms_steps::shape<target>;

}  // namespace four_byte_forms_to_utf8
}  // namespace

#endif
