#include "host/icvconv/driver.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "iconv_engine/iconv_module.h"

namespace {

// The output buffer; a call gets at least half of it, so that calls stay
// long even when it has just been written out. It is small enough to stay
// in the processor's cache between the module writing it and the kernel
// copying it out: at 1 MiB the converter took a quarter longer.
const size_t kOutputCapacity = 256 << 10;
// What is carried from one read to the next: a character cut by the end of
// a read, or what the module could not yet tell from an escape.
const size_t kCarryRoom = 4096;
// The most output one input byte can become (an escape of a one-byte
// character into UCS-4), for a module that does not say.
const size_t kMostPerByte = 24;

bool built_on_engine(const driver *d) { return d->h->module.outcome != NULL; }

// What one call did, as the module says.
struct step {
  size_t consumed;
  int32_t stop;  // GENERIC_STOP_*
  size_t stop_length;
  int err;
};

// One call over the n bytes at p into the sink's room; the last of a text
// also ends it. Its counts are added to the driver's.
step call(driver *d, const unsigned char *p, size_t n, bool last) {
  const icv_module &m = d->h->module;
  sink *out = d->out;
  char *ip = (char *)p, *op = out->buf + out->len;
  size_t il = n, ol = out->cap - out->len;
  const size_t r = last && built_on_engine(d) ? m.end(d->h->cd, &ip, &il, &op, &ol)
                                              : m.iconv(d->h->cd, &ip, &il, &op, &ol);
  step s = {n - il, GENERIC_STOP_DONE, 0, r == (size_t)-1 ? errno : 0};
  out->len = (size_t)(op - out->buf);
  generic_iconv_outcome o;
  if (built_on_engine(d) && m.outcome(d->h->cd, &o) == 0) {
    d->c->non_identical += o.non_identical;
    d->c->illegal += o.illegal;
    d->c->byte_order_marks += o.dropped;
    s.stop = o.stop;
    s.stop_length = o.stop_length;
  } else if (r != (size_t)-1) {
    d->c->non_identical += r;
  } else {
    s.stop = s.err == E2BIG    ? GENERIC_STOP_OUTPUT_FULL
             : s.err == EILSEQ ? GENERIC_STOP_ILLEGAL
             : s.err == EINVAL ? GENERIC_STOP_INCOMPLETE
                               : GENERIC_STOP_OTHER;
  }
  return s;
}

}  // namespace

size_t input_capacity(size_t buffer_size) { return buffer_size + kCarryRoom; }
size_t output_capacity() { return kOutputCapacity; }

int stream_flags(const options &opt) {
  return opt.illegal_flag | opt.unmappable_flag | opt.restore_flags |
         (opt.unmappable_fail ? GENERIC_FAIL_NON_ID : 0) |
         (opt.raw_escapes ? 0 : GENERIC_ESCAPE_LOOKALIKES | GENERIC_RESTORE_WELL_FORMED);
}

bool drain(sink *out) {
  if (out->failed) return false;
  if (out->len == 0) return true;
  if (!output_write(out->file, out->buf, out->len)) {
    out->failed = true;
    return false;
  }
  out->c->bytes_written += out->len;
  out->len = 0;
  return true;
}

bool flush_handle(driver *d) {
  sink *out = d->out;
  for (;;) {
    if (out->failed) return false;
    char *o = out->buf + out->len;
    size_t room = out->cap - out->len;
    const size_t r = icv_host_iconv(d->h, NULL, NULL, &o, &room);
    const int e = errno;
    out->len = (size_t)(o - out->buf);
    if (r != (size_t)-1) return true;
    if (e != E2BIG || out->len == 0) {
      message("%s: cannot end the conversion: %s", out->file->name, strerror(e));
      return false;
    }
    if (!drain(out)) return false;
  }
}

