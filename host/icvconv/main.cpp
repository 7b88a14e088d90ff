/*
 * icvconv: converts files through a conversion module, in the manner of
 * iconv(1). Input streams through fixed-size buffers, so files of any size
 * take constant memory; a character cut at a buffer edge is carried over to
 * the next read.
 *
 * Illegal input is met with the module's flags for it switched off, so that
 * every occurrence is reported with its byte offset; a policy other than
 * failing is then applied to that one sequence by converting a window just
 * large enough to hold it. That is how the converter counts what it
 * dropped even though the module does not.
 */
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "host/iconv_host.h"
#include "host/icvconv/output_file.h"
#include "host/icvconv/source_text.h"
#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

#ifndef ICVCONV_VERSION
#define ICVCONV_VERSION "unknown"
#endif

namespace {

enum exit_status { EXIT_OK = 0, EXIT_CONVERSION = 1, EXIT_USAGE = 2 };
enum progress_mode { PROGRESS_AUTO, PROGRESS_ALWAYS, PROGRESS_NEVER };

const size_t kDefaultBufferSize = 64 * 1024;
// The largest output of one character: a hexadecimal escape of the 24 raw
// bytes a character may have is 144 bytes.
const size_t kMinOutputBuffer = 256;
// Room beyond a read for the start of a character carried over from the
// previous one; longer than any character of the encodings served here.
const size_t kMaxCarry = 32;
// Regular files from this size show their progress on a terminal.
const off_t kProgressMinSize = 32 << 20;
const char *program = "icvconv";

struct options {
  const char *from = "UCS-4LE";
  const char *to = "GB2312";
  const char *output = NULL;
  const char *module_dir = NULL;  // default_module_dir() unless given
  int illegal_flag = 0;     // 0: fail
  int unmappable_flag = 0;  // 0: replace by the target's '?'
  bool unmappable_fail = false;
  int restore_flags = 0;
  bool silent = false;
  bool stats = false;
  bool list = false;
  bool one_shot = false;
  bool skip_nul = false;
  progress_mode progress = PROGRESS_AUTO;
  size_t buffer_size = kDefaultBufferSize;
};

struct counts {
  size_t illegal = 0;        // illegal sequences discarded, replaced or escaped
  size_t non_identical = 0;  // characters without a target form met
  size_t bytes_read = 0;
  size_t bytes_written = 0;
};

// Converted text on its way to the output file.
struct sink {
  output_file *file;
  char *buf;
  size_t cap;
  size_t len;
  counts *c;
};

// Modules live in ../lib/iconv beside the converter, in the build tree as
// in an installation, so the converter finds its own without a setting.
const char *default_module_dir() {
  static char dir[4096];
  const ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 32);
  if (n <= 0) return "/usr/lib/iconv";
  dir[n] = '\0';
  char *slash = strrchr(dir, '/');
  if (slash == NULL) return "/usr/lib/iconv";
  snprintf(slash, sizeof dir - static_cast<size_t>(slash - dir), "/%s", ICVCONV_MODULE_DIR_FROM_BINDIR);
  return dir;
}

void usage_error(const char *fmt, const char *arg) {
  fprintf(stderr, "%s: ", program);
  fprintf(stderr, fmt, arg);
  fprintf(stderr, "\nTry '%s --help' for more information.\n", program);
}

