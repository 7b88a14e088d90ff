/* From a C program: UCS-4 text to GB2312 with the engine and the exported
 * descriptors, characters without a GB2312 form written as escapes.
 * Build: cc convert.c $(pkg-config --cflags --libs iconv_engine) */
#include <iconv_engine/encodings.h>
#include <iconv_engine/generic_iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  const uint32_t text[] = {0x6C49, 0x5B57, 0x20, 0x41, 0xC0, 0x0A}; /* 汉字 AÀ\n */
  char in[sizeof text];
  for (size_t i = 0; i < sizeof text / 4; ++i) /* UCS-4LE byte order */
    for (int b = 0; b < 4; ++b) in[4 * i + b] = (char)(text[i] >> (8 * b));

  generic_iconv_state *st = calloc(1, sizeof *st);
  if (st == NULL) return 1;
  st->from_enc = &ucs4le_desc;
  st->to_enc = &gb2312_desc;
  st->flags = GENERIC_HEX_NON_ID;
  if (!_generic_iconv_open(st)) return 1;

  char out[64];
  char *ip = in, *op = out;
  size_t il = sizeof in, ol = sizeof out;
  size_t replaced = _generic_iconv(st, &ip, &il, &op, &ol);
  _generic_iconv(st, NULL, NULL, &op, &ol); /* end of the text */
  _generic_iconv_close(st);
  free(st);
  if (replaced == (size_t)-1) return 1;

  printf("%zu character escaped: ", replaced);
  fwrite(out, 1, (size_t)(op - out), stdout);
  return strncmp(out, "\xBA\xBA\xD7\xD6 ANI--C0", 11) == 0 ? 0 : 1;
}
