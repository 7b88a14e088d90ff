/*
 * The module GB2312%UCS-4LE: GB2312 (EUC-CN) in, UCS-4 little-endian out,
 * built from the same engine and descriptors as UCS-4LE%GB2312 with only
 * its own opener.
 *
 * Like UCS-4LE%GB2312 it converts through an instantiation of the engine's
 * loop for its own pairing, in which runs of ASCII and GB2312 characters go
 * through a kernel for the processor's vector units (kernels/); everything
 * else about a character (illegal or cut input, an unassigned pair, a
 * buffer edge, the start of an escape to restore, NUL where it ends a
 * one-shot conversion) is left to the loop, so
 * the results are the generic path's to the byte.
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

extern "C" void *_icv_open(void) { return icv_open_pairing(&gb2312_desc, &ucs4le_desc); }

namespace {

struct gb2312_ucs4le_pairing
    : known_pairing<read_gb2312_char, gb2312_inc_to_ucs4, dummy_ucs4_to_inc> {
  static constexpr bool restores = true;
  static constexpr bool has_fast_run = true;

  const kernel_set *kernel;

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
                size_t room, size_t *consumed, size_t *written) const {
    *consumed = *written = 0;
    // Only while the writer would write little-endian without a mark.
    if (!ucs4_write_needs_nothing_but_le(st)) return;
    // NUL ends the text of a one-shot conversion; to every other call it
    // is ASCII.
    const unsigned variant = (stops_at_escapes(st) ? KERNEL_STOPS_AT_ESCAPES : KERNEL_PLAIN) |
                             (st->via_iconvstr ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN);
    const kernel_fn convert = kernel->convert[DOUBLE_BYTE_TO_CODE_POINTS][variant];
    *consumed = convert(&gb2312_double_byte, in, left, out, room, written);
    if (*written != 0) (void)ucs4_prepare_write(st);
  }
};

static_assert(GENERIC_NON_ID_UCS4_REPLACE_PREFIX[0] == 'N' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[0] == 'I');

}  // namespace

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(gb2312_ucs4le_pairing{{}, kernel_set_for(kernel_isa_chosen())},
                               &gb2312_desc, &ucs4le_desc, st, inbuf, inbytesleft, outbuf,
                               outbytesleft);
}

size_t icv_module_iconv_with_kernel(kernel_isa isa, generic_iconv_state *st, char **inbuf,
                                    size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  ICV_ASSERT(kernel_isa_available(isa));
  return convert_known_pairing(gb2312_ucs4le_pairing{{}, kernel_set_for(isa)}, &gb2312_desc,
                               &ucs4le_desc, st, inbuf, inbytesleft, outbuf, outbytesleft);
}
