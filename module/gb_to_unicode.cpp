/*
 * The modules GBK%UCS-4LE, GB18030%UCS-4LE, GBK%UTF-8 and GB18030%UTF-8,
 * one source built for each pairing (gb_family_pairing.h names the
 * definitions). This is the one place that knows which two encodings a
 * module pairs; every other entry point is the engine's.
 */
#include "module/gb_family_pairing.h"
#include "platform/icv_assert.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(gb_family::gb, gb_family::unicode); }

#ifdef ICONV_UNICODE_UCS4LE
using gb_to_unicode = gb_family::from_gb_pairing<gb_family::ucs4le_target>;
#else
using gb_to_unicode = gb_family::from_gb_pairing<gb_family::utf8_target>;
#endif

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(gb_to_unicode::with_kernel(kernel_isa_chosen()), gb_family::gb,
                               gb_family::unicode, st, inbuf, inbytesleft, outbuf, outbytesleft);
}

size_t icv_module_iconv_with_kernel(kernel_isa isa, generic_iconv_state *st, char **inbuf,
                                    size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  ICV_ASSERT(kernel_isa_available(isa));
  return convert_known_pairing(gb_to_unicode::with_kernel(isa), gb_family::gb, gb_family::unicode,
                               st, inbuf, inbytesleft, outbuf, outbytesleft);
}
