#include "host/icvconv/driver.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

namespace {

// The most output a module may write for one input byte without the
// converter losing the result of a call: an IL--XX escape of every byte of
// a single-byte character in a UCS-4 target is 24 bytes; without escapes
// or transliteration, a single-byte character becomes at most a four-byte
// one.
const size_t kMaxExpansion = 32;
const size_t kPlainExpansion = 4;
// The output buffer; a call gets at most half of it, so that calls stay
// long even when it has just been written out. It is small enough to stay
// in the processor's cache between the module writing it and the kernel
// copying it out: at 1 MiB the converter took a quarter longer.
const size_t kOutputCapacity = 256 << 10;
// Characters held back at the end of a read because they could start an
// escape: at most this many are looked at.
const size_t kMaxHeld = 64;
// The longest character, in bytes, of any encoding met.
const size_t kMaxCharacter = 32;
const size_t kCarryRoom = kMaxHeld * 4 + kMaxCharacter;
// The part of a regular file mapped at a time.
const size_t kMapWindow = 4 << 20;

// The largest end at or before limit (a unit boundary) that is clean in the
// sense of clean_end, searched back at most kMaxHeld characters from limit
// and not below from. Text of more escape-like characters than that in a
// row (a long run of N, say) is cut at limit.
size_t clean_cut(source_unit unit, const unsigned char *p, size_t from, size_t limit, int restore) {
  if (restore == 0) return limit;
  const size_t u = unit_size(unit);
  size_t c = limit;
  for (size_t i = 0; i <= kMaxHeld && c > from; ++i, c -= u)
    if (clean_end(unit, p, c, restore)) return c;
  return c == from ? from : limit;
}

}  // namespace

size_t input_capacity(size_t buffer_size) { return buffer_size + kCarryRoom; }
size_t output_capacity() { return kOutputCapacity; }

bool drain(sink *out) {
  if (out->len == 0) return true;
  if (!output_write(out->file, out->buf, out->len)) return false;
  out->c->bytes_written += out->len;
  out->len = 0;
  return true;
}

bool flush_handle(driver *d) {
  sink *out = d->out;
  for (;;) {
    char *o = out->buf + out->len;
    size_t room = out->cap - out->len;
    const size_t r = icv_host_iconv(d->h, NULL, NULL, &o, &room);
    const int e = errno;
    out->len = (size_t)(o - out->buf);
    if (r != (size_t)-1) return true;
    if (e != E2BIG || out->len == 0 || !drain(out)) {
      message("%s: cannot end the conversion: %s", out->file->name, strerror(e));
      return false;
    }
  }
}

