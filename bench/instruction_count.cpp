// Converts a text a number of times through the module, for callgrind to
// count the instructions spent inside the conversion calls.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/iconv_host.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s MODULE_DIR TEXT.ucs4le REPEAT\n", argv[0]);
    return 2;
  }
  FILE *f = fopen(argv[2], "rb");
  if (!f) return 1;
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  icv_host *h = icv_host_open(argv[1], "GB2312", "UCS-4LE", 0);
  if (h == nullptr) return 1;
  std::string out(text.size() / 2 + 64, '\0');
  const int repeat = atoi(argv[3]);
  for (int i = 0; i < repeat; ++i) {
    char *in = text.data(), *o = out.data();
    size_t left = text.size(), room = out.size();
    icv_host_iconv(h, &in, &left, &o, &room);
    icv_host_iconv(h, nullptr, nullptr, &o, &room);
  }
  icv_host_close(h);
  printf("%zu characters converted\n", text.size() / 4 * (size_t)repeat);
  return 0;
}
