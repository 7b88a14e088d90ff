/*
 * The module GB2312%UTF-8: GB2312 (EUC-CN) in, UTF-8 out. This is the one
 * place that knows which two encodings it pairs; every other entry point
 * is the engine's.
 *
 * Knowing the pairing, it converts through an instantiation of the
 * engine's loop in which both encodings are direct calls and runs of
 * ASCII and of assigned GB2312 pairs are converted through the table of
 * pairs without the loop's per-character work, in a kernel for the
 * processor's vector units (kernels/). Everything else (illegal or cut
 * bytes, NUL in a one-shot call, too little room, the start of an escape
 * to restore or of text that reads as one) is left to the loop, so the
 * results are the generic path's to the byte.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "encodings/GB2312.h"
#include "encodings/UTF-8.h"
#include "encodings/gb2312_tables.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernels.h"
#include "module/byte_escape_stops.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(&gb2312_desc, &utf8_desc); }

namespace {

// GB2312 to UTF-8 with both encodings known to the compiler, converting
// runs through one kernel.
struct gb2312_utf8_pairing : known_pairing<read_gb2312_char, gb2312_inc_to_ucs4, ucs4_to_utf8_inc> {
  static constexpr bool restores = true;
  static constexpr bool has_fast_run = true;

  const kernel_set *kernel;
  // Where the last search for an escape stopped, within this call.
  mutable byte_escape_stops::search stops;

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t in_left,
                unsigned char *out, size_t room, size_t *consumed, size_t *written) const {
    // The one-shot call ends the string at NUL, or drops it: the loop's.
    const kernel_fn convert =
        kernel->convert[DOUBLE_BYTE_TO_UTF8][st->via_iconvstr ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN];
    if (!stops_at_escapes(st)) {
      *consumed = convert(&gb2312_double_byte, in, in_left, out, room, written);
      return;
    }
    // The kernels know nothing of escapes: they get the text before the
    // first byte where one may begin.
    byte_escape_stops::run_to_stop(
        &stops, in, in_left, out, room, consumed, written,
        [convert](const unsigned char *p, size_t n, unsigned char *o, size_t r, size_t *w) {
          return convert(&gb2312_double_byte, p, n, o, r, w);
        });
  }
};

}  // namespace

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(gb2312_utf8_pairing{{}, kernel_set_for(module_kernel()), {}},
                               &gb2312_desc, &utf8_desc, st, inbuf, inbytesleft, outbuf,
                               outbytesleft);
}

size_t icv_module_iconv_with_kernel(kernel_isa isa, generic_iconv_state *st, char **inbuf,
                                    size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  ICV_ASSERT(kernel_isa_available(isa));
  return convert_known_pairing(gb2312_utf8_pairing{{}, kernel_set_for(isa), {}}, &gb2312_desc,
                               &utf8_desc, st, inbuf, inbytesleft, outbuf, outbytesleft);
}
