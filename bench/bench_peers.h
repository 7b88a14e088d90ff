// The converters the modules are measured against that need more than
// the C library, and the modules themselves as a host framework loads
// them: through the host stand-in, ICU and Python's codecs (embedded).
#ifndef BENCH_BENCH_PEERS_H_
#define BENCH_BENCH_PEERS_H_

#include <Python.h>
#include <string.h>
#include <unicode/ucnv.h>

#include <string>

#include "bench_support.h"
#include "host/iconv_host.h"

namespace bench {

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
  measure(
      state, w,
      [&](char **in, size_t *n, char **o, size_t *room) {
        if (icv_host_iconv(h, in, n, o, room) != 0 && strict)
          state.SkipWithError("conversion failed");
      },
      [&](char **o, size_t *room) { icv_host_iconv(h, nullptr, nullptr, o, room); });
  icv_host_close(h);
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
    in_pieces(src, end, w.pieces, kPiece, [&](const char **s, const char *limit, bool last) {
      err = U_ZERO_ERROR;
      ucnv_convertEx(to, from, &o, oend, s, limit, pivot, &pivot_source, &pivot_target,
                     pivot + 1024, first, last, &err);
      if (strict && U_FAILURE(err)) state.SkipWithError("conversion failed");
      first = false;
    });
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

#endif  // BENCH_BENCH_PEERS_H_
