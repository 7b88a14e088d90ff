#include "host/icvconv/one_shot.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "iconv_engine/generic_iconv.h"

namespace {

// Reads a whole input for the one-shot call, growing the buffer as needed.
bool read_whole(const input &in, char **data, size_t *size) {
  size_t cap = size_t{64} * 1024, len = 0;
  char *buf = (char *)malloc(cap);
  if (buf == NULL) {
    message("%s: out of memory", in.name);
    return false;
  }
  for (;;) {
    if (len == cap) {
      char *bigger = (char *)realloc(buf, cap * 2);
      if (bigger == NULL) {
        free(buf);
        message("%s: out of memory", in.name);
        return false;
      }
      buf = bigger;
      cap *= 2;
    }
    const ssize_t n = read(in.fd, buf + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      message("%s: read error: %s", in.name, strerror(errno));
      free(buf);
      return false;
    }
    if (n == 0) break;
    len += (size_t)n;
  }
  *data = buf;
  *size = len;
  return true;
}

struct one_shot_result {
  size_t r;
  int e;
  size_t consumed;
  bool ok;  // false: out of memory or a write error, already reported
};

// One _icv_iconvstr call over n bytes at p, its output written to the
// sink. The output buffer grows until the whole string fits.
one_shot_result call_once(const icv_module *m, const input &in, char *p, size_t n, int flags,
                          sink *out) {
  one_shot_result res = {0, 0, 0, false};
  for (size_t cap = 2 * n + 64;; cap *= 2) {
    char *buf = (char *)malloc(cap);
    if (buf == NULL) {
      message("%s: out of memory", in.name);
      return res;
    }
    size_t il = n, ol = cap;
    res.r = m->iconvstr(p, &il, buf, &ol, flags);
    res.e = errno;
    if (res.r == (size_t)-1 && res.e == E2BIG) {
      free(buf);
      continue;
    }
    res.ok = drain(out) && output_write(out->file, buf, cap - ol);
    if (res.ok) out->c->bytes_written += cap - ol;
    free(buf);
    res.consumed = n - il;
    return res;
  }
}

}  // namespace

// Illegal input is replaced by the converter, one sequence at a time with
// a call of its own, so that each is counted: the module's result counts
// only characters without a form.
int convert_one_shot(const icv_module *m, const options &opt, const input &in, sink *out) {
  if (m->iconvstr == NULL) {
    message("the module has no one-shot conversion");
    return EXIT_CONVERSION;
  }
  char *text;
  size_t size;
  if (!read_whole(in, &text, &size)) return EXIT_CONVERSION;
  out->c->bytes_read += size;
  const int flags = opt.skip_nul ? GENERIC_STR_SKIP_NUL : 0;
  const size_t u = unit_size(in.unit);
  int status = EXIT_CONVERSION;
  size_t at = 0;
  for (;;) {
    // A piece ends before a value the module may refuse, which comes in a
    // piece of its own: a call that fails after converting something
    // returns no count for it.
    size_t piece = size - at;
    if (u == 4) {
      const size_t doubtful = find_doubtful_unit(in.unit, (const unsigned char *)text + at, piece);
      piece = doubtful == 0 ? std::min(piece, u) : doubtful;
    }
    const one_shot_result res = call_once(m, in, text + at, piece, flags, out);
    if (!res.ok) break;
    at += res.consumed;
    if (res.r != (size_t)-1) {
      out->c->non_identical += res.r;
      if (res.consumed == piece && at < size) continue;
      status = EXIT_OK;  // all of it, or the text ended at a NUL character
      break;
    }
    if ((res.e == EILSEQ || res.e == EINVAL) && opt.illegal_flag == GENERIC_STR_REPLACE_ILLEGAL) {
      const size_t w = std::min(u, size - at);
      const one_shot_result rep =
          call_once(m, in, text + at, w, flags | GENERIC_STR_REPLACE_ILLEGAL, out);
      if (!rep.ok) break;
      if (rep.r == (size_t)-1 || rep.consumed == 0) {
        message("%s: byte offset %zu: cannot convert", in.name, at);
        break;
      }
      out->c->non_identical += rep.r;
      out->c->illegal++;
      at += rep.consumed;
      if (at == size) {
        status = EXIT_OK;
        break;
      }
      continue;
    }
    text_marks marks;
    count_marks(in.unit, (const unsigned char *)text, at - at % u, &marks);
    if (res.e == EILSEQ)
      report_at(in.name, in.unit, 1 + marks.line_feeds, at, "illegal input sequence",
                (const unsigned char *)text + at, std::min(size - at, u == 1 ? (size_t)1 : u));
    else if (res.e == EINVAL)
      report_at(in.name, in.unit, 1 + marks.line_feeds, at, "incomplete character at end of input",
                (const unsigned char *)text + at, size - at);
    else
      message("%s: conversion failed: %s", in.name, strerror(res.e));
    break;
  }
  text_marks marks;
  count_marks(in.unit, (const unsigned char *)text, at - at % u, &marks);
  out->c->byte_order_marks += marks.byte_order_marks;
  free(text);
  return status;
}
