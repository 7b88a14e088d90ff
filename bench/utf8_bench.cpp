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
#include <Python.h>
#include <benchmark/benchmark.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "host/iconv_host.h"

namespace {

const size_t kPiece = 4096;  // bytes of input per call when fed in pieces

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

bool read_file(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

// A Python codec's bytes for the text, '?' for what it cannot encode.
bool python_encode(const std::string &ucs4, const char *encoding, std::string *out) {
  PyObject *s = PyUnicode_DecodeUTF32(ucs4.data(), (Py_ssize_t)ucs4.size(), "strict", nullptr);
  if (s == nullptr) return false;
  PyObject *b = PyUnicode_AsEncodedString(s, encoding, "replace");
  Py_DECREF(s);
  if (b == nullptr) return false;
  out->assign(PyBytes_AsString(b), (size_t)PyBytes_Size(b));
  Py_DECREF(b);
  return true;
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

template <typename Convert>
void feed(const Text *t, bool pieces, Convert convert) {
  char *in = const_cast<char *>(t->in.data());
  size_t left = t->in.size();
  while (left > 0) {
    size_t n = pieces && left > kPiece ? kPiece : left;
    const size_t rest = left - n;
    convert(&in, &n);
    left = rest + n;
  }
}

size_t out_size(const Text *t) { return 3 * t->in.size() + 64; }

void BM_module_in(benchmark::State &state, const char *dir, const Text *t, bool pieces) {
  icv_host *h = icv_host_open(dir, t->dir->to, t->dir->from, 0);
  if (h == nullptr) {
    state.SkipWithError("module not found");
    return;
  }
  std::string out(out_size(t), '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(t, pieces, [&](char **in, size_t *n) { icv_host_iconv(h, in, n, &o, &room); });
    icv_host_iconv(h, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  icv_host_close(h);
}

void BM_module(benchmark::State &state, const Text *t, bool pieces) {
  BM_module_in(state, module_dir, t, pieces);
}

// The host's iconv(3): at a character it cannot convert it stops, so the
// caller writes '?' and steps over it; a character cut at the end of a
// piece goes with the next one.
void BM_iconv(benchmark::State &state, const Text *t, bool pieces) {
  iconv_t cd = iconv_open(t->dir->to, t->dir->from);
  if (cd == (iconv_t)-1) {
    state.SkipWithError("no host converter");
    return;
  }
  std::string out(out_size(t), '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(t, pieces, [&](char **in, size_t *n) {
      while (*n > 0 && iconv(cd, in, n, &o, &room) == (size_t)-1 && errno == EILSEQ) {
        const size_t skip = char_length(t->dir, (const unsigned char *)*in, *n);
        *o++ = '?';
        --room;
        *in += skip;
        *n -= skip;
      }
    });
    iconv(cd, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  iconv_close(cd);
}

// ICU from bytes to bytes through its pivot buffer; the substitution
// character of the target is set to '?'.
void BM_icu(benchmark::State &state, const Text *t, bool pieces) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *from = ucnv_open(t->dir->from, &err);
  UConverter *to = ucnv_open(t->dir->to, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("ICU lacks a converter");
    return;
  }
  ucnv_setSubstChars(to, "?", 1, &err);
  std::string out(out_size(t), '\0');
  UChar pivot[1024];
  for (auto _ : state) {
    ucnv_resetToUnicode(from);
    ucnv_resetFromUnicode(to);
    UChar *pivot_source = pivot, *pivot_target = pivot;
    const char *src = t->in.data();
    const char *const end = src + t->in.size();
    char *o = out.data();
    char *const oend = o + out.size();
    bool first = true;
    while (src < end) {
      const char *limit = pieces && end - src > (ptrdiff_t)kPiece ? src + kPiece : end;
      err = U_ZERO_ERROR;
      ucnv_convertEx(to, from, &o, oend, &src, limit, pivot, &pivot_source, &pivot_target,
                     pivot + 1024, first, limit == end, &err);
      first = false;
    }
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  ucnv_close(from);
  ucnv_close(to);
}

// Python: the bytes decoded to a str and encoded again.
void BM_python(benchmark::State &state, const Text *t, bool) {
  PyObject *bytes = PyBytes_FromStringAndSize(t->in.data(), (Py_ssize_t)t->in.size());
  for (auto _ : state) {
    PyObject *s = PyUnicode_FromEncodedObject(bytes, t->dir->py_from, "replace");
    PyObject *b = s ? PyUnicode_AsEncodedString(s, t->dir->py_to, "replace") : nullptr;
    benchmark::DoNotOptimize(b);
    Py_XDECREF(b);
    Py_XDECREF(s);
  }
  Py_DECREF(bytes);
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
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
    std::string path = argv[i], ucs4;
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    if (!read_file(path, &ucs4)) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    // The reverse direction only where the text is GB2312 already, but for
    // a few characters: GB2312 from a text that lacks forms measures the
    // replacement rather than the conversion.
    for (const Direction *d : {&kToGb2312, &kToUtf8}) {
      if (d == &kToUtf8 && (name == "verse" || name == "english")) continue;
      Text t{name + ":" + d->name, d, "", ucs4.size() / 4};
      const char *encoding = d == &kToGb2312 ? "utf-8" : "gb2312";
      if (!python_encode(ucs4, encoding, &t.in)) {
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
