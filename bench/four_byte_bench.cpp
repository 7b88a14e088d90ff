// The modules from GB 18030 to UCS-4LE and UTF-8 side by side with the
// host C library's iconv(3) in one process, each converter in turn within
// every round (best and median of the rounds, ns per character): the
// modules of one build with the kernels the processor chooses and, given
// a second directory, those of a build that forces another set (such as
// lib-avx2/, for the AVX2 figures on a processor with AVX-512). Texts in
// GB 18030; each module's output is checked against iconv(3)'s.
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/iconv_host.h"

namespace {

double now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

size_t count_chars(const std::string &gb) {
  size_t chars = 0;
  for (size_t i = 0; i < gb.size(); ++chars) {
    const unsigned char b = (unsigned char)gb[i];
    if (b < 0x80)
      i += 1;
    else if (i + 1 < gb.size() && (unsigned char)gb[i + 1] >= 0x30 &&
             (unsigned char)gb[i + 1] <= 0x39)
      i += 4;
    else
      i += 2;
  }
  return chars;
}

struct Converter {
  std::string name;
  icv_host *module = nullptr;  // else iconv(3)
  iconv_t host = (iconv_t)-1;
  std::vector<double> times;
  std::string out;
};

// One whole conversion into out; false where it stops short.
bool run(Converter *c, const std::string &in, std::string *out) {
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = out->data();
  size_t ol = out->size();
  const size_t r = c->module != nullptr ? icv_host_iconv(c->module, &ip, &il, &op, &ol)
                                        : iconv(c->host, &ip, &il, &op, &ol);
  out->resize(out->size() - ol);
  return r != (size_t)-1 && il == 0;
}

}  // namespace

// Usage: four_byte_bench ROUNDS MODULE_DIR [OTHER_MODULE_DIR] -- TEXT.gb18030...
int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s ROUNDS MODULE_DIR [OTHER_MODULE_DIR] -- TEXT.gb18030...\n", argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  std::vector<std::string> dirs;
  int i = 2;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) dirs.push_back(argv[i]);
  for (++i; i < argc; ++i) {
    std::string in;
    if (!bench::read_file(argv[i], &in)) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const size_t chars = count_chars(in);
    for (const char *to : {"UCS-4LE", "UTF-8"}) {
      std::vector<Converter> cs;
      for (const std::string &dir : dirs) {
        Converter c;
        c.name = "module " + dir;
        c.module = icv_host_open(dir.c_str(), to, "GB18030", 0);
        if (c.module == nullptr) {
          fprintf(stderr, "cannot open GB18030%%%s in %s\n", to, dir.c_str());
          return 1;
        }
        cs.push_back(c);
      }
      Converter h;
      h.name = "iconv(3)";
      h.host = iconv_open(to, "GB18030");
      cs.push_back(h);
      for (int r = 0; r < rounds; ++r)
        for (Converter &c : cs) {
          std::string out(4 * chars + 64, '\0');
          const double t0 = now_ns();
          const bool whole = run(&c, in, &out);
          c.times.push_back(now_ns() - t0);
          if (!whole) fprintf(stderr, "%s stopped short\n", c.name.c_str());
          c.out = out;
        }
      for (Converter &c : cs) {
        std::sort(c.times.begin(), c.times.end());
        printf("%s GB18030->%s %s: best %.3f median %.3f ns/char%s\n", argv[i], to, c.name.c_str(),
               c.times.front() / (double)chars, c.times[c.times.size() / 2] / (double)chars,
               c.out == cs.back().out ? "" : " (output differs from iconv(3))");
      }
      for (Converter &c : cs) {
        if (c.module != nullptr) icv_host_close(c.module);
        if (c.host != (iconv_t)-1) iconv_close(c.host);
      }
    }
  }
  return 0;
}
