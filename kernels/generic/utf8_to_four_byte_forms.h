/*
 * UTF-8 to a double-byte encoding whose other characters have four-byte
 * forms: the scalar steps of the four-byte shapes' loop
 * (kernels/generic/code_points_to_four_byte_forms.h) for a UTF-8 source.
 * They take every well-formed sequence whose code point has a whole form
 * (a table with no form for the surrogates, U+FEFF, U+FFFE and U+FFFF,
 * which are the reader's to decide); they stop before anything else
 * (ill-formed, cut by the end of the input, without a form, NUL where it
 * stops the kernel, too little room).
 */
#ifndef KERNELS_GENERIC_UTF8_TO_FOUR_BYTE_FORMS_H
#define KERNELS_GENERIC_UTF8_TO_FOUR_BYTE_FORMS_H

#include "kernels/generic/code_points_to_four_byte_forms.h"
#include "kernels/generic/utf8_steps.h"

namespace {
namespace to_four_byte_forms {
namespace utf8 {

// As code_points::source, of a UTF-8 text: every well-formed sequence
// whose code point has a whole form.
struct source {
  template <unsigned V>
  static KERNEL_INLINE bool one(const uint16_t *whole, const unsigned char *&p,
                                const unsigned char *p_end, unsigned char *&o,
                                const unsigned char *o_end, bool *four) {
    if (p == p_end) return false;
    uint32_t u = 0;
    int error = 0;
    const int n = utf8_read_sequence(p, (size_t)(p_end - p), &u, &error);
    if (n <= 0 || error != 0) return false;
    const uint32_t f = whole_form(whole, u);
    if (f == 0 && (u != 0 || stops_at_nul(V))) return false;
    const size_t len = form_length(f);
    if ((size_t)(o_end - o) < len) return false;
    store_form(o, f, len);
    p += n;
    o += len;
    *four = len == 4;
    return true;
  }
};

// As code_points::one_by_one_steps.
template <typename Kernel>
using one_by_one_steps = to_four_byte_forms::one_by_one_steps<Kernel, source>;

}  // namespace utf8
}  // namespace to_four_byte_forms
}  // namespace

#endif
