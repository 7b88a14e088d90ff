/*
 * The module UTF-8%GB2312: UTF-8 in, GB2312 (EUC-CN) out.
 */
#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"

// Binds the two descriptors at open, source first; each conversion then takes the engine's generic
// path, with no fast run here.
extern "C" void *_icv_open(void) { return icv_open_pairing(&utf8_desc, &gb2312_desc); }

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                        char **outbuf, size_t *outbytesleft) {
  // Arguments pass unchecked, so a null inbuf is the engine's to handle.
  return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}
