// Converts a text a number of times through a module, for callgrind to
// count the instructions spent inside the conversion calls: UCS-4LE to
// GB2312 (plain, or with escape restoration on) or GB2312 to UCS-4LE.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/iconv_host.h"

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s MODULE_DIR TEXT REPEAT [encode|restore|decode]\n", argv[0]);
    return 2;
  }
  const std::string mode = argc == 5 ? argv[4] : "encode";
  const bool decode = mode == "decode";
  FILE *f = fopen(argv[2], "rb");
  if (!f) return 1;
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  icv_host *h =
      decode ? icv_host_open(argv[1], "UCS-4LE", "GB2312", 0)
             : icv_host_open(argv[1], "GB2312", "UCS-4LE", mode == "restore" ? 0x2000 | 0x0400 : 0);
  if (h == nullptr) return 1;
  std::string out(decode ? 4 * text.size() + 64 : text.size() / 2 + 64, '\0');
  size_t chars = 0;
  if (decode) {
    for (size_t i = 0; i < text.size(); ++i, ++chars)
      if ((unsigned char)text[i] >= 0x80) ++i;
  } else {
    chars = text.size() / 4;
  }
  const int repeat = atoi(argv[3]);
  for (int i = 0; i < repeat; ++i) {
    char *in = text.data(), *o = out.data();
    size_t left = text.size(), room = out.size();
    icv_host_iconv(h, &in, &left, &o, &room);
    icv_host_iconv(h, nullptr, nullptr, &o, &room);
  }
  icv_host_close(h);
  printf("%zu characters converted\n", chars * (size_t)repeat);
  return 0;
}
