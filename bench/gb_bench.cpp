// The GBK and GB18030 modules against the converters users have today,
// side by side in one process, beside the GB2312 modules on the same text:
// Chinese text into GB18030, GBK and GB2312 from UCS-4LE and from UTF-8
// and back, and text with a quarter of four-byte GB18030 characters
// (Extension A, Extension B, emoji) both ways. Each converter: the module
// (loaded the way a host framework loads it), the host C library's
// iconv(3), ICU (ucnv_convertEx, from the bytes) and Python's codecs
// (embedded: bytes.decode and str.encode).
//
// The inputs are made from the benchmark's UCS-4LE files by Python's codecs
// before any measurement. Throughput is reported as items (characters) per
// second; bench/pairs_report.py turns a JSON run into ns per character and
// ratios.
#include <Python.h>
#include <benchmark/benchmark.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "host/iconv_host.h"

namespace {

struct Encoding {
  const char *name;    // the module's and iconv(3)'s
  const char *icu;     // ICU's
  const char *python;  // Python's codec
};
const Encoding kUcs4le = {"UCS-4LE", "UTF-32LE", "utf-32-le"};
const Encoding kUtf8 = {"UTF-8", "UTF-8", "utf-8"};
const Encoding kGb18030 = {"GB18030", "GB18030", "gb18030"};
const Encoding kGbk = {"GBK", "windows-936-2000", "gbk"};
const Encoding kGb2312 = {"GB2312", "GB2312", "gb2312"};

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

bool read_file(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

bool python_encode(const std::string &ucs4, const char *encoding, std::string *out) {
  PyObject *s = PyUnicode_DecodeUTF32(ucs4.data(), (Py_ssize_t)ucs4.size(), "strict", nullptr);
  if (s == nullptr) return false;
  PyObject *b = PyUnicode_AsEncodedString(s, encoding, "strict");
  Py_DECREF(s);
  if (b == nullptr) return false;
  out->assign(PyBytes_AsString(b), (size_t)PyBytes_Size(b));
  Py_DECREF(b);
  return true;
}

size_t out_size(const Text *t) { return 4 * t->in.size() + 64; }

void BM_module(benchmark::State &state, const Text *t) {
  icv_host *h = icv_host_open(module_dir, t->to->name, t->from->name, 0);
  if (h == nullptr) {
    state.SkipWithError("module not found");
    return;
  }
  std::string out(out_size(t), '\0');
  for (auto _ : state) {
    char *in = const_cast<char *>(t->in.data()), *o = out.data();
    size_t left = t->in.size(), room = out.size();
    if (icv_host_iconv(h, &in, &left, &o, &room) != 0) state.SkipWithError("conversion failed");
    icv_host_iconv(h, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  icv_host_close(h);
}

// Every text converts without a character that lacks a form.
void BM_iconv(benchmark::State &state, const Text *t) {
  iconv_t cd = iconv_open(t->to->name, t->from->name);
  if (cd == (iconv_t)-1) {
    state.SkipWithError("no host converter");
    return;
  }
  std::string out(out_size(t), '\0');
  for (auto _ : state) {
    char *in = const_cast<char *>(t->in.data()), *o = out.data();
    size_t left = t->in.size(), room = out.size();
    if (iconv(cd, &in, &left, &o, &room) == (size_t)-1) state.SkipWithError("conversion failed");
    iconv(cd, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  iconv_close(cd);
}

void BM_icu(benchmark::State &state, const Text *t) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *from = ucnv_open(t->from->icu, &err);
  UConverter *to = ucnv_open(t->to->icu, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("ICU lacks a converter");
    return;
  }
  std::string out(out_size(t), '\0');
  UChar pivot[1024];
  for (auto _ : state) {
    ucnv_resetToUnicode(from);
    ucnv_resetFromUnicode(to);
    UChar *pivot_source = pivot, *pivot_target = pivot;
    const char *src = t->in.data();
    char *o = out.data();
    err = U_ZERO_ERROR;
    ucnv_convertEx(to, from, &o, o + out.size(), &src, src + t->in.size(), pivot, &pivot_source,
                   &pivot_target, pivot + 1024, true, true, &err);
    if (U_FAILURE(err)) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  ucnv_close(from);
  ucnv_close(to);
}

void BM_python(benchmark::State &state, const Text *t) {
  PyObject *bytes = PyBytes_FromStringAndSize(t->in.data(), (Py_ssize_t)t->in.size());
  for (auto _ : state) {
    PyObject *s = PyUnicode_FromEncodedObject(bytes, t->from->python, "strict");
    PyObject *b = s ? PyUnicode_AsEncodedString(s, t->to->python, "strict") : nullptr;
    benchmark::DoNotOptimize(b);
    Py_XDECREF(b);
    Py_XDECREF(s);
  }
  Py_DECREF(bytes);
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
}

}  // namespace

// Usage: gb_bench [benchmark options] MODULE_DIR CHINESE.ucs4le FOUR_BYTE.ucs4le
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 4) {
    fprintf(stderr, "usage: %s [benchmark options] MODULE_DIR CHINESE.ucs4le FOUR_BYTE.ucs4le\n",
            argv[0]);
    return 2;
  }
  module_dir = argv[1];
  Py_Initialize();
  for (int i = 2; i < 4; ++i) {
    std::string path = argv[i], ucs4;
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    if (!read_file(path, &ucs4)) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const bool chinese = i == 2;
    std::vector<const Encoding *> multibyte = {&kGb18030};
    if (chinese) multibyte = {&kGb18030, &kGbk, &kGb2312};
    for (const Encoding *gb : multibyte)
      for (const Encoding *unicode : {&kUcs4le, &kUtf8})
        for (bool decode : {false, true}) {
          const Encoding *from = decode ? gb : unicode, *to = decode ? unicode : gb;
          Text t{name + ":" + from->name + "-to-" + to->name, from, to, "", ucs4.size() / 4};
          if (!python_encode(ucs4, from->python, &t.in)) {
            fprintf(stderr, "cannot make %s of %s\n", from->python, argv[i]);
            return 1;
          }
          texts().push_back(std::move(t));
        }
  }
  for (const Text &t : texts()) {
    benchmark::RegisterBenchmark(("module/" + t.name + "/whole").c_str(), BM_module, &t);
    benchmark::RegisterBenchmark(("iconv/" + t.name + "/whole").c_str(), BM_iconv, &t);
    benchmark::RegisterBenchmark(("icu/" + t.name + "/whole").c_str(), BM_icu, &t);
    benchmark::RegisterBenchmark(("python/" + t.name + "/whole").c_str(), BM_python, &t);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
