/* The public headers compile as C, and a C program can build a conversion
 * from the exported descriptors and engine functions alone. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iconv_engine/encodings.h>
#include <iconv_engine/generic_iconv.h>
#include <iconv_engine/iconv_module.h>

/* Runs the same three characters through the engine twice, first with a state built by hand from
   the descriptors, then through the module's entry points, and ends with one multibyte to wide
   character call. CHECK counts failures and carries on, and main turns the count into the exit
   status. */
static int failures;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

int main(void) {
  /* U+554A U+0041 U+00C0 */
  char in[] = {0x4A, 0x55, 0, 0, 0x41, 0, 0, 0, (char)0xC0, 0, 0, 0};
  char out[64];
  char *ip = in, *op = out;
  size_t il = sizeof in, ol = sizeof out;

  /* Zeroed because open asserts that both private data pointers are null. */
  generic_iconv_state *st = calloc(1, sizeof *st);
  CHECK(st != NULL);
  st->from_enc = &ucs4le_desc;
  st->to_enc = &gb2312_desc;
  st->flags = GENERIC_HEX_NON_ID;
  CHECK(_generic_iconv_open(st) == 1);
  CHECK(_generic_iconv(st, &ip, &il, &op, &ol) == 1);
  CHECK(il == 0);
  /* B0 A1 41 is 3 bytes; the four input bytes of U+00C0 take six characters each, 24 in all. */
  CHECK(op - out == 3 + 24);
  CHECK(memcmp(out,
               "\xB0\xA1"
               "ANI--C0NI--00NI--00NI--00",
               27) == 0);
  _generic_iconv_close(st);
  free(st);

  void *cd = _icv_open_attr(GENERIC_DISCARD_NON_ID, NULL);
  CHECK(cd != (void *)-1);
  int flags = 0;
  CHECK(_icv_iconvctl(cd, ICVCTL_GET_FLAGS, &flags) == 0 && flags == GENERIC_DISCARD_NON_ID);
  ip = in;
  il = sizeof in;
  op = out;
  ol = sizeof out;
  /* The discarded U+00C0 still counts as 1. */
  CHECK(_icv_iconv(cd, &ip, &il, &op, &ol) == 1);
  CHECK(op - out == 3 && memcmp(out,
                                "\xB0\xA1"
                                "A",
                                3) == 0);
  _icv_close(cd);

  wchar_t wc = 0;
  /* B0 and A1 lose their top bits: 0x30 << 7 | 0x21 is 0x1821, and 0x30000000 is set above it. */
  CHECK(__mbtowc_euc_euccn(NULL, &wc, "\xB0\xA1", 2) == 2 && wc == 0x30001821);
  return failures == 0 ? 0 : 1;
}
