/*
 * The module UCS-4LE%GB2312: UCS-4 little-endian in, GB2312 (EUC-CN) out.
 * This is the one place that knows which two encodings it pairs; every
 * other entry point is the engine's.
 *
 * Knowing the pairing, it converts through an instantiation of the
 * engine's loop in which both encodings are direct calls and runs of ASCII
 * and GB2312 characters go through the direct index without the loop's
 * per-character work, in a kernel for the processor's vector units
 * (kernels/). Everything else about a character (a mark, illegal input, a
 * character without a form, a buffer edge, the start of an escape to
 * restore, NUL where it ends a one-shot conversion) is left to the loop,
 * so the results are the generic path's to the byte.
 */
#include <errno.h>
#include <stdlib.h>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "encodings/gb2312_tables.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernels.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(&ucs4le_desc, &gb2312_desc); }

namespace {

// UCS-4LE to GB2312 with both encodings known to the compiler, converting
// runs through one kernel.
struct ucs4le_gb2312_pairing
    : known_pairing<read_ucs4_char, dummy_inc_to_ucs4, ucs4_to_gb2312_inc> {
  static constexpr bool restores = true;
  static constexpr bool has_fast_run = true;

  const kernel_set *kernel;

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
                size_t room, size_t *consumed, size_t *written) const {
    *consumed = *written = 0;
    // Only little-endian text, once the reader would have assigned it.
    if (!ucs4_prepare_read(st, in, left)) return;
    // NUL ends the text of a one-shot conversion; to every other call it
    // is ASCII.
    const unsigned variant = (stops_at_escapes(st) ? KERNEL_STOPS_AT_ESCAPES : KERNEL_PLAIN) |
                             (st->via_iconvstr ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN);
    const kernel_fn convert = kernel->convert[CODE_POINTS_TO_DOUBLE_BYTE][variant];
    *consumed = convert(&gb2312_double_byte, in, left, out, room, written);
  }
};

// The kernels stop at the first characters of the escapes as this
// module's source encoding spells them.
static_assert(GENERIC_NON_ID_UCS4_REPLACE_PREFIX[0] == 'N' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[0] == 'I');

}  // namespace

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(ucs4le_gb2312_pairing{{}, kernel_set_for(kernel_isa_chosen())},
                               &ucs4le_desc, &gb2312_desc, st, inbuf, inbytesleft, outbuf,
                               outbytesleft);
}

size_t icv_module_iconv_with_kernel(kernel_isa isa, generic_iconv_state *st, char **inbuf,
                                    size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  ICV_ASSERT(kernel_isa_available(isa));
  return convert_known_pairing(ucs4le_gb2312_pairing{{}, kernel_set_for(isa)}, &ucs4le_desc,
                               &gb2312_desc, st, inbuf, inbytesleft, outbuf, outbytesleft);
}