namespace {

struct call_result {
  size_t r;
  int e;
  size_t consumed;
};

call_result convert_call(driver *d, unsigned char *p, size_t n, bool keep_output = true) {
  sink *out = d->out;
  char *ip = (char *)p, *op = out->buf + out->len;
  size_t il = n, ol = out->cap - out->len;
  call_result res;
  res.r = icv_host_iconv(d->h, &ip, &il, &op, &ol);
  res.e = errno;
  res.consumed = (size_t)(ip - (char *)p);
  if (keep_output) out->len = (size_t)(op - out->buf);
  return res;
}

// Applies the illegal-input policy to the illegal sequence at p: the
// smallest window the module consumes is converted with the policy's flag
// on, and the illegal sequences it held are counted. false when the module
// consumes none.
bool apply_illegal_policy(driver *d, const input &in, unsigned char *p, size_t left,
                          size_t *consumed) {
  const source_unit unit = in.unit;
  int flags = d->base_flags | d->opt->illegal_flag;
  if (icv_host_ctl(d->h, ICVCTL_SET_FLAGS, &flags) != 0) return false;
  bool done = false;
  for (size_t w = unit_size(unit); w <= left && w <= kMaxCharacter;) {
    if (d->out->cap - d->out->len < kMaxExpansion * kMaxCharacter && !drain(d->out)) break;
    const call_result res = convert_call(d, p, w);
    if (res.consumed > 0) {
      if (res.r != (size_t)-1) d->c->non_identical += res.r;
      *consumed = res.consumed;
      d->c->illegal += unit == SOURCE_BYTES ? illegal_sequences_in(in.layout, p, res.consumed) : 1;
      done = true;
      break;
    }
    if (res.r == (size_t)-1 && res.e == E2BIG) {
      if (d->out->len == 0 || !drain(d->out)) break;
      continue;
    }
    ++w;
  }
  flags = d->base_flags;
  icv_host_ctl(d->h, ICVCTL_SET_FLAGS, &flags);
  return done;
}

// The length of the illegal sequence at p, as the module sees it: the
// smallest window that a handle discarding illegal input consumes. Asked
// of the real handle just before the conversion stops there.
size_t illegal_length(driver *d, const input &in, unsigned char *p, size_t left) {
  const source_unit unit = in.unit;
  size_t len = std::min(left, unit_size(unit));
  int flags = d->base_flags | GENERIC_DISCARD_ILLEGAL;
  if (icv_host_ctl(d->h, ICVCTL_SET_FLAGS, &flags) != 0) return len;
  for (size_t w = unit_size(unit); w <= left && w <= kMaxCharacter; ++w) {
    if (d->out->cap - d->out->len < kMaxExpansion * kMaxCharacter) break;
    const call_result res = convert_call(d, p, w, false);
    if (res.consumed > 0) {
      // The window may have taken in a character after the sequence.
      len = unit == SOURCE_BYTES ? first_illegal_length(in.layout, p, res.consumed) : res.consumed;
      break;
    }
  }
  flags = d->base_flags;
  icv_host_ctl(d->h, ICVCTL_SET_FLAGS, &flags);
  return len;
}

// The line feeds in the first upto bytes of a file, read again.
size_t file_line_feeds(int fd, source_unit unit, size_t upto) {
  char chunk[64 * 1024];
  text_marks m;
  for (size_t at = 0; at < upto;) {
    const ssize_t n = pread(fd, chunk, std::min(sizeof chunk, upto - at), (off_t)at);
    if (n <= 0) break;
    count_marks(unit, (const unsigned char *)chunk, (size_t)n, &m);
    at += (size_t)n;
  }
  return m.line_feeds;
}

}  // namespace

