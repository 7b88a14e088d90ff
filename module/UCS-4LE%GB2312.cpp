/*
 * The module UCS-4LE%GB2312: UCS-4 little-endian in, GB2312 (EUC-CN) out.
 * This is the one place that knows which two encodings it pairs; every
 * other entry point is the engine's.
 */
#include <errno.h>
#include <stdlib.h>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "iconv_engine/iconv_module.h"

extern "C" void *_icv_open(void) {
  generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof *st);
  if (st == NULL) {
    errno = ENOMEM;
    return (void *)-1;
  }
  st->from_enc = &ucs4le_desc;
  st->to_enc = &gb2312_desc;
  if (_generic_iconv_open(st) == 0) {
    _icv_close(st);
    // Only the private data can fail here, and only for want of memory.
    errno = ENOMEM;
    return (void *)-1;
  }
  return st;
}