void print_help(const options &o) {
  printf(
      "Usage: %s [OPTION...] [FILE...]\n"
      "Convert text from one encoding to another through a conversion module.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "\n"
      "  -f, --from-code=NAME     encoding of the input (default %s)\n"
      "  -t, --to-code=NAME       encoding of the output (default %s); the suffix\n"
      "                           //IGNORE acts as -c, //TRANSLIT as\n"
      "                           --unmappable=transliterate\n"
      "  -l, --list               list the conversions the module directory holds\n"
      "  -o, --output=FILE        write to FILE instead of standard output; FILE is\n"
      "                           replaced only when the conversion is done, and\n"
      "                           may be the input\n"
      "  -c                       omit illegal input and characters that have no\n"
      "                           form in the target encoding\n"
      "      --illegal=POLICY     what to do with illegal input:\n"
      "                             fail     stop with an error (default)\n"
      "                             discard  omit it\n"
      "                             replace  write '?'\n"
      "                             escape   write IL--XX for each of its bytes\n"
      "      --unmappable=POLICY  what to do with characters that have no form in\n"
      "                           the target encoding:\n"
      "                             replace        write '?' (default)\n"
      "                             fail           stop with an error\n"
      "                             discard        omit them\n"
      "                             escape         write NI--XX for each input byte\n"
      "                             transliterate  write a close equivalent when\n"
      "                                            the transliteration library is\n"
      "                                            installed, else '?'\n"
      "      --restore=KIND       turn escapes in the input back into the bytes\n"
      "                           they stand for: non-id (NI--XX), illegal\n"
      "                           (IL--XX) or all\n"
      "      --one-shot           convert each input as one string with the module's\n"
      "                           one-shot call: the text ends at its first NUL\n"
      "                           character; illegal input may only fail or be\n"
      "                           replaced, characters without a form become '?'\n"
      "      --skip-nul           with --one-shot, drop NUL characters instead\n"
      "  -s, --silent             no warnings\n"
      "      --stats              report what was read, written, replaced, omitted\n"
      "                           and escaped on standard error\n"
      "      --progress=WHEN      show progress on standard error: auto (for\n"
      "                           regular files from 32 MiB when standard error is\n"
      "                           a terminal), always or never\n"
      "      --module-dir=DIR     where to look for FROM%%TO.so modules (default\n"
      "                           ../lib/iconv beside this program: %s)\n"
      "      --buffer-size=N      read N bytes at a time (default %zu)\n"
      "  -h, --help               show this help and exit\n"
      "      --version            show the version and exit\n"
      "\n"
      "Errors name the file, the line, the byte offset and the character.\n"
      "Escapes split across reads are restored, except where a partial escape\n"
      "at the end of one read is followed by the start of another escape: the\n"
      "held-back text is then written as it stands.\n"
      "\n"
      "Exit status: 0 on success; 1 when the input could not be converted\n"
      "(illegal, unmappable with --unmappable=fail, or truncated input; a read\n"
      "or write error; an unknown conversion) or when characters were omitted;\n"
      "2 for a usage error.\n",
      program, o.from, o.to, o.module_dir, kDefaultBufferSize);
}

bool drain(sink *out) {
  if (out->len == 0) return true;
  if (!output_write(out->file, out->buf, out->len)) return false;
  out->c->bytes_written += out->len;
  out->len = 0;
  return true;
}

// Makes room after E2BIG; fails when even an empty buffer was too small.
bool make_room(sink *out) {
  if (out->len == 0) {
    fprintf(stderr, "%s: %s: output buffer too small for one character\n", program,
            out->file->name);
    return false;
  }
  return drain(out);
}

// One conversion call into the sink. Returns the call's result with errno.
size_t convert_into(icv_host *h, char **in, size_t *left, sink *out) {
  char *o = out->buf + out->len;
  size_t room = out->cap - out->len;
  const size_t r = icv_host_iconv(h, in, left, &o, &room);
  const int e = errno;
  out->len = (size_t)(o - out->buf);
  out->c->non_identical += icv_host_last_count(h);
  errno = e;
  return r;
}

bool flush_handle(icv_host *h, sink *out) {
  for (;;) {
    char *o = out->buf + out->len;
    size_t room = out->cap - out->len;
    const size_t r = icv_host_iconv(h, NULL, NULL, &o, &room);
    out->len = (size_t)(o - out->buf);
    if (r != (size_t)-1) return true;
    if (errno != E2BIG || !make_room(out)) return false;
  }
}

// A second handle on the same conversion, for looking closely at a
// stretch of input without disturbing the one that converts it.
struct probe {
  icv_host *h = NULL;
  char *buf = NULL;
  size_t cap = 0;
};

