// What the benchmarks share: the texts read from files, the input fed
// whole or in pieces, and the measured loop around a converter (room for
// the output, the flush, the items reported), so that every converter of
// every benchmark is timed the same way and only its calls differ. The
// peers that need more than the C library are in bench_peers.h.
#ifndef BENCH_BENCH_SUPPORT_H_
#define BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

inline constexpr size_t kPiece = 4096;  // bytes of input per call when fed in pieces

inline bool read_file(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

// A text file's name in the benchmark names (its base name up to the first
// dot) and its bytes; says on stderr what it could not read.
inline bool load_text(const char *path, std::string *name, std::string *bytes) {
  const std::string p = path;
  *name = p.substr(p.find_last_of('/') + 1);
  *name = name->substr(0, name->find('.'));
  if (read_file(p, bytes)) return true;
  fprintf(stderr, "cannot read %s\n", path);
  return false;
}

// Feeds the whole input to convert(&in, &n) at once, or in pieces of
// kPiece bytes; convert leaves in n what it did not consume, which goes
// with the next piece.
template <typename Convert>
void feed(const std::string &input, bool pieces, Convert convert) {
  char *in = const_cast<char *>(input.data());
  size_t left = input.size();
  while (left > 0) {
    size_t n = pieces && left > kPiece ? kPiece : left;
    const size_t rest = left - n;
    convert(&in, &n);
    left = rest + n;
  }
}

// One measured conversion: its input, how it is fed, the room given for
// its output and the characters it holds (the items reported).
struct Work {
  const std::string &in;
  bool pieces;
  size_t out_bytes;
  size_t chars;
};

// Throughput as characters per second.
inline void report_items(benchmark::State &state, size_t chars) {
  state.SetItemsProcessed(state.iterations() * (int64_t)chars);
}

// The measured loop: the output room made once; each iteration feeds the
// input to convert(in, n, o, room), then flush(o, room) ends the text.
template <typename Convert, typename Flush>
void measure(benchmark::State &state, const Work &w, Convert convert, Flush flush) {
  std::string out(w.out_bytes, '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(w.in, w.pieces, [&](char **in, size_t *n) { convert(in, n, &o, &room); });
    flush(&o, &room);
    benchmark::DoNotOptimize(o);
  }
  report_items(state, w.chars);
}

// The host's iconv(3); call(cd, in, n, o, room) converts one piece as the
// caller of iconv(3) would.
template <typename Call>
void host_iconv(benchmark::State &state, const Work &w, const char *to, const char *from,
                const char *missing, Call call) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) {
    state.SkipWithError(missing);
    return;
  }
  measure(
      state, w, [&](char **in, size_t *n, char **o, size_t *room) { call(cd, in, n, o, room); },
      [&](char **o, size_t *room) { iconv(cd, nullptr, nullptr, o, room); });
  iconv_close(cd);
}

// Hands a converter that takes a start and a limit (ICU's) the text from
// src to end whole or in pieces of piece units: call(&src, limit, last).
template <typename Unit, typename Call>
void in_pieces(const Unit *src, const Unit *end, bool pieces, size_t piece, Call call) {
  while (src < end) {
    const Unit *limit = pieces && end - src > (ptrdiff_t)piece ? src + piece : end;
    call(&src, limit, limit == end);
  }
}

// iconv(3) stops at a character it cannot convert, so its caller writes
// '?' and steps over the length(p, left) bytes of that character; a
// character cut at the end of a piece stays for the next one.
template <typename Length>
void iconv_substituting(iconv_t cd, char **in, size_t *n, char **o, size_t *room, Length length) {
  while (*n > 0 && iconv(cd, in, n, o, room) == (size_t)-1 && errno == EILSEQ) {
    const size_t skip = length((const unsigned char *)*in, *n);
    *(*o)++ = '?';
    --*room;
    *in += skip;
    *n -= skip;
  }
}

// Takes the benchmark options out of argc and argv; false, with the usage
// on stderr, unless between min_args and max_args arguments remain.
inline bool start(int *argc, char **argv, int min_args, int max_args, const char *usage) {
  benchmark::Initialize(argc, argv);
  if (*argc - 1 >= min_args && *argc - 1 <= max_args) return true;
  fprintf(stderr, "usage: %s [benchmark options] %s\n", argv[0], usage);
  return false;
}

inline void run() {
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

// One converter of a benchmark, measured on each of its texts.
template <typename Text>
struct Converter {
  const char *name;
  void (*run)(benchmark::State &, const Text *);
};

// Registers every converter on every text, text by text, each as
// CONVERTER/TEXT followed by suffix; the texts must stay where they are
// until the run.
template <typename Text>
void register_each(const std::vector<Text> &texts,
                   std::initializer_list<Converter<Text>> converters, const char *suffix) {
  for (const Text &t : texts)
    for (const Converter<Text> &c : converters)
      benchmark::RegisterBenchmark((c.name + ("/" + t.name) + suffix).c_str(), c.run, &t);
}

}  // namespace bench

#endif  // BENCH_BENCH_SUPPORT_H_
