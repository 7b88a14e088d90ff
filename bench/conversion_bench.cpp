// Converting UCS-4LE text held in memory to GB2312, and the same text in
// GB2312 back: the modules (loaded the way a host framework loads them),
// the host C library's iconv(3), ICU and Python's codecs (embedded), side
// by side in one process; and UCS-4LE%GB2312 with escape restoration on.
//
// Every converter does the same work: where it cannot convert a character
// it writes '?' and goes on. Throughput is reported as items (characters)
// per second; bench/report.py turns a JSON run into ns per character and
// ratios. Names: converter/text/mode, the reverse direction's converters
// with "-decode" appended.
#include <string.h>

#include <string>
#include <vector>

#include "bench_peers.h"

namespace {

using bench::kPiece;

struct Text {
  std::string name;
  std::string ucs4;        // the input
  std::u16string utf16;    // the same text prepared for ICU
  PyObject *py = nullptr;  // the same text as a Python str
  size_t chars = 0;
  std::string gb;  // the text in GB2312 ('?' where it has no form), for the reverse
  PyObject *py_gb = nullptr;
};

std::vector<Text> &texts() {
  static std::vector<Text> t;
  return t;
}

const char *module_dir = nullptr;

std::u16string to_utf16(const std::string &ucs4) {
  std::u16string s;
  for (size_t i = 0; i + 4 <= ucs4.size(); i += 4) {
    uint32_t c;
    memcpy(&c, ucs4.data() + i, 4);
    if (c >= 0x10000) {
      c -= 0x10000;
      s.push_back((char16_t)(0xD800 + (c >> 10)));
      s.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
    } else {
      s.push_back((char16_t)c);
    }
  }
  return s;
}

bench::Work encoding(const Text *t, bool pieces) {
  return {t->ucs4, pieces, 2 * t->chars + 64, t->chars};
}
bench::Work decoding(const Text *t, bool pieces) {
  return {t->gb, pieces, 4 * t->chars + 64, t->chars};
}

// The module through the host framework stand-in, as a program would use it.
void BM_module_flags(benchmark::State &state, const Text *t, bool pieces, int flags) {
  bench::host_module(state, encoding(t, pieces), module_dir, "GB2312", "UCS-4LE", flags,
                     "module not found", false);
}

void BM_module(benchmark::State &state, const Text *t, bool pieces) {
  BM_module_flags(state, t, pieces, 0);
}

// Escape restoration of both kinds on, on text that holds no escape.
const int kRestoreFlags = 0x2000 | 0x0400;
void BM_module_restore(benchmark::State &state, const Text *t, bool pieces) {
  BM_module_flags(state, t, pieces, kRestoreFlags);
}

// The host's iconv(3); at a character it cannot convert it stops, so the
// caller writes '?' and steps over it.
void BM_iconv(benchmark::State &state, const Text *t, bool pieces) {
  bench::host_iconv(state, encoding(t, pieces), "GB2312", "UCS-4LE", "no host GB2312 converter",
                    [](iconv_t cd, char **in, size_t *n, char **o, size_t *room) {
                      bench::iconv_substituting(
                          cd, in, n, o, room,
                          [](const unsigned char *, size_t) { return size_t{4}; });
                    });
}

// ICU's GB2312 converter, between GB2312 and UTF-16 prepared in advance,
// from input into room for out_units: each iteration resets the direction
// and hands convert(cnv, &o, oend, &src, limit, last, &err) the input
// whole or in pieces of piece units. Encoding, its default callback
// substitutes the converter's substitution character, set to '?'.
template <typename Out, typename In, typename Convert>
void icu_gb2312(benchmark::State &state, const Text *t, bool pieces,
                const std::basic_string<In> &input, size_t out_units, size_t piece, bool encode,
                Convert convert) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open("GB2312", &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("ICU has no GB2312 converter");
    return;
  }
  if (encode) ucnv_setSubstChars(cnv, "?", 1, &err);
  std::basic_string<Out> out(out_units, Out{});
  for (auto _ : state) {
    if (encode)
      ucnv_resetFromUnicode(cnv);
    else
      ucnv_resetToUnicode(cnv);
    const In *src = input.data();
    Out *o = out.data();
    Out *const oend = o + out.size();
    bench::in_pieces(src, src + input.size(), pieces, piece,
                     [&](const In **s, const In *limit, bool last) {
                       err = U_ZERO_ERROR;
                       convert(cnv, &o, oend, s, limit, last, &err);
                     });
    benchmark::DoNotOptimize(o);
  }
  bench::report_items(state, t->chars);
  ucnv_close(cnv);
}

void BM_icu(benchmark::State &state, const Text *t, bool pieces) {
  icu_gb2312<char>(
      state, t, pieces, t->utf16, 2 * t->utf16.size() + 64, kPiece / 4, true,
      [](UConverter *cnv, char **o, char *oend, const UChar **s, const UChar *limit, bool last,
         UErrorCode *err) { ucnv_fromUnicode(cnv, o, oend, s, limit, nullptr, last, err); });
}

