// Converts a text a number of times through a module, for callgrind to
// count the instructions spent inside the conversion calls: UCS-4LE to
// GB2312 (plain, or with escape restoration on) or GB2312 to UCS-4LE, or
// through the UTF-8 modules (utf8-to-gb2312 from a UTF-8 text,
// gb2312-to-utf8 from a GB2312 one).
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/iconv_host.h"

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr,
            "usage: %s MODULE_DIR TEXT REPEAT "
            "[encode|restore|decode|utf8-to-gb2312|gb2312-to-utf8]\n",
            argv[0]);
    return 2;
  }
  const std::string mode = argc == 5 ? argv[4] : "encode";
  const bool to_utf8 = mode == "gb2312-to-utf8", from_utf8 = mode == "utf8-to-gb2312";
  const bool decode = mode == "decode" || to_utf8;
  FILE *f = fopen(argv[2], "rb");
  if (!f) return 1;
  std::string text;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  const char *const source = from_utf8 ? "UTF-8" : decode ? "GB2312" : "UCS-4LE";
  const char *const target = to_utf8 ? "UTF-8" : decode ? "UCS-4LE" : "GB2312";
  icv_host *h = icv_host_open(argv[1], target, source, mode == "restore" ? 0x2000 | 0x0400 : 0);
  if (h == nullptr) return 1;
  std::string out(decode ? 4 * text.size() + 64 : text.size() + 64, '\0');
  size_t chars = 0;
  if (from_utf8) {
    for (char c : text) chars += ((unsigned char)c & 0xC0) != 0x80;
  } else if (decode) {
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
