/*
 * The modules UCS-4LE%GBK, UCS-4LE%GB18030, UTF-8%GBK and UTF-8%GB18030,
 * one source built for each pairing (gb_family_pairing.h names the
 * definitions). This is the one place that knows which two encodings a
 * module pairs; every other entry point is the engine's.
 */
#include "module/gb_family_pairing.h"
#include "platform/icv_assert.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(gb_family::unicode, gb_family::gb); }

#ifdef ICONV_UNICODE_UCS4LE
using unicode_to_gb = gb_family::to_gb_pairing<gb_family::ucs4le_source>;
#else
using unicode_to_gb = gb_family::to_gb_pairing<gb_family::utf8_source>;
#endif

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(unicode_to_gb::with_kernel(kernel_isa_chosen()), gb_family::unicode,
                               gb_family::gb, st, inbuf, inbytesleft, outbuf, outbytesleft);
}

size_t icv_module_iconv_with_kernel(kernel_isa isa, generic_iconv_state *st, char **inbuf,
                                    size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  ICV_ASSERT(kernel_isa_available(isa));
  return convert_known_pairing(unicode_to_gb::with_kernel(isa), gb_family::unicode, gb_family::gb,
                               st, inbuf, inbytesleft, outbuf, outbytesleft);
}