int convert_stream(driver *d, const input &in, char *inbuf, progress *pg) {
  const options &opt = *d->opt;
  unsigned char *buf = (unsigned char *)inbuf;
  // A regular file is read through windows mapped one after another: the
  // kernel's copy of every byte into the buffer was a seventh of the
  // converter's time. Only a window is mapped at a time, so the memory
  // stays the same for every size of file.
  const bool mapped = in.map_size > 0;
  void *window = NULL;
  size_t window_len = 0;
  size_t covered = 0;  // input bytes mapped so far
  const source_unit unit = in.unit;
  const size_t u = unit_size(unit);
  const int restore = opt.restore_flags;
  const size_t expansion =
      (d->base_flags | opt.illegal_flag) &
              (GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL | GENERIC_TRANSLITERATE)
          ? kMaxExpansion
          : kPlainExpansion;
  // One character to a call where a result must be placed exactly (a
  // character without a form that stops the conversion), and for sources
  // whose characters the converter cannot tell apart: there a longer call
  // could fail after converting something, and its count would be lost.
  bool per_char = opt.unmappable_fail || (unit == SOURCE_BYTES && in.layout == BYTES_OTHER);
  size_t avail = 0;   // bytes in buf
  size_t base = 0;    // input offset of buf[0]
  size_t line = 1;    // the line of buf[marked]
  size_t marked = 0;  // line feeds and byte-order marks before it are counted
  size_t grow = u;    // bytes for the next call in per-character mode
  size_t held = 0;    // escape characters the module holds (per-character mode)
  bool eof = false;
  sink *out = d->out;

  // The line and offset of buf[at], for messages.
  // A mapped file counts its lines only when a message needs them, by
  // reading it again up to the place: counting as it goes was a fifth of
  // the converter's time. Standard input and other streams cannot be read
  // again, and --stats counts the byte-order marks in the same pass.
  const bool lazy = mapped && !opt.stats;
  auto mark_to = [&](size_t at) {
    if (lazy) return;
    text_marks m;
    count_marks(unit, buf + marked, at - at % u - marked, &m);
    line += m.line_feeds;
    d->c->byte_order_marks += m.byte_order_marks;
    marked = at - at % u;
  };
  auto where = [&](size_t at, size_t *line_at) {
    if (lazy) {
      *line_at = 1 + file_line_feeds(in.fd, unit, base + at);
      return base + at;
    }
    mark_to(at);
    *line_at = line;
    return base + at;
  };
  auto fail_at = [&](size_t at, const char *what, size_t len) {
    size_t l;
    const size_t off = where(at, &l);
    report_at(in.name, unit, l, off, what, buf + at, len);
    return EXIT_CONVERSION;
  };

  struct unmap_window {
    void **w;
    size_t *len;
    ~unmap_window() {
      if (*w != NULL) munmap(*w, *len);
    }
  } unmap_at_return = {&window, &window_len};
  for (;;) {
    if (mapped) {
      if (window != NULL) munmap(window, window_len);
      const size_t page = (size_t)sysconf(_SC_PAGESIZE);
      const size_t start = base & ~(page - 1);
      window_len = std::min(kMapWindow, in.map_size - start);
      window = mmap(NULL, window_len, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in.fd, (off_t)start);
      if (window == MAP_FAILED) {
        window = NULL;
        message("%s: read error: %s", in.name, strerror(errno));
        return EXIT_CONVERSION;
      }
      madvise(window, window_len, MADV_SEQUENTIAL);
      buf = (unsigned char *)window + (base - start);
      avail = window_len - (base - start);
      eof = start + window_len == in.map_size;
      d->c->bytes_read += start + window_len - covered;
      covered = start + window_len;
      show_progress(pg, in.name, covered, false);
    } else if (!eof) {
      const ssize_t n = read(in.fd, buf + avail, opt.buffer_size);
      if (n < 0) {
        if (errno == EINTR) continue;
        message("%s: read error: %s", in.name, strerror(errno));
        return EXIT_CONVERSION;
      }
      if (n == 0) eof = true;
      avail += (size_t)n;
      d->c->bytes_read += (size_t)n;
      show_progress(pg, in.name, base + avail, false);
    }
    // Whole units only; short of the end of the input, nothing that could
    // be the start of an escape.
    const size_t whole = avail - avail % u;
    const size_t limit = eof ? whole : clean_cut(unit, buf, 0, whole, restore);
    size_t pos = 0;
    while (pos < limit || (eof && pos < avail)) {
      bool counting = false;  // region_marks hold the marks of the call's input
      text_marks region_marks;
      if (out->cap - out->len < out->cap / 2 && !drain(out)) return EXIT_CONVERSION;
      const size_t s = pos;
      size_t len;
      bool flush_first = false;
      if (pos >= limit) {
        len = avail - pos;  // the cut-off end of the input, which the module rejects
      } else if (per_char) {
        len = std::min(std::max(grow, u), limit - s);
        if (unit == SOURCE_BYTES && grow == u && !opt.unmappable_fail) {
          // A run of ASCII bytes is a run of whole characters that no
          // ASCII-compatible encoding refuses: one call for all of it. A
          // longer character gets a call of its own, as long as its first
          // byte says it is.
          size_t run = s;
          while (run < limit && buf[run] < 0x80) ++run;
          if (run > s) {
            const size_t cut = clean_cut(unit, buf, s, run, restore);
            len = cut > s ? cut - s : len;
          } else {
            len = std::min(first_byte_length(in.layout, buf[s]), limit - s);
          }
        }
        if (unit == SOURCE_BYTES && grow == u && opt.unmappable_fail)
          len = std::min(first_byte_length(in.layout, buf[s]), limit - s);
        if (opt.unmappable_fail && restore) {
          // The module holds the escape characters given so far; a character
          // that cannot continue them makes it write them as text, which a
          // flush does before the character is converted on its own.
          if (held > 0 && held * u <= s &&
              !escape_prefix(unit, buf + s - held * u, held + 1, restore))
            flush_first = true;
        } else if (restore) {
          size_t k = len;
          while (s + k < limit && k < kMaxHeld * u && !clean_end(unit, buf, s + k, restore)) k += u;
          len = std::max(len, k);
        }
      } else {
        const size_t room = out->cap - out->len;
        size_t e = std::min(limit, s + std::max(u, (room / expansion) / u * u));
        // The marks are counted in the same pass where nothing before the
        // region is left uncounted.
        counting = !lazy && marked == s;
        const size_t doubtful =
            scan_units(unit, buf + s, e - s, counting ? &region_marks : NULL, in.layout);
        if (doubtful == 0) {
          // A doubtful character on its own; a byte source's is offered as
          // long as its first byte says, and the module asks for more if
          // it is longer.
          e = s + (unit == SOURCE_BYTES ? std::min(first_byte_length(in.layout, buf[s]), limit - s)
                                        : u);
          counting = false;
        } else if (doubtful < e - s) {
          e = s + doubtful;
        } else if (e < limit) {
          const size_t cut = clean_cut(unit, buf, s, e, restore);
          if (cut != s && cut != e) {
            e = cut;
            counting = false;
          }
        }
        len = e - s;
      }
      if (flush_first) {
        if (!flush_handle(d)) return EXIT_CONVERSION;
        held = 0;
      }
      const size_t out_before = out->len;
      const call_result res = convert_call(d, buf + s, len);
      pos += res.consumed;
      if (res.r != (size_t)-1) {
        if (opt.unmappable_fail && res.r > 0) {
          out->len = out_before;  // the character's replacement is not written
          d->unmappable_stopped = true;
          return fail_at(s, "no form in the target encoding", res.consumed);
        }
        d->c->non_identical += res.r;
        grow = u;
        if (counting && res.consumed == len) {
          line += region_marks.line_feeds;
          d->c->byte_order_marks += region_marks.byte_order_marks;
          marked = pos;
        } else if (marked == s && !per_char) {
          mark_to(pos);
        }
        if (opt.unmappable_fail && restore) {
          if (held > 0 && held * u <= s &&
              escape_prefix(unit, buf + s - held * u, held + 1, restore))
            held = held + 1 == 6 ? 0 : held + 1;
          else
            held = escape_prefix(unit, buf + s, 1, restore) ? 1 : 0;
        }
        if (res.consumed == 0 && len > 0) {
          message("%s: byte offset %zu: the module converts nothing", in.name, base + s);
          return EXIT_CONVERSION;
        }
        continue;
      }
      // The module stopped inside the call: it does not agree with the
      // converter on where characters end or which are illegal. What that
      // call converted before the failure is not counted; from here on,
      // one character to a call.
      if (res.consumed > 0) per_char = true;
      held = 0;
      if (res.e == E2BIG) {
        if (out->len == 0) {
          message("%s: output buffer too small for one character", out->file->name);
          return EXIT_CONVERSION;
        }
        if (!drain(out)) return EXIT_CONVERSION;
      } else if (res.e == EINVAL) {
        // The character goes on beyond the bytes given.
        const size_t tried = s + len - pos;
        if (pos + tried < (eof ? avail : limit)) {
          grow = tried + 1;
          continue;
        }
        if (eof) return fail_at(pos, "incomplete character at end of input", avail - pos);
        grow = u;
        break;  // the rest of it is in the next read
      } else if (res.e == EILSEQ && opt.illegal_flag != 0) {
        size_t consumed = 0;
        if (!apply_illegal_policy(d, in, buf + pos, (eof ? avail : limit) - pos, &consumed)) {
          if (!eof && limit - pos < kMaxCharacter) break;  // more of it in the next read
          size_t l;
          message("%s: byte offset %zu: cannot convert", in.name, where(pos, &l));
          return EXIT_CONVERSION;
        }
        pos += consumed;
        grow = u;
      } else if (res.e == EILSEQ) {
        const size_t n = illegal_length(d, in, buf + pos, avail - pos);
        return fail_at(pos, "illegal input sequence", n);
      } else {
        size_t l;
        message("%s: byte offset %zu: conversion failed: %s", in.name, where(pos, &l),
                strerror(res.e));
        return EXIT_CONVERSION;
      }
    }
    // What was converted leaves the buffer; the rest is carried over.
    mark_to(pos);
    if (eof) break;
    if (avail - pos >= kCarryRoom) {
      message("%s: byte offset %zu: character too long", in.name, base + pos);
      return EXIT_CONVERSION;
    }
    if (!mapped) memmove(buf, buf + pos, avail - pos);
    base += pos;
    avail -= pos;
    marked = 0;
  }
  show_progress(pg, in.name, base + avail, true);
  return EXIT_OK;
}
