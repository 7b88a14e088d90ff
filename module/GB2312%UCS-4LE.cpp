/*
 * The module GB2312%UCS-4LE: GB2312 (EUC-CN) in, UCS-4 little-endian out,
 * built from the same engine and descriptors as UCS-4LE%GB2312 with only
 * its own opener. It converts through the generic path.
 */
#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(&gb2312_desc, &ucs4le_desc); }

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                        char **outbuf, size_t *outbytesleft) {
  return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}
