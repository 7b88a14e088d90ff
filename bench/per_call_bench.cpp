// What a handle costs a program that converts many short strings: opening
// and closing a handle, and a one-shot conversion of a short Chinese
// string, for the module as built to look for the transliteration library
// where it is not (lib/iconv) and for the one that finds it (lib-translit),
// beside the host's iconv_open + iconv + iconv_close of the same string.
#include <string.h>

#include <string>

#include "bench_support.h"
#include "host/iconv_host.h"

namespace {

const int kTransliterate = 0x4000;

// 16 characters of verse, UCS-4LE.
std::string short_string() {
  static const uint32_t verse[16] = {0x5E8A, 0x524D, 0x660E, 0x6708, 0x5149, 0xFF0C,
                                     0x7591, 0x662F, 0x5730, 0x4E0A, 0x971C, 0x3002,
                                     0x4E3E, 0x5934, 0x671B, 0x660E};
  return std::string((const char *)verse, sizeof verse);
}

icv_module modules[2];  // without the library, with it
const char *const kVariant[2] = {"no-library", "library"};

void BM_open_close(benchmark::State &state, int variant, int flags) {
  const icv_module &m = modules[variant];
  for (auto _ : state) {
    void *cd = flags ? m.open_attr(flags, nullptr) : m.open();
    benchmark::DoNotOptimize(cd);
    m.close(cd);
  }
}

void BM_iconvstr(benchmark::State &state, int variant) {
  const icv_module &m = modules[variant];
  std::string in = short_string();
  char out[64];
  for (auto _ : state) {
    size_t il = in.size(), ol = sizeof out;
    benchmark::DoNotOptimize(m.iconvstr(in.data(), &il, out, &ol, 0));
    benchmark::ClobberMemory();
  }
}

// A whole short conversion on a handle of its own through _icv_iconv.
void BM_open_iconv_close(benchmark::State &state, int variant, int flags) {
  const icv_module &m = modules[variant];
  std::string in = short_string();
  char out[64];
  for (auto _ : state) {
    void *cd = flags ? m.open_attr(flags, nullptr) : m.open();
    char *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out;
    m.iconv(cd, &ip, &il, &op, &ol);
    m.iconv(cd, nullptr, nullptr, &op, &ol);
    m.close(cd);
    benchmark::ClobberMemory();
  }
}

void BM_host_iconv(benchmark::State &state) {
  std::string in = short_string();
  char out[64];
  for (auto _ : state) {
    iconv_t cd = iconv_open("GB2312", "UCS-4LE");
    char *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out;
    iconv(cd, &ip, &il, &op, &ol);
    iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!bench::start(&argc, argv, 2, 2, "MODULE_DIR TRANSLIT_MODULE_DIR")) return 2;
  for (int v = 0; v < 2; ++v) {
    if (icv_module_load(&modules[v], argv[1 + v], "UCS-4LE", "GB2312") != 0) {
      fprintf(stderr, "no module in %s\n", argv[1 + v]);
      return 1;
    }
  }
  for (int v = 0; v < 2; ++v) {
    const std::string tail = std::string("/") + kVariant[v];
    benchmark::RegisterBenchmark(("open-close" + tail).c_str(), BM_open_close, v, 0);
    benchmark::RegisterBenchmark(("open-close-translit" + tail).c_str(), BM_open_close, v,
                                 kTransliterate);
    benchmark::RegisterBenchmark(("iconvstr-16" + tail).c_str(), BM_iconvstr, v);
    benchmark::RegisterBenchmark(("open-iconv-close-16" + tail).c_str(), BM_open_iconv_close, v, 0);
  }
  benchmark::RegisterBenchmark("host-iconv-16/iconv(3)", BM_host_iconv);
  bench::run();
  for (int v = 0; v < 2; ++v) icv_module_unload(&modules[v]);
  return 0;
}
