/*
 * A module of the family: the pairing of the two encodings whose traits
 * the build names (ICONV_FROM_TRAITS and ICONV_TO_TRAITS, from headers
 * ICONV_FROM_HEADER and ICONV_TO_HEADER, taken from the module's row of
 * the table of pairings). This is the one place that knows which two
 * encodings a module pairs; every other entry point is the engine's.
 */
#include ICONV_FROM_HEADER
#include ICONV_TO_HEADER
#include "generic_iconv/module_hooks.h"
#include "module/pairing.h"
#include "platform/icv_assert.h"

namespace {
using from = ICONV_FROM_TRAITS;
using to = ICONV_TO_TRAITS;
using module_pairing = pairing::of<from, to>::type;
}  // namespace

extern "C" void *_icv_open(void) { return icv_open_pairing(from::desc, to::desc); }

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(module_pairing::with_kernel(module_kernel()), from::desc, to::desc,
                               st, inbuf, inbytesleft, outbuf, outbytesleft);
}

size_t icv_module_iconv_with_kernel(kernel_isa isa, generic_iconv_state *st, char **inbuf,
                                    size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  ICV_ASSERT(kernel_isa_available(isa));
  return convert_known_pairing(module_pairing::with_kernel(isa), from::desc, to::desc, st, inbuf,
                               inbytesleft, outbuf, outbytesleft);
}
