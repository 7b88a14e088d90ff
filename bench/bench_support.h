// What the side-by-side benchmarks share: the texts read from files, the
// input fed whole or in pieces, and the frame around each converter's
// measured loop (open, room for the output, the flush, the items
// reported, close), so that every converter of every benchmark is timed
// the same way and only the conversion call differs.
#ifndef BENCH_BENCH_SUPPORT_H_
#define BENCH_BENCH_SUPPORT_H_

#include <Python.h>
#include <benchmark/benchmark.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <unicode/ucnv.h>

#include <string>

#include "host/iconv_host.h"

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

// A Python codec's bytes for UCS-4LE text; errors: the codec's error
// handler ("strict", or "replace" for '?' where it has no form).
inline bool python_encode(const std::string &ucs4, const char *encoding, const char *errors,
                          std::string *out) {
  PyObject *s = PyUnicode_DecodeUTF32(ucs4.data(), (Py_ssize_t)ucs4.size(), "strict", nullptr);
  if (s == nullptr) return false;
  PyObject *b = PyUnicode_AsEncodedString(s, encoding, errors);
  Py_DECREF(s);
  if (b == nullptr) return false;
  out->assign(PyBytes_AsString(b), (size_t)PyBytes_Size(b));
  Py_DECREF(b);
  return true;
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

// A module through the host framework stand-in, as a program would use
// it. strict: a call that does not return 0 (an error, or a character
// converted without its own form) makes the run an error.
inline void host_module(benchmark::State &state, const Work &w, const char *dir, const char *to,
                        const char *from, int flags, const char *missing, bool strict) {
  icv_host *h = icv_host_open(dir, to, from, flags);
  if (h == nullptr) {
    state.SkipWithError(missing);
    return;
  }
  std::string out(w.out_bytes, '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(w.in, w.pieces, [&](char **in, size_t *n) {
      if (icv_host_iconv(h, in, n, &o, &room) != 0 && strict)
        state.SkipWithError("conversion failed");
    });
    icv_host_iconv(h, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  report_items(state, w.chars);
  icv_host_close(h);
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
  std::string out(w.out_bytes, '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(w.in, w.pieces, [&](char **in, size_t *n) { call(cd, in, n, &o, &room); });
    iconv(cd, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  report_items(state, w.chars);
  iconv_close(cd);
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

// ICU from bytes to bytes through its pivot buffer. subst: the target's
// substitution character, or nullptr for its own; strict: a failure makes
// the run an error.
inline void icu_convert(benchmark::State &state, const Work &w, const char *from_name,
                        const char *to_name, const char *subst, bool strict) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *from = ucnv_open(from_name, &err);
  UConverter *to = ucnv_open(to_name, &err);
  if (U_FAILURE(err)) {
    state.SkipWithError("ICU lacks a converter");
    return;
  }
  if (subst != nullptr) ucnv_setSubstChars(to, subst, (int8_t)strlen(subst), &err);
  std::string out(w.out_bytes, '\0');
  UChar pivot[1024];
  for (auto _ : state) {
    ucnv_resetToUnicode(from);
    ucnv_resetFromUnicode(to);
    UChar *pivot_source = pivot, *pivot_target = pivot;
    const char *src = w.in.data();
    const char *const end = src + w.in.size();
    char *o = out.data();
    char *const oend = o + out.size();
    bool first = true;
    while (src < end) {
      const char *limit = w.pieces && end - src > (ptrdiff_t)kPiece ? src + kPiece : end;
      err = U_ZERO_ERROR;
      ucnv_convertEx(to, from, &o, oend, &src, limit, pivot, &pivot_source, &pivot_target,
                     pivot + 1024, first, limit == end, &err);
      if (strict && U_FAILURE(err)) state.SkipWithError("conversion failed");
      first = false;
    }
    benchmark::DoNotOptimize(o);
  }
  report_items(state, w.chars);
  ucnv_close(from);
  ucnv_close(to);
}

// Python: the bytes decoded to a str and encoded again, both with the
// codecs' error handler errors.
inline void python_round_trip(benchmark::State &state, const Work &w, const char *from,
                              const char *to, const char *errors) {
  PyObject *bytes = PyBytes_FromStringAndSize(w.in.data(), (Py_ssize_t)w.in.size());
  for (auto _ : state) {
    PyObject *s = PyUnicode_FromEncodedObject(bytes, from, errors);
    PyObject *b = s ? PyUnicode_AsEncodedString(s, to, errors) : nullptr;
    benchmark::DoNotOptimize(b);
    Py_XDECREF(b);
    Py_XDECREF(s);
  }
  Py_DECREF(bytes);
  report_items(state, w.chars);
}

}  // namespace bench

#endif  // BENCH_BENCH_SUPPORT_H_
