// The Big5-HKSCS modules against the converters users have today, side by
// side in one process: traditional Chinese text into Big5-HKSCS from
// UCS-4LE and from UTF-8, and back. Each converter: the module (loaded the
// way a host framework loads it), the host C library's iconv(3)
// BIG5-HKSCS, ICU's Big5-HKSCS (ucnv_convertEx, from the bytes) and
// Python's big5hkscs codec (embedded: bytes.decode and str.encode).
//
// The inputs are made from the benchmark's UCS-4LE file by Python's codecs
// before any measurement. Throughput is reported as items (characters) per
// second; bench/pairs_report.py turns a JSON run into ns per character and
// ratios.
#include <string>
#include <vector>

#include "bench_peers.h"

namespace {

struct Encoding {
  const char *name;    // the module's and iconv(3)'s
  const char *icu;     // ICU's
  const char *python;  // Python's codec
};
const Encoding kUcs4le = {"UCS-4LE", "UTF-32LE", "utf-32-le"};
const Encoding kUtf8 = {"UTF-8", "UTF-8", "utf-8"};
const Encoding kBig5Hkscs = {"BIG5-HKSCS", "Big5-HKSCS", "big5hkscs"};

struct Text {
  std::string name;
  const Encoding *from, *to;
  std::string in;
  size_t chars = 0;
};

std::vector<Text> &texts() {
  static std::vector<Text> t;
  return t;
}

const char *module_dir = nullptr;

// Every text converts whole, without a character that lacks a form: a
// converter that reports an error makes the run an error.
bench::Work work(const Text *t) { return {t->in, false, 4 * t->in.size() + 64, t->chars}; }

void BM_module(benchmark::State &state, const Text *t) {
  bench::host_module(state, work(t), module_dir, t->to->name, t->from->name, 0, "module not found",
                     true);
}

void BM_iconv(benchmark::State &state, const Text *t) {
  bench::host_iconv(state, work(t), t->to->name, t->from->name, "no host converter",
                    [&state](iconv_t cd, char **in, size_t *n, char **o, size_t *room) {
                      if (iconv(cd, in, n, o, room) == (size_t)-1)
                        state.SkipWithError("conversion failed");
                    });
}

void BM_icu(benchmark::State &state, const Text *t) {
  bench::icu_convert(state, work(t), t->from->icu, t->to->icu, nullptr, true);
}

void BM_python(benchmark::State &state, const Text *t) {
  bench::python_round_trip(state, work(t), t->from->python, t->to->python, "strict");
}

}  // namespace

// Usage: big5hkscs_bench [benchmark options] MODULE_DIR TRADITIONAL.ucs4le
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    fprintf(stderr, "usage: %s [benchmark options] MODULE_DIR TRADITIONAL.ucs4le\n", argv[0]);
    return 2;
  }
  module_dir = argv[1];
  Py_Initialize();
  std::string name, ucs4;
  if (!bench::load_text(argv[2], &name, &ucs4)) return 1;
  for (const Encoding *unicode : {&kUcs4le, &kUtf8})
    for (bool decode : {false, true}) {
      const Encoding *from = decode ? &kBig5Hkscs : unicode, *to = decode ? unicode : &kBig5Hkscs;
      Text t{name + ":" + from->name + "-to-" + to->name, from, to, "", ucs4.size() / 4};
      if (!bench::python_encode(ucs4, from->python, "strict", &t.in)) {
        fprintf(stderr, "cannot make %s of %s\n", from->python, argv[2]);
        return 1;
      }
      texts().push_back(std::move(t));
    }
  for (const Text &t : texts()) {
    const struct {
      const char *name;
      void (*run)(benchmark::State &, const Text *);
    } kConverters[] = {
        {"module", BM_module}, {"iconv", BM_iconv}, {"icu", BM_icu}, {"python", BM_python}};
    for (const auto &c : kConverters)
      benchmark::RegisterBenchmark((c.name + ("/" + t.name) + "/whole").c_str(), c.run, &t);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
