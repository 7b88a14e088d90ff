// What the benchmarks of a multibyte encoding's modules against their
// peers share: the text into the encoding from UCS-4LE and from UTF-8 and
// back, each conversion by the module (loaded the way a host framework
// loads it), the host C library's iconv(3), ICU (ucnv_convertEx, from the
// bytes) and Python's codecs (embedded: bytes.decode and str.encode).
// The inputs are made by Python's codecs before any measurement.
#ifndef BENCH_BOTH_WAYS_BENCH_H_
#define BENCH_BOTH_WAYS_BENCH_H_

#include <string>
#include <utility>
#include <vector>

#include "bench_peers.h"

namespace bench {

struct Encoding {
  const char *name;    // the module's and iconv(3)'s
  const char *icu;     // ICU's
  const char *python;  // Python's codec
};
inline constexpr Encoding kUcs4le = {"UCS-4LE", "UTF-32LE", "utf-32-le"};
inline constexpr Encoding kUtf8 = {"UTF-8", "UTF-8", "utf-8"};

struct Text {
  std::string name;  // TEXT:FROM-to-TO
  const Encoding *from, *to;
  std::string in;
  size_t chars;
  const char *module_dir;
};

// Every text converts whole, without a character that lacks a form: a
// converter that reports an error makes the run an error.
inline Work work(const Text *t) { return {t->in, false, 4 * t->in.size() + 64, t->chars}; }

inline void module_converts(benchmark::State &state, const Text *t) {
  host_module(state, work(t), t->module_dir, t->to->name, t->from->name, 0, "module not found",
              true);
}

inline void iconv_converts(benchmark::State &state, const Text *t) {
  host_iconv(state, work(t), t->to->name, t->from->name, "no host converter",
             [&state](iconv_t cd, char **in, size_t *n, char **o, size_t *room) {
               if (iconv(cd, in, n, o, room) == (size_t)-1)
                 state.SkipWithError("conversion failed");
             });
}

inline void icu_converts(benchmark::State &state, const Text *t) {
  icu_convert(state, work(t), t->from->icu, t->to->icu, nullptr, true);
}

inline void python_converts(benchmark::State &state, const Text *t) {
  python_round_trip(state, work(t), t->from->python, t->to->python, "strict");
}

// The text name (UCS-4LE, read from path) into multibyte from UCS-4LE and
// from UTF-8 and back, added to texts; false, said on stderr, where Python
// cannot make an input.
inline bool add_both_ways(std::vector<Text> *texts, const std::string &name,
                          const std::string &ucs4, const Encoding *multibyte, const char *path,
                          const char *module_dir) {
  for (const Encoding *unicode : {&kUcs4le, &kUtf8})
    for (bool decode : {false, true}) {
      const Encoding *from = decode ? multibyte : unicode, *to = decode ? unicode : multibyte;
      Text t{
          name + ":" + from->name + "-to-" + to->name, from, to, "", ucs4.size() / 4, module_dir};
      if (!python_encode(ucs4, from->python, "strict", &t.in)) {
        fprintf(stderr, "cannot make %s of %s\n", from->python, path);
        return false;
      }
      texts->push_back(std::move(t));
    }
  return true;
}

// Registers the four converters on every text, each converting it whole,
// and runs them.
inline void run_both_ways(const std::vector<Text> &texts) {
  register_each<Text>(texts,
                      {{"module", module_converts},
                       {"iconv", iconv_converts},
                       {"icu", icu_converts},
                       {"python", python_converts}},
                      "/whole");
  run();
}

}  // namespace bench

#endif  // BENCH_BOTH_WAYS_BENCH_H_