// Converts n bytes at p from a fresh state: how many were consumed, how
// many bytes were written and how many characters lacked a form.
void probe_convert(probe *pr, int flags, const char *p, size_t n, size_t *consumed,
                   size_t *written, size_t *non_identical) {
  icv_host_ctl(pr->h, ICVCTL_SET_FLAGS, &flags);
  icv_host_iconv(pr->h, NULL, NULL, NULL, NULL);
  char *ip = const_cast<char *>(p), *op = pr->buf;
  size_t il = n, ol = pr->cap;
  icv_host_iconv(pr->h, &ip, &il, &op, &ol);
  *consumed = (size_t)(ip - p);
  *written = (size_t)(op - pr->buf);
  *non_identical = icv_host_last_count(pr->h);
}

bool probe_ready(probe *pr, const options &opt, const char *target, size_t need) {
  if (pr->h == NULL) pr->h = icv_host_open(opt.module_dir, target, opt.from, 0);
  if (pr->h == NULL) return false;
  const size_t cap = 8 * need + kMinOutputBuffer;
  if (pr->cap < cap) {
    free(pr->buf);
    pr->buf = (char *)malloc(cap);
    pr->cap = pr->buf ? cap : 0;
  }
  return pr->buf != NULL;
}

// The length of the illegal sequence at p: the smallest window a handle
// that discards illegal input consumes.
size_t illegal_length(probe *pr, const char *p, size_t left) {
  for (size_t w = 1; w <= left && w <= kMaxCarry; ++w) {
    size_t consumed, written, non_identical;
    probe_convert(pr, GENERIC_DISCARD_ILLEGAL, p, w, &consumed, &written, &non_identical);
    if (consumed > 0) return consumed;
  }
  return std::min(left, (size_t)4);
}