int convert_stream(driver *d, const input &in, char *inbuf, progress *pg) {
  const options &opt = *d->opt;
  unsigned char *const buf = (unsigned char *)inbuf;
  const size_t cap = input_capacity(opt.buffer_size);
  const size_t u = unit_size(in.unit);
  // Calls of the classic restoration end where it holds nothing back that
  // the text after it could change; the other modes stop by themselves.
  const bool cut_clean = opt.restore_flags != 0 && opt.raw_escapes && built_on_engine(d);
  size_t avail = 0, pos = 0;    // bytes in buf, and converted up to here
  size_t base = 0;              // input offset of buf[0]
  size_t line = 1, marked = 0;  // the line of buf[marked], for streams
  bool eof = false;
  sink *out = d->out;

  // A regular file counts its lines only when a message needs them, by
  // reading it again; other inputs count them as they pass.
  auto mark_to = [&](size_t at) {
    if (in.reread || at - at % u <= marked) return;
    text_marks m;
    count_marks(in.unit, buf + marked, at - at % u - marked, &m);
    line += m.line_feeds;
    marked = at - at % u;
  };
  auto fail_at = [&](const char *what, size_t len) {
    // What came before the error goes out first, also where the output and
    // the messages share a descriptor.
    drain(out);
    mark_to(pos);
    const size_t l = in.reread ? 1 + file_line_feeds(in.fd, in.unit, base + pos) : line;
    report_at(in.name, in.unit, l, base + pos, what, buf + pos, std::min(len, avail - pos));
    return EXIT_CONVERSION;
  };

  for (bool ended = false; !ended;) {
    if (!eof) {
      const ssize_t n = read(in.fd, buf + avail, std::min(opt.buffer_size, cap - avail));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        message("%s: read error: %s", in.name, strerror(errno));
        return EXIT_CONVERSION;
      }
      eof = n == 0;
      if (eof && base + avail < in.size) {
        message("%s: read error: the file became shorter during the conversion", in.name);
        return EXIT_CONVERSION;
      }
      avail += (size_t)n;
      d->c->bytes_read += (size_t)n;
      show_progress(pg, in.name, base + avail, false);
    }
    size_t end = avail;
    if (cut_clean && !eof) {
      end = pos + d->h->module.clean_end(d->h->cd, (const char *)buf + pos, avail - pos);
      if (end == pos && avail < cap) goto carry;
      if (end == pos) end = avail;
    }
    while (pos < end || (eof && !ended)) {
      if (out->cap - out->len < out->cap / 2 && !drain(out)) return EXIT_CONVERSION;
      size_t n = end - pos;
      if (!built_on_engine(d)) {
        // A failing call of a module built elsewhere says nothing of what
        // it replaced: it is given whole characters, and no more than its
        // room holds whatever they become.
        n = std::min(n, (out->cap - out->len) / kMostPerByte);
        if (!eof || n < end - pos) n -= n % u;
        if (n == 0 && !eof) goto carry;
      }
      const step s = call(d, buf + pos, n, eof && n == end - pos);
      pos += s.consumed;
      switch (s.stop) {
        case GENERIC_STOP_DONE:
          ended = eof;
          break;
        case GENERIC_STOP_OUTPUT_FULL:
          if (s.consumed == 0 && out->len == 0) {
            message("%s: output buffer too small for one character", out->file->name);
            return EXIT_CONVERSION;
          }
          if (!drain(out)) return EXIT_CONVERSION;
          break;
        case GENERIC_STOP_INCOMPLETE:
          if (eof) return fail_at("incomplete character at end of input", s.stop_length);
          goto carry;  // the rest of it is in the next read
        case GENERIC_STOP_ILLEGAL:
          return fail_at("illegal input sequence", s.stop_length);
        case GENERIC_STOP_NON_ID:
          d->unmappable_stopped = true;
          return fail_at("no form in the target encoding", s.stop_length);
        default:
          message("%s: byte offset %zu: conversion failed: %s", in.name, base + pos,
                  strerror(s.err));
          return EXIT_CONVERSION;
      }
    }
  carry:
    // What was converted leaves the buffer; the rest is carried over.
    mark_to(pos);
    if (eof) break;
    if (avail - pos >= cap) {
      message("%s: byte offset %zu: character too long", in.name, base + pos);
      return EXIT_CONVERSION;
    }
    memmove(buf, buf + pos, avail - pos);
    base += pos;
    avail -= pos;
    marked = marked >= pos ? marked - pos : 0;
    pos = 0;
  }
  show_progress(pg, in.name, base + avail, true);
  return EXIT_OK;
}
