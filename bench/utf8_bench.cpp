// The UTF-8 modules against the converters users have today, side by side
// in one process: UTF-8 text held in memory to GB2312 and GB2312 back to
// UTF-8, through the module (loaded the way a host framework loads it),
// the host C library's iconv(3), ICU (ucnv_convertEx, from the bytes) and
// Python's codecs (embedded: bytes.decode and str.encode).
//
// The texts are the benchmark's UCS-4LE files, made into UTF-8 and GB2312
// in memory before any measurement. Every converter does the same work:
// where it cannot convert a character it writes '?' and goes on.
// Throughput is reported as items (characters) per second; bench/report.py
// turns a JSON run into ns per character and ratios. Builds of the modules
// with one kernel forced (--kernel-modules=NAME:DIR, before the module
// directory) run beside the others as module-NAME.
#include <string.h>

#include <string>
#include <vector>

#include "bench_peers.h"

namespace {

struct Direction {
  const char *name;  // in benchmark names
  const char *from;
  const char *to;
  const char *py_from;
  const char *py_to;
};
const Direction kToGb2312 = {"utf8-to-gb2312", "UTF-8", "GB2312", "utf-8", "gb2312"};
const Direction kToUtf8 = {"gb2312-to-utf8", "GB2312", "UTF-8", "gb2312", "utf-8"};

struct Text {
  std::string name;
  const Direction *dir;
  std::string in;  // the input in the direction's source encoding
  size_t chars = 0;
};

std::vector<Text> &texts() {
  static std::vector<Text> t;
  return t;
}

const char *module_dir = nullptr;
// Builds of the modules with one kernel forced, as name and directory
// (--kernel-modules=NAME:DIR), measured beside the others as module-NAME.
std::vector<std::pair<std::string, std::string>> &kernel_modules() {
  static std::vector<std::pair<std::string, std::string>> m;
  return m;
}

// The length of the character at p in the source encoding, for a caller
// stepping over one that iconv(3) cannot convert.
size_t char_length(const Direction *d, const unsigned char *p, size_t left) {
  size_t n = 1;
  if (d == &kToGb2312)
    n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
  else if (p[0] >= 0x80)
    n = 2;
  return n < left ? n : left;
}

bench::Work work(const Text *t, bool pieces) {
  return {t->in, pieces, 3 * t->in.size() + 64, t->chars};
}

void BM_module_in(benchmark::State &state, const char *dir, const Text *t, bool pieces) {
  bench::host_module(state, work(t, pieces), dir, t->dir->to, t->dir->from, 0, "module not found",
                     false);
}

void BM_module(benchmark::State &state, const Text *t, bool pieces) {
  BM_module_in(state, module_dir, t, pieces);
}

// The host's iconv(3): at a character it cannot convert it stops, so the
// caller writes '?' and steps over it; a character cut at the end of a
// piece goes with the next one.
void BM_iconv(benchmark::State &state, const Text *t, bool pieces) {
  bench::host_iconv(state, work(t, pieces), t->dir->to, t->dir->from, "no host converter",
                    [t](iconv_t cd, char **in, size_t *n, char **o, size_t *room) {
                      bench::iconv_substituting(cd, in, n, o, room,
                                                [t](const unsigned char *p, size_t left) {
                                                  return char_length(t->dir, p, left);
                                                });
                    });
}

// ICU from bytes to bytes through its pivot buffer; the substitution
// character of the target is set to '?'.
void BM_icu(benchmark::State &state, const Text *t, bool pieces) {
  bench::icu_convert(state, work(t, pieces), t->dir->from, t->dir->to, "?", false);
}

// Python: the bytes decoded to a str and encoded again.
void BM_python(benchmark::State &state, const Text *t, bool) {
  bench::python_round_trip(state, work(t, false), t->dir->py_from, t->dir->py_to, "replace");
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  int first = 1;
  for (; first < argc && strncmp(argv[first], "--kernel-modules=", 17) == 0; ++first) {
    const std::string spec = argv[first] + 17;
    const size_t colon = spec.find(':');
    if (colon == std::string::npos) {
      fprintf(stderr, "--kernel-modules=NAME:DIR\n");
      return 2;
    }
    kernel_modules().emplace_back(spec.substr(0, colon), spec.substr(colon + 1));
  }
  if (argc - first < 2) {
    fprintf(stderr,
            "usage: %s [benchmark options] [--kernel-modules=NAME:DIR]... MODULE_DIR "
            "TEXT.ucs4le...\n",
            argv[0]);
    return 2;
  }
  module_dir = argv[first];
  Py_Initialize();
  for (int i = first + 1; i < argc; ++i) {
    std::string name, ucs4;
    if (!bench::load_text(argv[i], &name, &ucs4)) return 1;
    // The reverse direction only where the text is GB2312 already, but for
    // a few characters: GB2312 from a text that lacks forms measures the
    // replacement rather than the conversion.
    for (const Direction *d : {&kToGb2312, &kToUtf8}) {
      if (d == &kToUtf8 && (name == "verse" || name == "english")) continue;
      Text t{name + ":" + d->name, d, "", ucs4.size() / 4};
      const char *encoding = d == &kToGb2312 ? "utf-8" : "gb2312";
      if (!bench::python_encode(ucs4, encoding, "replace", &t.in)) {
        fprintf(stderr, "cannot make %s of %s\n", encoding, argv[i]);
        return 1;
      }
      texts().push_back(std::move(t));
    }
  }
  for (const Text &t : texts()) {
    for (bool pieces : {false, true}) {
      const std::string mode = pieces ? "/pieces" : "/whole";
      benchmark::RegisterBenchmark(("module/" + t.name + mode).c_str(), BM_module, &t, pieces);
      for (const auto &[name, dir] : kernel_modules())
        benchmark::RegisterBenchmark(("module-" + name + "/" + t.name + mode).c_str(), BM_module_in,
                                     dir.c_str(), &t, pieces);
      benchmark::RegisterBenchmark(("iconv/" + t.name + mode).c_str(), BM_iconv, &t, pieces);
      benchmark::RegisterBenchmark(("icu/" + t.name + mode).c_str(), BM_icu, &t, pieces);
    }
    benchmark::RegisterBenchmark(("python/" + t.name + "/whole").c_str(), BM_python, &t, false);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
