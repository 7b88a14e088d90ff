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

const size_t kPiece = 4096;  // bytes of input per call when fed in pieces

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

bool read_file(const std::string &path, std::string *out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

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

// Feeds the whole input to convert(&in, &n) at once, or in pieces of
// kPiece bytes; convert leaves in n what it did not consume.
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

// The module through the host framework stand-in, as a program would use it.
void BM_module_flags(benchmark::State &state, const Text *t, bool pieces, int flags) {
  icv_host *h = icv_host_open(module_dir, "GB2312", "UCS-4LE", flags);
  if (h == nullptr) {
    state.SkipWithError("module not found");
    return;
  }
  std::string out(2 * t->chars + 64, '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(t->ucs4, pieces, [&](char **in, size_t *n) { icv_host_iconv(h, in, n, &o, &room); });
    icv_host_iconv(h, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  icv_host_close(h);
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
  iconv_t cd = iconv_open("GB2312", "UCS-4LE");
  if (cd == (iconv_t)-1) {
    state.SkipWithError("no host GB2312 converter");
    return;
  }
  std::string out(2 * t->chars + 64, '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(t->ucs4, pieces, [&](char **in, size_t *n) {
      while (*n > 0 && iconv(cd, in, n, &o, &room) == (size_t)-1 && errno == EILSEQ) {
        *o++ = '?';
        --room;
        *in += 4;
        *n -= 4;
      }
    });
    iconv(cd, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  iconv_close(cd);
}

// ICU's GB2312 converter from UTF-16 prepared in advance; its default
// callback substitutes the converter's substitution character, set to '?'.
void BM_icu(benchmark::State &state, const Text *t, bool pieces) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open("GB2312", &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("ICU has no GB2312 converter");
    return;
  }
  ucnv_setSubstChars(cnv, "?", 1, &err);
  std::string out(2 * t->utf16.size() + 64, '\0');
  const size_t piece_units = kPiece / 4;
  for (auto _ : state) {
    ucnv_resetFromUnicode(cnv);
    const UChar *src = (const UChar *)t->utf16.data();
    const UChar *const end = src + t->utf16.size();
    char *o = out.data();
    char *const oend = o + out.size();
    while (src < end) {
      const UChar *limit = pieces && end - src > (ptrdiff_t)piece_units ? src + piece_units : end;
      err = U_ZERO_ERROR;
      ucnv_fromUnicode(cnv, &o, oend, &src, limit, nullptr, limit == end, &err);
    }
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  ucnv_close(cnv);
}

// Python's codec on a str made in advance: the encoding alone.
void BM_python(benchmark::State &state, const Text *t, bool) {
  for (auto _ : state) {
    PyObject *b = PyUnicode_AsEncodedString(t->py, "gb2312", "replace");
    benchmark::DoNotOptimize(b);
    Py_XDECREF(b);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
}

// The reverse direction: the text in GB2312 to UCS-4LE (ICU: to UTF-16,
// Python: to str). The text has no bad bytes; its '?' are text.
void BM_module_decode(benchmark::State &state, const Text *t, bool pieces) {
  icv_host *h = icv_host_open(module_dir, "UCS-4LE", "GB2312", 0);
  if (h == nullptr) {
    state.SkipWithError("reverse module not found");
    return;
  }
  std::string out(4 * t->chars + 64, '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(t->gb, pieces, [&](char **in, size_t *n) { icv_host_iconv(h, in, n, &o, &room); });
    icv_host_iconv(h, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  icv_host_close(h);
}

void BM_iconv_decode(benchmark::State &state, const Text *t, bool pieces) {
  iconv_t cd = iconv_open("UCS-4LE", "GB2312");
  if (cd == (iconv_t)-1) {
    state.SkipWithError("no host GB2312 converter");
    return;
  }
  std::string out(4 * t->chars + 64, '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    // A piece may end inside a character: what iconv leaves goes with the
    // next piece.
    feed(t->gb, pieces, [&](char **in, size_t *n) { iconv(cd, in, n, &o, &room); });
    iconv(cd, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  iconv_close(cd);
}

void BM_icu_decode(benchmark::State &state, const Text *t, bool pieces) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open("GB2312", &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("ICU has no GB2312 converter");
    return;
  }
  std::u16string out(t->utf16.size() + 64, u'\0');
  for (auto _ : state) {
    ucnv_resetToUnicode(cnv);
    const char *src = t->gb.data();
    const char *const end = src + t->gb.size();
    UChar *o = (UChar *)out.data();
    UChar *const oend = o + out.size();
    while (src < end) {
      const char *limit = pieces && end - src > (ptrdiff_t)kPiece ? src + kPiece : end;
      err = U_ZERO_ERROR;
      ucnv_toUnicode(cnv, &o, oend, &src, limit, nullptr, limit == end, &err);
    }
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  ucnv_close(cnv);
}

void BM_python_decode(benchmark::State &state, const Text *t, bool) {
  for (auto _ : state) {
    PyObject *u = PyUnicode_Decode(t->gb.data(), (Py_ssize_t)t->gb.size(), "gb2312", "replace");
    benchmark::DoNotOptimize(u);
    Py_XDECREF(u);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
}

// The module alone on inputs of very different sizes: the cost per
// character must not depend on the size.
void BM_module_size(benchmark::State &state, const Text *t) {
  const size_t bytes = (size_t)state.range(0);
  std::string input;
  while (input.size() < bytes) input += t->ucs4;
  input.resize(bytes / 4 * 4);
  const Text sized{t->name, input, {}, nullptr, input.size() / 4, {}};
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
    std::string path = argv[i];
    t.name = path.substr(path.find_last_of('/') + 1);
    t.name = t.name.substr(0, t.name.find('.'));
    if (!read_file(path, &t.ucs4)) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    t.chars = t.ucs4.size() / 4;
    t.utf16 = to_utf16(t.ucs4);
    t.py = PyUnicode_DecodeUTF32(t.ucs4.data(), (Py_ssize_t)t.ucs4.size(), "strict", nullptr);
    PyObject *gb = PyUnicode_AsEncodedString(t.py, "gb2312", "replace");
    if (gb == nullptr) {
      fprintf(stderr, "cannot encode %s in GB2312\n", argv[i]);
      return 1;
    }
    t.gb.assign(PyBytes_AsString(gb), (size_t)PyBytes_Size(gb));
    Py_DECREF(gb);
    texts().push_back(std::move(t));
  }
  for (const Text &t : texts()) {
    for (bool pieces : {false, true}) {
      const std::string mode = pieces ? "/pieces" : "/whole";
      benchmark::RegisterBenchmark(("module/" + t.name + mode).c_str(), BM_module, &t, pieces);
      benchmark::RegisterBenchmark(("iconv/" + t.name + mode).c_str(), BM_iconv, &t, pieces);
      benchmark::RegisterBenchmark(("icu/" + t.name + mode).c_str(), BM_icu, &t, pieces);
      benchmark::RegisterBenchmark(("module-restore/" + t.name + mode).c_str(), BM_module_restore,
                                   &t, pieces);
      benchmark::RegisterBenchmark(("module-decode/" + t.name + mode).c_str(), BM_module_decode, &t,
                                   pieces);
      benchmark::RegisterBenchmark(("iconv-decode/" + t.name + mode).c_str(), BM_iconv_decode, &t,
                                   pieces);
      benchmark::RegisterBenchmark(("icu-decode/" + t.name + mode).c_str(), BM_icu_decode, &t,
                                   pieces);
    }
    benchmark::RegisterBenchmark(("python/" + t.name + "/whole").c_str(), BM_python, &t, false);
    benchmark::RegisterBenchmark(("python-decode/" + t.name + "/whole").c_str(), BM_python_decode,
                                 &t, false);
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
