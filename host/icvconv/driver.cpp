#include "host/icvconv/driver.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

namespace {

// The most output a module may write for one input byte, so that a call
// given no more input than its room allows never stops for lack of room
// (a call that stops returns no count): an IL--XX or NI--XX escape of every
// byte of a single-byte character in a UCS-4 target is 24 bytes, and a
// transliteration at most 32; without them a single-byte character becomes
// at most a four-byte one.
const size_t kMaxExpansion = 32;
const size_t kPlainExpansion = 4;
// Room kept beyond that for text the module held back and writes first.
const size_t kSlack = 256;
// The output buffer; a call gets at most half of it, so that calls stay
// long even when it has just been written out. It is small enough to stay
// in the processor's cache between the module writing it and the kernel
// copying it out: at 1 MiB the converter took a quarter longer.
const size_t kOutputCapacity = 256 << 10;
// What is carried from one read to the next: a character cut by the end of
// a read, or the few characters after the last place where a call may end.
const size_t kCarryRoom = 4096;
// Less room than the shortest escape (six one-byte characters), and as much
// as any character that has a form needs.
const size_t kBelowEscape = 5;
// The most room any character's output may need.
const size_t kMaxCharacterOutput = 1024;

struct call_result {
  size_t consumed;
  size_t count;  // characters without an identical form among those consumed
  int e;         // 0, or why the call stopped
};

bool built_on_engine(const driver *d) { return d->h->module.illegal_length != NULL; }

// The count of a call that stopped: a module built on the engine keeps it
// in its record whatever the call returns; of any other module, a handle
// of its own converts the same bytes again, from its initial state.
size_t stopped_call_count(driver *d, const unsigned char *p, size_t n, int flags) {
  if (n == 0) return 0;
  if (built_on_engine(d)) return ((const generic_iconv_state *)d->h->cd)->num_non_identical;
  if (d->recount == NULL) {
    d->recount = icv_host_open(d->opt->module_dir, d->opt->target, d->opt->from, flags);
    if (d->recount == NULL) return 0;
  }
  int f = flags;
  (void)icv_host_ctl(d->recount, ICVCTL_SET_FLAGS, &f);
  const size_t cap = n * kMaxExpansion + kSlack;
  char *scratch = (char *)malloc(cap);
  if (scratch == NULL) return 0;
  char *o = scratch;
  size_t ol = cap;
  icv_host_iconv(d->recount, NULL, NULL, &o, &ol);  // back to the initial state
  char *ip = (char *)p;
  size_t il = n;
  o = scratch;
  ol = cap;
  const size_t r = icv_host_iconv(d->recount, &ip, &il, &o, &ol);
  free(scratch);
  return r == (size_t)-1 ? 0 : r;
}

// One call over the n bytes at p with room bytes of the sink's room.
call_result convert_call(driver *d, const unsigned char *p, size_t n, size_t room, int flags) {
  sink *out = d->out;
  char *ip = (char *)p, *op = out->buf + out->len;
  size_t il = n, ol = room;
  const size_t r = icv_host_iconv(d->h, &ip, &il, &op, &ol);
  call_result res;
  res.e = r == (size_t)-1 ? errno : 0;
  res.consumed = n - il;
  out->len += room - ol;
  res.count = res.e == 0 ? r : stopped_call_count(d, p, res.consumed, flags);
  return res;
}

bool set_flags(driver *d, int flags) { return icv_host_ctl(d->h, ICVCTL_SET_FLAGS, &flags) == 0; }

// Applies the illegal-input policy to the illegal sequence at p (left bytes
// follow it, up to where calls end): the module writes the policy's text
// for it in a call whose room holds that text and nothing more, and its
// length is what that call consumed. Counted in the sink's counts. false
// when the module converts none of it.
bool apply_illegal_policy(driver *d, const unsigned char *p, size_t left, size_t *consumed) {
  const int policy = d->opt->illegal_flag;
  if (built_on_engine(d) && policy == GENERIC_DISCARD_ILLEGAL) {
    // Discarded: nothing written, the sequence the reader takes skipped.
    *consumed = d->h->module.illegal_length(d->h->cd, (const char *)p, left);
    ++d->c->illegal;
    return *consumed > 0;
  }
  if (!set_flags(d, d->base_flags | policy)) return false;
  bool done = false;
  if (policy != GENERIC_DISCARD_ILLEGAL) {
    for (size_t room = 1; room <= kMaxCharacterOutput && !done; ++room) {
      if (d->out->cap - d->out->len < room && !drain(d->out)) break;
      const call_result res = convert_call(d, p, left, room, d->base_flags | policy);
      // A module built elsewhere may go on past the sequence through
      // characters that write nothing; they are counted as any.
      d->c->non_identical += res.count;
      done = res.consumed > 0;
      *consumed = res.consumed;
      if (!done && res.e != E2BIG) break;
    }
  } else {
    // A module built elsewhere, discarding: the smallest window it
    // consumes, which may take in the character after the sequence.
    for (size_t w = 1; w <= left && w <= 64 && !done;) {
      if (d->out->cap - d->out->len < kMaxCharacterOutput && !drain(d->out)) break;
      const call_result res =
          convert_call(d, p, w, d->out->cap - d->out->len, d->base_flags | policy);
      d->c->non_identical += res.count;
      done = res.consumed > 0;
      *consumed = res.consumed;
      if (!done && res.e != E2BIG) ++w;
    }
  }
  if (done) ++d->c->illegal;
  set_flags(d, d->base_flags);
  return done;
}

// The input length of the character at p that has no form, which a handle
// writing escapes for such characters writes whole or not at all: the
// bytes consumed by the first call with room for it. The handle is not
// used after this.
size_t unmappable_length(driver *d, const unsigned char *p, size_t left) {
  char scratch[kMaxCharacterOutput];
  for (size_t room = kBelowEscape + 1; room <= sizeof scratch; ++room) {
    char *ip = (char *)p, *op = scratch;
    size_t il = left, ol = room;
    const size_t r = icv_host_iconv(d->h, &ip, &il, &op, &ol);
    if (left - il > 0) return left - il;
    if (r != (size_t)-1 || errno != E2BIG) break;
  }
  return 0;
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

size_t input_capacity(size_t buffer_size) { return buffer_size + kCarryRoom; }
size_t output_capacity() { return kOutputCapacity; }

int stream_flags(const options &opt) {
  return opt.unmappable_flag | opt.restore_flags | (opt.unmappable_fail ? GENERIC_HEX_NON_ID : 0);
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
  const source_unit unit = in.unit;
  const size_t u = unit_size(unit);
  const bool engine = built_on_engine(d);
  const size_t expansion =
      (d->base_flags | opt.illegal_flag) &
              (GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL | GENERIC_TRANSLITERATE)
          ? kMaxExpansion
          : kPlainExpansion;
  size_t avail = 0;   // bytes in buf
  size_t pos = 0;     // converted up to here
  size_t base = 0;    // input offset of buf[0]
  size_t line = 1;    // the line of buf[marked]
  size_t marked = 0;  // line feeds and byte-order marks before it are counted
  size_t grow = 1;    // a module built elsewhere, failing on characters without a form
  bool eof = false;
  sink *out = d->out;

  // The line of buf[at], for messages. A regular file counts its lines only
  // when a message needs them, by reading it again up to the place;
  // standard input and other streams cannot be read again, and --stats
  // counts the byte-order marks in the same pass.
  const bool lazy = in.reread && !opt.stats;
  auto mark_to = [&](size_t at) {
    if (lazy) return;
    text_marks m;
    const size_t to = at - (base + at) % u;
    if (to <= marked) return;
    count_marks(unit, buf + marked, to - marked, &m);
    line += m.line_feeds;
    d->c->byte_order_marks += m.byte_order_marks;
    marked = to;
  };
  auto fail_at = [&](size_t at, const char *what, size_t len) {
    size_t l = line;
    if (lazy) {
      l = 1 + file_line_feeds(in.fd, unit, base + at);
    } else {
      mark_to(at);
      l = line;
    }
    report_at(in.name, unit, l, base + at, what, buf + at, len);
    return EXIT_CONVERSION;
  };

  for (;;) {
    if (!eof) {
      const ssize_t n = read(in.fd, buf + avail, std::min(opt.buffer_size, cap - avail));
      if (n < 0) {
        if (errno == EINTR) continue;
        message("%s: read error: %s", in.name, strerror(errno));
        return EXIT_CONVERSION;
      }
      if (n == 0) {
        eof = true;
        if (base + avail < in.size) {
          // What it held when it was opened is no longer there.
          message("%s: read error: the file became shorter during the conversion", in.name);
          return EXIT_CONVERSION;
        }
      }
      avail += (size_t)n;
      d->c->bytes_read += (size_t)n;
      show_progress(pg, in.name, base + avail, false);
    }
    // Calls end where the module holds nothing back that the text after it
    // could change: the end of the input, or where the engine says.
    size_t end = avail;
    if (!eof && opt.restore_flags != 0 && engine) {
      end = pos + d->h->module.clean_end(d->h->cd, (const char *)buf + pos, avail - pos);
      if (end == pos && avail < cap) goto carry;
      if (end == pos) end = avail;
    }
    while (pos < end) {
      if (out->cap - out->len < out->cap / 2 && !drain(out)) return EXIT_CONVERSION;
      const size_t room = out->cap - out->len;
      size_t n = end - pos;
      size_t call_room = room;
      if (opt.unmappable_fail && engine)
        call_room = kBelowEscape;
      else if (opt.unmappable_fail)
        n = std::min(grow, n);
      else if (n > (room - kSlack) / expansion) {
        n = std::max(u, (room - kSlack) / expansion / u * u);
        // Not inside what may be an escape, where the module would hold it
        // back and read what follows as if it came after the call.
        if (opt.restore_flags != 0 && engine) {
          const size_t c = d->h->module.clean_end(d->h->cd, (const char *)buf + pos, n);
          if (c > 0) n = c;
        }
      }
      const size_t s = pos;
      const size_t before = out->len;
      const call_result res = convert_call(d, buf + s, n, call_room, d->base_flags);
      pos += res.consumed;
      if (opt.unmappable_fail && res.count > 0) {
        // Written as the module's replacement by a module built elsewhere:
        // taken back, and the conversion stops at it.
        out->len = before;
        d->unmappable_stopped = true;
        return fail_at(s, "no form in the target encoding", res.consumed);
      }
      d->c->non_identical += res.count;
      if (res.consumed > 0) grow = 1;
      switch (res.e) {
        case 0:
          if (res.consumed == 0) {
            message("%s: byte offset %zu: the module converts nothing", in.name, base + s);
            return EXIT_CONVERSION;
          }
          continue;
        case E2BIG:
          if (call_room == kBelowEscape) {
            if (res.consumed > 0) continue;
            // Nothing fits in less room than an escape: a character
            // without a form, or text that restoration gives back whole
            // (an "NI--" that begins no escape, four bytes a character
            // in UCS-4). The least room that takes something takes that
            // one piece alone, and its count tells which it was.
            call_result piece{};
            size_t piece_at = out->len;
            for (size_t r = kBelowEscape + 1; r <= kMaxCharacterOutput; ++r) {
              if (out->cap - out->len < r && !drain(out)) return EXIT_CONVERSION;
              piece_at = out->len;
              piece = convert_call(d, buf + pos, end - pos, r, d->base_flags);
              if (piece.consumed > 0 || piece.e != E2BIG) break;
            }
            if (piece.count == 0 && (piece.consumed > 0 || out->len > piece_at)) {
              pos += piece.consumed;  // and what stopped it is met again
              continue;
            }
            out->len = piece_at;
            d->unmappable_stopped = true;
            return fail_at(
                pos, "no form in the target encoding",
                piece.consumed > 0 ? piece.consumed : unmappable_length(d, buf + pos, end - pos));
          }
          if (out->len == 0) {
            message("%s: output buffer too small for one character", out->file->name);
            return EXIT_CONVERSION;
          }
          if (!drain(out)) return EXIT_CONVERSION;
          continue;
        case EINVAL:
          // The character goes on beyond the bytes given.
          if (s + n < end) {
            grow = s + n - pos + 1;
            continue;
          }
          if (eof && end == avail)
            return fail_at(pos, "incomplete character at end of input", avail - pos);
          goto carry;  // the rest of it is in the next read
        case EILSEQ: {
          if (opt.illegal_flag == 0) {
            const size_t len =
                engine ? d->h->module.illegal_length(d->h->cd, (const char *)buf + pos, end - pos)
                       : 0;
            return fail_at(pos, "illegal input sequence", len);
          }
          size_t consumed = 0;
          if (!apply_illegal_policy(d, buf + pos, end - pos, &consumed)) {
            if (out->failed) return EXIT_CONVERSION;
            if (!eof && end - pos < kCarryRoom / 2) goto carry;  // more of it in the next read
            message("%s: byte offset %zu: cannot convert", in.name, base + pos);
            return EXIT_CONVERSION;
          }
          pos += consumed;
          continue;
        }
        default:
          message("%s: byte offset %zu: conversion failed: %s", in.name, base + pos,
                  strerror(res.e));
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
