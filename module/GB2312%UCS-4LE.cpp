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

extern "C" void *_icv_open(void) {
  generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof *st);
  if (st == NULL) {
    errno = ENOMEM;
    return (void *)-1;
  }
  st->from_enc = &gb2312_desc;
  st->to_enc = &ucs4le_desc;
  if (_generic_iconv_open(st) == 0) {
    _icv_close(st);
    errno = ENOMEM;  // the target's byte-order state word could not be had
    return (void *)-1;
  }
  return st;
}

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                        char **outbuf, size_t *outbytesleft) {
  return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}
