// The modules from one double-byte encoding to another against the same
// conversion through UCS-4LE and against iconv(3), side by side in one
// process: for each pairing, its module; each half through UCS-4LE by
// itself (FROM%UCS-4LE.so, UCS-4LE%TO.so), the slower of which the module
// must not fall behind; both halves one after the other, as a framework
// without the module would convert; and the host C library's iconv(3).
//
// The text is the benchmark's verse, in the characters both encodings of
// the pairing have (all of them for the GB encodings), made by Python's
// codecs before any measurement; every converter converts it whole.
// A pairing whose module is not in the module directory is left out.
// Throughput is reported as items (characters) per second;
// bench/cross_report.py turns a JSON run into ns per character and ratios.
#include <string.h>

#include <string>
#include <vector>

#include "bench_peers.h"

namespace {

struct Encoding {
  const char *name;    // the module's and iconv(3)'s
  const char *python;  // Python's codec
};
const Encoding kGb2312 = {"GB2312", "gb2312"};
const Encoding kGbk = {"GBK", "gbk"};
const Encoding kGb18030 = {"GB18030", "gb18030"};
const Encoding kBig5 = {"BIG5", "cp950"};

const struct {
  const Encoding *from, *to;
} kPairings[] = {{&kGbk, &kGb2312}, {&kGb18030, &kGbk}, {&kBig5, &kGb2312}, {&kGb2312, &kBig5}};

struct Text {
  std::string name;  // TEXT:FROM-to-TO
  const Encoding *from, *to;
  std::string in;    // in FROM
  std::string ucs4;  // the same in UCS-4LE, for the second half alone
  size_t chars;
  const char *module_dir;
};

// Of the text (UCS-4LE), the characters that both codecs have, in UCS-4LE.
bool common_characters(const std::string &ucs4, const char *a, const char *b, std::string *out) {
  PyObject *s = PyUnicode_DecodeUTF32(ucs4.data(), (Py_ssize_t)ucs4.size(), "strict", nullptr);
  for (const char *codec : {a, b}) {
    PyObject *bytes = s ? PyUnicode_AsEncodedString(s, codec, "ignore") : nullptr;
    Py_XDECREF(s);
    s = bytes ? PyUnicode_FromEncodedObject(bytes, codec, "strict") : nullptr;
    Py_XDECREF(bytes);
  }
  PyObject *words = s ? PyUnicode_AsEncodedString(s, "utf-32-le", "strict") : nullptr;
  Py_XDECREF(s);
  if (words == nullptr) return false;
  out->assign(PyBytes_AsString(words), (size_t)PyBytes_Size(words));
  Py_DECREF(words);
  return true;
}

bench::Work work(const std::string &in, size_t chars) {
  return {in, false, 4 * in.size() + 64, chars};
}

void BM_module(benchmark::State &state, const Text *t) {
  bench::host_module(state, work(t->in, t->chars), t->module_dir, t->to->name, t->from->name, 0,
                     "module not found", true);
}

void BM_first_half(benchmark::State &state, const Text *t) {
  bench::host_module(state, work(t->in, t->chars), t->module_dir, "UCS-4LE", t->from->name, 0,
                     "module not found", true);
}

void BM_second_half(benchmark::State &state, const Text *t) {
  bench::host_module(state, work(t->ucs4, t->chars), t->module_dir, t->to->name, "UCS-4LE", 0,
                     "module not found", true);
}

// The two halves, each call of the first into a buffer of UCS-4LE that
// the second converts on.
void BM_halves(benchmark::State &state, const Text *t) {
  icv_host *first = icv_host_open(t->module_dir, "UCS-4LE", t->from->name, 0);
  icv_host *second = icv_host_open(t->module_dir, t->to->name, "UCS-4LE", 0);
  if (first == nullptr || second == nullptr) {
    state.SkipWithError("module not found");
  } else {
    std::string middle(4 * t->in.size() + 64, '\0');
    bench::measure(
        state, work(t->in, t->chars),
        [&](char **in, size_t *n, char **o, size_t *room) {
          char *m = middle.data();
          size_t m_room = middle.size();
          if (icv_host_iconv(first, in, n, &m, &m_room) != 0) state.SkipWithError("failed");
          char *mp = middle.data();
          size_t m_left = (size_t)(m - middle.data());
          if (icv_host_iconv(second, &mp, &m_left, o, room) != 0) state.SkipWithError("failed");
        },
        [&](char **o, size_t *room) {
          icv_host_iconv(first, nullptr, nullptr, nullptr, nullptr);
          icv_host_iconv(second, nullptr, nullptr, o, room);
        });
  }
  if (first != nullptr) icv_host_close(first);
  if (second != nullptr) icv_host_close(second);
}

void BM_iconv(benchmark::State &state, const Text *t) {
  bench::host_iconv(state, work(t->in, t->chars), t->to->name, t->from->name, "no host converter",
                    [&state](iconv_t cd, char **in, size_t *n, char **o, size_t *room) {
                      if (iconv(cd, in, n, o, room) == (size_t)-1)
                        state.SkipWithError("conversion failed");
                    });
}

bool has_module(const char *module_dir, const Encoding *from, const Encoding *to) {
  icv_host *h = icv_host_open(module_dir, to->name, from->name, 0);
  if (h == nullptr) return false;
  icv_host_close(h);
  return true;
}

}  // namespace

// Usage: cross_bench [benchmark options] MODULE_DIR VERSE.ucs4le
int main(int argc, char **argv) {
  if (!bench::start(&argc, argv, 2, 2, "MODULE_DIR VERSE.ucs4le")) return 2;
  const char *module_dir = argv[1];
  Py_Initialize();
  std::string name, ucs4;
  if (!bench::load_text(argv[2], &name, &ucs4)) return 1;
  std::vector<Text> texts;
  for (const auto &p : kPairings) {
    if (!has_module(module_dir, p.from, p.to)) {
      fprintf(stderr, "no %s%%%s.so in %s: left out\n", p.from->name, p.to->name, module_dir);
      continue;
    }
    Text t{name + ":" + p.from->name + "-to-" + p.to->name, p.from, p.to, "", "", 0, module_dir};
    if (!common_characters(ucs4, p.from->python, p.to->python, &t.ucs4) ||
        !bench::python_encode(t.ucs4, p.from->python, "strict", &t.in)) {
      fprintf(stderr, "cannot make %s of %s\n", p.from->python, argv[2]);
      return 1;
    }
    t.chars = t.ucs4.size() / 4;
    texts.push_back(std::move(t));
  }
  bench::register_each<Text>(texts,
                             {{"module", BM_module},
                              {"first-half", BM_first_half},
                              {"second-half", BM_second_half},
                              {"halves", BM_halves},
                              {"iconv", BM_iconv}},
                             "");
  bench::run();
  return 0;
}