// The first character without a form among n bytes at p that a call
// converted: its offset and the output written before it.
void locate_unmappable(probe *pr, int flags, const char *p, size_t n, size_t *at,
                       size_t *out_before) {
  size_t lo = 1, hi = n;  // the shortest prefix that holds one
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    size_t consumed, written, count;
    probe_convert(pr, flags, p, mid, &consumed, &written, &count);
    if (count > 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  size_t count;
  probe_convert(pr, flags, p, lo - 1, at, out_before, &count);
}

// Applies the illegal-input policy to the one illegal sequence at *in: the
// smallest window the module will consume is converted with the policy's
// flag on.
bool apply_illegal_policy(icv_host *h, int base_flags, int policy_flag, char **in,
                          size_t *left, sink *out) {
  int flags = base_flags | policy_flag;
  icv_host_ctl(h, ICVCTL_SET_FLAGS, &flags);
  bool done = false;
  for (size_t window = 1; window <= *left;) {
    char *p = *in;
    size_t w = window;
    const size_t r = convert_into(h, &p, &w, out);
    if (p != *in) {
      *left -= (size_t)(p - *in);
      *in = p;
      done = true;
      break;
    }
    if (r == (size_t)-1 && errno == E2BIG) {
      if (!make_room(out)) break;
      continue;
    }
    ++window;
  }
  flags = base_flags;
  icv_host_ctl(h, ICVCTL_SET_FLAGS, &flags);
  return done;
}

struct progress {
  bool on = false;
  off_t size = 0;
  struct timespec last = {0, 0};
};

void show_progress(progress *pg, const char *name, size_t done, bool final) {
  if (!pg->on) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double since = (double)(now.tv_sec - pg->last.tv_sec) + (now.tv_nsec - pg->last.tv_nsec) / 1e9;
  if (!final && since < 0.2) return;
  pg->last = now;
  const int percent = pg->size > 0 ? (int)(100.0 * (double)done / (double)pg->size) : 100;
  fprintf(stderr, "\r%s: %s: %3d%%%s", program, name, std::min(percent, 100), final ? "\n" : "");
}

struct input {
  int fd;
  const char *name;
  source_unit unit;
};

void report(const input &in, size_t line, size_t at, const char *what, const char *p,
            size_t len) {
  char shown[64];
  describe_character(in.unit, (const unsigned char *)p, len, shown, sizeof shown);
  fprintf(stderr, "%s: %s: line %zu, byte offset %zu: %s (%s)\n", program, in.name, line, at,
          what, shown);
}

// Converts one input stream. EXIT_OK or EXIT_CONVERSION; what was
// converted before a failure is in the sink.
int convert_stream(icv_host *h, const options &opt, const char *target, int base_flags,
                   const input &in, char *inbuf, sink *out, probe *pr, progress *pg) {
  size_t avail = 0;   // bytes in inbuf
  size_t offset = 0;  // file offset of inbuf[0]
  size_t line = 1;
  bool eof = false;
  while (!eof || avail > 0) {
    if (!eof) {
      const ssize_t n = read(in.fd, inbuf + avail, opt.buffer_size);
      if (n < 0) {
        if (errno == EINTR) continue;
        fprintf(stderr, "%s: %s: read error: %s\n", program, in.name, strerror(errno));
        return EXIT_CONVERSION;
      }
      if (n == 0) eof = true;
      avail += (size_t)n;
      out->c->bytes_read += (size_t)n;
    }
    char *p = inbuf;
    size_t left = avail;
    while (left > 0) {
      char *const call_start = p;
      const size_t out_before = out->len;
      const size_t r = convert_into(h, &p, &left, out);
      const int e = errno;
      if (opt.unmappable_fail && icv_host_last_count(h) > 0) {
        size_t at, written;
        if (!probe_ready(pr, opt, target, (size_t)(p - call_start))) return EXIT_CONVERSION;
        locate_unmappable(pr, base_flags, call_start, (size_t)(p - call_start), &at, &written);
        out->len = out_before + written;
        report(in, line + count_line_feeds(in.unit, (const unsigned char *)call_start, at,
                                           offset + (size_t)(call_start - inbuf)),
               offset + (size_t)(call_start - inbuf) + at, "no form in the target encoding",
               call_start + at, in.unit == SOURCE_BYTES ? 1 : 4);
        return EXIT_CONVERSION;
      }
      line += count_line_feeds(in.unit, (const unsigned char *)call_start, (size_t)(p - call_start),
                               offset + (size_t)(call_start - inbuf));
      if (r != (size_t)-1) continue;
      const size_t at = offset + (size_t)(p - inbuf);
      if (e == E2BIG) {
        if (!make_room(out)) return EXIT_CONVERSION;
      } else if (e == EINVAL) {
        if (!eof) break;  // the rest of the character is in the next read
        report(in, line, at, "incomplete character at end of input", p, left);
        return EXIT_CONVERSION;
      } else if (e == EILSEQ && opt.illegal_flag != 0) {
        if (!apply_illegal_policy(h, base_flags, opt.illegal_flag, &p, &left, out)) {
          fprintf(stderr, "%s: %s: byte offset %zu: cannot convert\n", program, in.name, at);
          return EXIT_CONVERSION;
        }
        out->c->illegal++;
      } else if (e == EILSEQ) {
        const size_t len = probe_ready(pr, opt, target, kMaxCarry) ? illegal_length(pr, p, left) : 1;
        report(in, line, at, "illegal input sequence", p, len);
        return EXIT_CONVERSION;
      } else {
        fprintf(stderr, "%s: %s: byte offset %zu: conversion failed: %s\n", program, in.name,
                at, strerror(e));
        return EXIT_CONVERSION;
      }
    }
    // Carry an incomplete character over to the next read.
    if (left >= kMaxCarry) {
      fprintf(stderr, "%s: %s: byte offset %zu: character too long\n", program, in.name,
              offset + (size_t)(p - inbuf));
      return EXIT_CONVERSION;
    }
    offset += (size_t)(p - inbuf);
    memmove(inbuf, p, left);
    avail = left;
    show_progress(pg, in.name, offset, false);
    if (eof && avail > 0) {
      report(in, line, offset, "incomplete character at end of input", inbuf, avail);
      return EXIT_CONVERSION;
    }
  }
  show_progress(pg, in.name, offset, true);
  return EXIT_OK;
}

// Reads a whole input for the one-shot call, growing the buffer as needed.
bool read_whole(const input &in, char **data, size_t *size) {
  size_t cap = 64 * 1024, len = 0;
  char *buf = (char *)malloc(cap);
  if (buf == NULL) return false;
  for (;;) {
    if (len == cap) {
      char *bigger = (char *)realloc(buf, cap * 2);
      if (bigger == NULL) {
        free(buf);
        fprintf(stderr, "%s: %s: out of memory\n", program, in.name);
        return false;
      }
      buf = bigger;
      cap *= 2;
    }
    const ssize_t n = read(in.fd, buf + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fprintf(stderr, "%s: %s: read error: %s\n", program, in.name, strerror(errno));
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

// One input through the module's one-shot call. The output buffer grows
// until the whole string fits; the call keeps nothing between attempts.
int convert_one_shot(const icv_module *m, const options &opt, const input &in, sink *out) {
  if (m->iconvstr == NULL) {
    fprintf(stderr, "%s: the module has no one-shot conversion\n", program);
    return EXIT_CONVERSION;
  }
  char *text;
  size_t size;
  if (!read_whole(in, &text, &size)) return EXIT_CONVERSION;
  out->c->bytes_read += size;
  const int flags = (opt.skip_nul ? GENERIC_STR_SKIP_NUL : 0) | opt.illegal_flag;
  int status = EXIT_CONVERSION;
  for (size_t cap = 2 * size + 64;; cap *= 2) {
    char *buf = (char *)malloc(cap);
    if (buf == NULL) {
      fprintf(stderr, "%s: %s: out of memory\n", program, in.name);
      break;
    }
    size_t il = size, ol = cap;
    const size_t r = m->iconvstr(text, &il, buf, &ol, flags);
    const int e = errno;
    if (r == (size_t)-1 && e == E2BIG) {
      free(buf);
      continue;
    }
    const bool written = output_write(out->file, buf, cap - ol);
    out->c->bytes_written += cap - ol;
    free(buf);
    if (!written) break;
    const size_t at = size - il;
    const size_t line = 1 + count_line_feeds(in.unit, (const unsigned char *)text, at, 0);
    if (r != (size_t)-1) {
      out->c->non_identical += r;
      status = EXIT_OK;
    } else if (e == EILSEQ) {
      report(in, line, at, "illegal input sequence", text + at, std::min(il, (size_t)4));
    } else if (e == EINVAL) {
      report(in, line, at, "incomplete character at end of input", text + at, il);
    } else {
      fprintf(stderr, "%s: %s: conversion failed: %s\n", program, in.name, strerror(e));
    }
    break;
  }
  free(text);
  return status;
}

bool parse_size(const char *s, size_t *out) {
  char *end;
  errno = 0;
  const unsigned long long v = strtoull(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v == 0 || v > (1ull << 30)) return false;
  *out = (size_t)v;
  return true;
}

bool parse_word(const char *arg, const char *const names[], const int values[], int *out) {
  for (int i = 0; names[i] != NULL; ++i)
    if (strcmp(arg, names[i]) == 0) {
      *out = values[i];
      return true;
    }
  return false;
}

const char *describe_unmappable(int flag) {
  switch (flag) {
    case GENERIC_DISCARD_NON_ID: return "omitted";
    case GENERIC_HEX_NON_ID: return "written as escapes";
    case GENERIC_TRANSLITERATE: return "transliterated or replaced by '?'";
    default: return "replaced by '?'";
  }
}

const char *describe_illegal(int flag) {
  switch (flag) {
    case GENERIC_DISCARD_ILLEGAL: return "omitted";
    case GENERIC_HEX_ILLEGAL: return "written as escapes";
    default: return "replaced by '?'";
  }
}

// Parses the command line into opt and the target's bare name. Returns -1
// to go on, or the exit status.
int parse_options(int argc, char **argv, options *opt, char *target, size_t target_size) {
  bool omit = false;
  opt->module_dir = default_module_dir();
  enum {
    OPT_ILLEGAL = 256, OPT_UNMAPPABLE, OPT_RESTORE, OPT_MODULE_DIR, OPT_BUFFER, OPT_VERSION,
    OPT_ONE_SHOT, OPT_SKIP_NUL, OPT_STATS, OPT_PROGRESS
  };
  static const struct option long_options[] = {
      {"from-code", required_argument, NULL, 'f'},
      {"to-code", required_argument, NULL, 't'},
      {"output", required_argument, NULL, 'o'},
      {"list", no_argument, NULL, 'l'},
      {"silent", no_argument, NULL, 's'},
      {"help", no_argument, NULL, 'h'},
      {"illegal", required_argument, NULL, OPT_ILLEGAL},
      {"unmappable", required_argument, NULL, OPT_UNMAPPABLE},
      {"restore", required_argument, NULL, OPT_RESTORE},
      {"module-dir", required_argument, NULL, OPT_MODULE_DIR},
      {"buffer-size", required_argument, NULL, OPT_BUFFER},
      {"version", no_argument, NULL, OPT_VERSION},
      {"one-shot", no_argument, NULL, OPT_ONE_SHOT},
      {"skip-nul", no_argument, NULL, OPT_SKIP_NUL},
      {"stats", no_argument, NULL, OPT_STATS},
      {"progress", required_argument, NULL, OPT_PROGRESS},
      {NULL, 0, NULL, 0},
  };
  static const char *const illegal_names[] = {"fail", "discard", "replace", "escape", NULL};
  static const int illegal_values[] = {0, GENERIC_DISCARD_ILLEGAL, GENERIC_STR_REPLACE_ILLEGAL,
                                       GENERIC_HEX_ILLEGAL};
  // -1 stands for failing, which the converter does itself.
  static const char *const unmappable_names[] = {"replace", "fail", "discard", "escape",
                                                 "transliterate", NULL};
  static const int unmappable_values[] = {0, -1, GENERIC_DISCARD_NON_ID, GENERIC_HEX_NON_ID,
                                          GENERIC_TRANSLITERATE};
  static const char *const restore_names[] = {"non-id", "illegal", "all", NULL};
  static const int restore_values[] = {GENERIC_RESTORE_NON_ID, GENERIC_RESTORE_ILLEGAL,
                                       GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL};
  static const char *const progress_names[] = {"auto", "always", "never", NULL};
  static const int progress_values[] = {PROGRESS_AUTO, PROGRESS_ALWAYS, PROGRESS_NEVER};
  bool illegal_set = false, unmappable_set = false;
  int ch, word;
  while ((ch = getopt_long(argc, argv, "f:t:o:lcsh", long_options, NULL)) != -1) {
    switch (ch) {
      case 'f': opt->from = optarg; break;
      case 't': opt->to = optarg; break;
      case 'o': opt->output = optarg; break;
      case 'l': opt->list = true; break;
      case 'c': omit = true; break;
      case 's': opt->silent = true; break;
      case 'h': print_help(*opt); return EXIT_OK;
      case OPT_VERSION: printf("%s %s\n", program, ICVCONV_VERSION); return EXIT_OK;
      case OPT_ILLEGAL:
        if (!parse_word(optarg, illegal_names, illegal_values, &opt->illegal_flag)) {
          usage_error("unknown policy for illegal input: '%s'", optarg);
          return EXIT_USAGE;
        }
        illegal_set = true;
        break;
      case OPT_UNMAPPABLE:
        if (!parse_word(optarg, unmappable_names, unmappable_values, &word)) {
          usage_error("unknown policy for unmappable characters: '%s'", optarg);
          return EXIT_USAGE;
        }
        opt->unmappable_fail = word == -1;
        opt->unmappable_flag = word == -1 ? 0 : word;
        unmappable_set = true;
        break;
      case OPT_RESTORE:
        if (!parse_word(optarg, restore_names, restore_values, &opt->restore_flags)) {
          usage_error("unknown kind of escape: '%s'", optarg);
          return EXIT_USAGE;
        }
        break;
      case OPT_PROGRESS:
        if (!parse_word(optarg, progress_names, progress_values, &word)) {
          usage_error("--progress takes auto, always or never, not '%s'", optarg);
          return EXIT_USAGE;
        }
        opt->progress = (progress_mode)word;
        break;
      case OPT_MODULE_DIR: opt->module_dir = optarg; break;
      case OPT_BUFFER:
        if (!parse_size(optarg, &opt->buffer_size)) {
          usage_error("invalid buffer size: '%s'", optarg);
          return EXIT_USAGE;
        }
        break;
      case OPT_ONE_SHOT: opt->one_shot = true; break;
      case OPT_SKIP_NUL: opt->skip_nul = true; break;
      case OPT_STATS: opt->stats = true; break;
      default:
        fprintf(stderr, "Try '%s --help' for more information.\n", program);
        return EXIT_USAGE;
    }
  }

  int suffix_flags;
  if (icv_parse_target(opt->to, target, target_size, &suffix_flags) != 0) {
    usage_error("invalid target encoding: '%s'", opt->to);
    return EXIT_USAGE;
  }
  if (suffix_flags & GENERIC_DISCARD_ILLEGAL) omit = true;
  if ((suffix_flags & GENERIC_TRANSLITERATE) && !unmappable_set)
    opt->unmappable_flag = GENERIC_TRANSLITERATE;
  if (omit) {
    if (!illegal_set) opt->illegal_flag = GENERIC_DISCARD_ILLEGAL;
    // Discarding would win over transliteration in the module; with both
    // asked for, what cannot be transliterated becomes '?'.
    if (!unmappable_set && opt->unmappable_flag != GENERIC_TRANSLITERATE)
      opt->unmappable_flag = GENERIC_DISCARD_NON_ID;
  }
  if (opt->one_shot && (opt->unmappable_flag != 0 || opt->unmappable_fail ||
                        opt->restore_flags != 0 ||
                        (opt->illegal_flag != 0 && opt->illegal_flag != GENERIC_STR_REPLACE_ILLEGAL))) {
    usage_error("%s", "--one-shot can only fail on or replace illegal input and replaces "
                      "characters without a form by '?'");
    return EXIT_USAGE;
  }
  if (opt->skip_nul && !opt->one_shot) {
    usage_error("%s", "--skip-nul goes with --one-shot");
    return EXIT_USAGE;
  }
  return -1;
}

// Opens the conversion and sets its policies through control requests, as
// a program holding a handle would. A module without control requests gets
// them as its open flags instead.
icv_host *open_conversion(const options &opt, const char *target, int flags) {
  icv_host *h = icv_host_open(opt.module_dir, target, opt.from, 0);
  if (h != NULL && flags != 0 && icv_host_ctl(h, ICVCTL_SET_FLAGS, &flags) != 0) {
    icv_host_close(h);
    h = icv_host_open(opt.module_dir, target, opt.from, flags);
  }
  if (h == NULL) {
    if (errno == ENOENT || errno == EINVAL)
      fprintf(stderr, "%s: conversion from '%s' to '%s' is not supported (no module in %s)\n",
              program, opt.from, target, opt.module_dir);
    else
      fprintf(stderr, "%s: cannot open conversion from '%s' to '%s': %s\n", program, opt.from,
              target, strerror(errno));
  }
  return h;
}

int list_pairs(const char *dir) {
  struct pairs {
    char names[256][128];
    int n = 0;
  } found;
  const int n = icv_host_list(
      dir,
      [](const char *from, const char *to, void *ctx) {
        pairs *p = (pairs *)ctx;
        if (p->n < 256) snprintf(p->names[p->n++], sizeof p->names[0], "%s -> %s", from, to);
      },
      &found);
  if (n < 0) {
    fprintf(stderr, "%s: cannot read %s: %s\n", program, dir, strerror(errno));
    return EXIT_CONVERSION;
  }
  qsort(found.names, (size_t)found.n, sizeof found.names[0],
        [](const void *a, const void *b) { return strcmp((const char *)a, (const char *)b); });
  for (int i = 0; i < found.n; ++i) printf("%s\n", found.names[i]);
  return EXIT_OK;
}

}  // namespace

int main(int argc, char **argv) {
  options opt;
  char target[256];
  const int parsed = parse_options(argc, argv, &opt, target, sizeof target);
  if (parsed >= 0) return parsed;
  if (opt.list) return list_pairs(opt.module_dir);

  // Illegal input is handled here (see the top of the file), so the module
  // converts without an illegal-input policy.
  const int base_flags = opt.unmappable_flag | opt.restore_flags;
  icv_host *h = open_conversion(opt, target, base_flags);
  if (h == NULL) return EXIT_CONVERSION;

  output_file file;
  if (!output_open(&file, opt.output)) {
    icv_host_close(h);
    return EXIT_CONVERSION;
  }
  const size_t out_cap = std::max(opt.buffer_size, kMinOutputBuffer);
  char *inbuf = (char *)malloc(opt.buffer_size + kMaxCarry);
  char *outbuf = (char *)malloc(out_cap);
  if (inbuf == NULL || outbuf == NULL) {
    fprintf(stderr, "%s: out of memory\n", program);
    output_discard(&file);
    return EXIT_CONVERSION;
  }
  counts c;
  sink out = {&file, outbuf, out_cap, 0, &c};
  probe pr;
  int status = EXIT_OK;
  bool io_failed = false;
  bool output_is_input = false;
  struct stat out_st;
  const bool output_exists = opt.output != NULL && stat(opt.output, &out_st) == 0;

  static const char *const stdin_only[] = {"-"};
  const char *const *files = optind < argc ? (const char *const *)argv + optind : stdin_only;
  const int nfiles = optind < argc ? argc - optind : 1;
  for (int i = 0; i < nfiles && status == EXIT_OK; ++i) {
    const bool is_stdin = strcmp(files[i], "-") == 0;
    input in = {is_stdin ? STDIN_FILENO : open(files[i], O_RDONLY),
                is_stdin ? "standard input" : files[i], source_unit_of(opt.from)};
    if (in.fd < 0) {
      fprintf(stderr, "%s: cannot open %s: %s\n", program, files[i], strerror(errno));
      status = EXIT_CONVERSION;
      break;
    }
    progress pg;
    struct stat st;
    const bool have_stat = fstat(in.fd, &st) == 0;
    if (have_stat && output_exists && st.st_dev == out_st.st_dev && st.st_ino == out_st.st_ino)
      output_is_input = true;
    if (opt.progress != PROGRESS_NEVER && have_stat && S_ISREG(st.st_mode)) {
      pg.size = st.st_size;
      pg.on = opt.progress == PROGRESS_ALWAYS ||
              (isatty(STDERR_FILENO) && st.st_size >= kProgressMinSize);
    }
    if (opt.one_shot) {
      status = convert_one_shot(&h->module, opt, in, &out);
    } else {
      status = convert_stream(h, opt, target, base_flags, in, inbuf, &out, &pr, &pg);
      // End the text: what the module holds back is written, also after a
      // failure, so that everything before the failing character is kept.
      if (!flush_handle(h, &out)) status = EXIT_CONVERSION;
    }
    if (!is_stdin) close(in.fd);
  }
  if (!drain(&out)) io_failed = true;
  // What was converted before a conversion error is kept, as iconv(1) does,
  // unless the output file is also an input: then the input is left whole.
  // A failure to write always leaves the old output file in place.
  if (io_failed || (status != EXIT_OK && output_is_input)) {
    output_discard(&file);
    if (!io_failed) fprintf(stderr, "%s: %s left as it was\n", program, opt.output);
    status = EXIT_CONVERSION;
  } else if (!output_commit(&file)) {
    status = EXIT_CONVERSION;
  }

  if (!opt.silent && c.non_identical > 0)
    fprintf(stderr, "%s: %zu character%s without a form in %s %s\n", program, c.non_identical,
            c.non_identical == 1 ? "" : "s", target, describe_unmappable(opt.unmappable_flag));
  if (!opt.silent && c.illegal > 0)
    fprintf(stderr, "%s: %zu illegal input sequence%s %s\n", program, c.illegal,
            c.illegal == 1 ? "" : "s", describe_illegal(opt.illegal_flag));
  if (opt.stats)
    fprintf(stderr,
            "%s: statistics: %zu bytes read, %zu bytes written, %zu characters without a "
            "form in %s %s, %zu illegal input sequences %s\n",
            program, c.bytes_read, c.bytes_written, c.non_identical, target,
            describe_unmappable(opt.unmappable_flag), c.illegal,
            opt.illegal_flag ? describe_illegal(opt.illegal_flag) : "met");
  const bool dropped = (opt.illegal_flag == GENERIC_DISCARD_ILLEGAL && c.illegal > 0) ||
                       (opt.unmappable_flag == GENERIC_DISCARD_NON_ID && c.non_identical > 0);
  if (status == EXIT_OK && dropped) status = EXIT_CONVERSION;

  free(inbuf);
  free(outbuf);
  free(pr.buf);
  icv_host_close(pr.h);
  icv_host_close(h);
  return status;
}
