#include "host/icvconv/one_shot.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
// sink unless keep is false. The output buffer grows until the whole
// string fits.
one_shot_result call_once(const icv_module *m, const input &in, char *p, size_t n, int flags,
                          sink *out, bool keep) {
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
    res.ok = !keep || (drain(out) && output_write(out->file, buf, cap - ol));
    if (res.ok && keep) out->c->bytes_written += cap - ol;
    if (!res.ok) out->failed = true;
    free(buf);
    res.consumed = n - il;
    return res;
  }
}

// A call that succeeds without taking the whole input stopped at a NUL,
// which ends the string and is not written. A NUL at the very end is the
// end of a string as C writes one; text after it would be lost without a
// word.
void warn_cut_at_nul(const options &opt, const input &in, const char *text, size_t size,
                     size_t at) {
  const size_t after = at + unit_size(in.unit);
  if (opt.silent || opt.skip_nul || after >= size ||
      unit_value(in.unit, (const unsigned char *)text + at) != 0)
    return;
  text_marks marks;
  count_marks(in.unit, (const unsigned char *)text, at - at % unit_size(in.unit), &marks);
  const size_t lost = size - after;
  message(
      "warning: %s: line %zu: the text after the NUL at byte offset %zu was not converted "
      "(%zu byte%s); --skip-nul drops NULs instead",
      in.name, 1 + marks.line_feeds, at, lost, plural(lost));
}

}  // namespace

// The text in one _icv_iconvstr call with the flags asked for: the output
// is the module's. Illegal sequences replaced are counted by calls
// without the replacement, each stopping at one, whose length the engine's
// reader gives; the count of a call that failed by a call up to where it
// stopped.
int convert_one_shot(const icv_host *h, const options &opt, const input &in, sink *out) {
  const icv_module *m = &h->module;
  if (m->iconvstr == NULL) {
    message("the module has no one-shot conversion");
    return EXIT_CONVERSION;
  }
  char *text;
  size_t size;
  if (!read_whole(in, &text, &size)) return EXIT_CONVERSION;
  out->c->bytes_read += size;
  const int base = opt.skip_nul ? GENERIC_STR_SKIP_NUL : 0;
  const int flags = base | (opt.illegal_flag & GENERIC_STR_REPLACE_ILLEGAL);
  int status = EXIT_CONVERSION;
  size_t at = size;
  const one_shot_result res = call_once(m, in, text, size, flags, out, true);
  if (res.ok && res.r != (size_t)-1) {
    status = EXIT_OK;
    out->c->non_identical += res.r;
    warn_cut_at_nul(opt, in, text, size, res.consumed);
    for (size_t from = 0; flags != base && from < size;) {
      const one_shot_result scan = call_once(m, in, text + from, size - from, base, out, false);
      if (!scan.ok || scan.r != (size_t)-1) break;
      ++out->c->illegal;
      const size_t q = from + scan.consumed;
      const size_t len =
          m->illegal_length != NULL ? m->illegal_length(h->cd, text + q, size - q) : 0;
      if (scan.e != EILSEQ || len == 0) break;
      from = q + len;
    }
  } else if (res.ok) {
    at = res.consumed;
    const one_shot_result before = call_once(m, in, text, at, flags, out, false);
    if (before.ok && before.r != (size_t)-1) out->c->non_identical += before.r;
    text_marks marks;
    count_marks(in.unit, (const unsigned char *)text, at - at % unit_size(in.unit), &marks);
    const size_t line = 1 + marks.line_feeds;
    if (res.e == EILSEQ)
      report_at(in.name, in.unit, line, at, "illegal input sequence",
                (const unsigned char *)text + at,
                m->illegal_length != NULL ? m->illegal_length(h->cd, text + at, size - at) : 0);
    else if (res.e == EINVAL)
      report_at(in.name, in.unit, line, at, "incomplete character at end of input",
                (const unsigned char *)text + at, size - at);
    else
      message("%s: conversion failed: %s", in.name, strerror(res.e));
  }
  // The one-shot call says nothing of the marks it dropped, where the
  // source has any to drop.
  if (in.may_drop_marks) out->c->marks_counted = false;
  free(text);
  return status;
}