// Python's codec on a str made in advance: the encoding alone.
void BM_python(benchmark::State &state, const Text *t, bool) {
  for (auto _ : state) {
    PyObject *b = PyUnicode_AsEncodedString(t->py, "gb2312", "replace");
    benchmark::DoNotOptimize(b);
    Py_XDECREF(b);
  }
  bench::report_items(state, t->chars);
}

// The reverse direction: the text in GB2312 to UCS-4LE (ICU: to UTF-16,
// Python: to str). The text has no bad bytes; its '?' are text.
void BM_module_decode(benchmark::State &state, const Text *t, bool pieces) {
  bench::host_module(state, decoding(t, pieces), module_dir, "UCS-4LE", "GB2312", 0,
                     "reverse module not found", false);
}

// A piece may end inside a character: what iconv leaves goes with the
// next piece.
void BM_iconv_decode(benchmark::State &state, const Text *t, bool pieces) {
  bench::host_iconv(
      state, decoding(t, pieces), "UCS-4LE", "GB2312", "no host GB2312 converter",
      [](iconv_t cd, char **in, size_t *n, char **o, size_t *room) { iconv(cd, in, n, o, room); });
}

void BM_icu_decode(benchmark::State &state, const Text *t, bool pieces) {
  icu_gb2312<UChar>(
      state, t, pieces, t->gb, t->utf16.size() + 64, kPiece, false,
      [](UConverter *cnv, UChar **o, UChar *oend, const char **s, const char *limit, bool last,
         UErrorCode *err) { ucnv_toUnicode(cnv, o, oend, s, limit, nullptr, last, err); });
}

void BM_python_decode(benchmark::State &state, const Text *t, bool) {
  for (auto _ : state) {
    PyObject *u = PyUnicode_Decode(t->gb.data(), (Py_ssize_t)t->gb.size(), "gb2312", "replace");
    benchmark::DoNotOptimize(u);
    Py_XDECREF(u);
  }
  bench::report_items(state, t->chars);
}

// The module alone on inputs of very different sizes: the cost per
// character must not depend on the size.
void BM_module_size(benchmark::State &state, const Text *t) {
  const size_t bytes = (size_t)state.range(0);
  std::string input;
  while (input.size() < bytes) input += t->ucs4;
  input.resize(bytes / 4 * 4);
  const Text sized{t->name, input, {}, nullptr, input.size() / 4, {}, nullptr};
  BM_module(state, &sized, false);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 3) {
    fprintf(stderr, "usage: %s [benchmark options] MODULE_DIR TEXT.ucs4le...\n", argv[0]);
    return 2;
  }
  module_dir = argv[1];
  Py_Initialize();
  for (int i = 2; i < argc; ++i) {
    Text t;
    if (!bench::load_text(argv[i], &t.name, &t.ucs4)) return 1;
    t.chars = t.ucs4.size() / 4;
    t.utf16 = to_utf16(t.ucs4);
    t.py = PyUnicode_DecodeUTF32(t.ucs4.data(), (Py_ssize_t)t.ucs4.size(), "strict", nullptr);
    if (!bench::python_encode(t.ucs4, "gb2312", "replace", &t.gb)) {
      fprintf(stderr, "cannot encode %s in GB2312\n", argv[i]);
      return 1;
    }
    texts().push_back(std::move(t));
  }
  using Bench = void (*)(benchmark::State &, const Text *, bool);
  // Each converter on every text, whole and in pieces (Python whole only).
  const struct {
    const char *name;
    Bench run;
  } kInPieces[] = {{"module", BM_module},
                   {"iconv", BM_iconv},
                   {"icu", BM_icu},
                   {"module-restore", BM_module_restore},
                   {"module-decode", BM_module_decode},
                   {"iconv-decode", BM_iconv_decode},
                   {"icu-decode", BM_icu_decode}},
    kWholeOnly[] = {{"python", BM_python}, {"python-decode", BM_python_decode}};
  for (const Text &t : texts()) {
    for (bool pieces : {false, true}) {
      const std::string mode = pieces ? "/pieces" : "/whole";
      for (const auto &c : kInPieces)
        benchmark::RegisterBenchmark((c.name + ("/" + t.name) + mode).c_str(), c.run, &t, pieces);
    }
    for (const auto &c : kWholeOnly)
      benchmark::RegisterBenchmark((c.name + ("/" + t.name) + "/whole").c_str(), c.run, &t, false);
  }
  for (const Text &t : texts())
    if (t.name == "verse-clean")
      benchmark::RegisterBenchmark("module-size/verse-clean", BM_module_size, &t)
          ->Arg(1 << 10)
          ->Arg(64 << 10)
          ->Arg(16 << 20);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
