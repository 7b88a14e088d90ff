/*
 * icvconv: converts files through a conversion module, in the manner of
 * iconv(1). Input streams through fixed-size buffers, so files of any size
 * take constant memory; a character cut at a buffer edge is carried over to
 * the next read.
 *
 * Illegal input is met with the module's flags for it switched off, so that
 * every occurrence is reported with its byte offset; a policy other than
 * failing is then applied to that one character by converting a window
 * just large enough to hold it. That is how the converter counts what it
 * dropped even though the module does not.
 */
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"
#include "host/iconv_host.h"

#ifndef ICONV_MODULE_DIR
#define ICONV_MODULE_DIR "/usr/lib/iconv"
#endif
#ifndef ICVCONV_VERSION
#define ICVCONV_VERSION "unknown"
#endif

namespace {

// EXIT_CONVERSION also covers a module or file that cannot be opened, lack of memory, and a run
// that reached the end but omitted characters.
enum exit_status { EXIT_OK = 0, EXIT_CONVERSION = 1, EXIT_USAGE = 2 };

const size_t kDefaultBufferSize = 64 * 1024;
// The largest output of one character: a hexadecimal escape of the 24 raw
// bytes a character may have is 144 bytes.
const size_t kMinOutputBuffer = 256;
// Room beyond a read for the start of a character carried over from the
// previous one; longer than any character of the encodings served here.
const size_t kMaxCarry = 32;

// The strings point at literals or into argv, which last for the whole run, so nothing here is
// freed. Each of the two policy fields holds a single engine flag, with 0 for the default policy,
// while restore_flags may combine two.
struct options {
  const char *from = "UCS-4LE";
  const char *to = "GB2312";
  const char *output = NULL;
  const char *module_dir = ICONV_MODULE_DIR;
  int illegal_flag = 0;  // 0: fail
  int unmappable_flag = 0;  // 0: replace by the target's '?'
  int restore_flags = 0;
  bool silent = false;
  bool one_shot = false;
  bool skip_nul = false;
  size_t buffer_size = kDefaultBufferSize;
};

struct counts {
  size_t illegal = 0;  // illegal sequences discarded, replaced or escaped
};

// Output gathered between writes: the first len bytes of buf are converted but not yet written.
// One sink serves all the inputs, so the end of one file and the start of the next may share a
// buffer, and the count runs over all of them.
struct output_sink {
  int fd;
  const char *name;
  char *buf;
  size_t cap;
  size_t len;
  size_t non_identical;  // characters without a target form converted so far
};

const char *program = "icvconv";

// fmt must hold exactly one %s, which takes arg. A fixed message is passed as arg, with "%s" as
// fmt.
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
      "  -o, --output=FILE        write to FILE instead of standard output\n"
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
      "      --module-dir=DIR     where to look for FROM%%TO.so modules\n"
      "                           (default %s)\n"
      "      --buffer-size=N      read N bytes at a time (default %zu)\n"
      "  -h, --help               show this help and exit\n"
      "      --version            show the version and exit\n"
      "\n"
      "Escapes split across reads are restored, except where a partial escape\n"
      "at the end of one read is followed by the start of another escape: the\n"
      "held-back text is then written as it stands.\n"
      "\n"
      "Exit status: 0 on success; 1 when the input could not be converted\n"
      "(illegal or truncated input, a read or write error) or when characters\n"
      "were omitted; 2 for a usage error.\n",
      program, o.from, o.to, ICONV_MODULE_DIR, kDefaultBufferSize);
}

// write may take fewer bytes than asked, on a pipe for example, so the loop goes on from where it
// stopped: if 60 of 100 bytes are taken, p moves by 60 and n becomes 40. A call interrupted before
// it wrote anything is repeated. On false, errno is that of the failed write.
bool write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// Prints the write error itself, so callers only pass the failure on. An empty sink makes no write
// call.
bool drain(output_sink *out) {
  if (out->len == 0) return true;
  if (!write_all(out->fd, out->buf, out->len)) {
    fprintf(stderr, "%s: %s: write error: %s\n", program, out->name, strerror(errno));
    return false;
  }
  out->len = 0;
  return true;
}

// One conversion call into the sink. Returns the call's result with errno.
size_t convert_into(icv_host *h, char **in, size_t *left, output_sink *out) {
  // Output is appended to what the sink already holds. The module's count is added after failed
  // calls too, since a call that stops with an error may have converted characters first. errno is
  // saved before the count is asked for, because callers choose their next step by it.
  char *o = out->buf + out->len;
  size_t room = out->cap - out->len;
  const size_t r = icv_host_iconv(h, in, left, &o, &room);
  const int e = errno;
  out->len = (size_t)(o - out->buf);
  out->non_identical += icv_host_last_count(h);
  errno = e;
  return r;
}

enum step { STEP_OK, STEP_FAILED };

// Makes room after E2BIG; fails when even an empty buffer was too small.
step make_room(output_sink *out) {
  // An empty sink has already offered its whole capacity, so draining would gain nothing and the
  // caller would retry for ever. Otherwise the drain gives the next call the full buffer.
  if (out->len == 0) {
    fprintf(stderr, "%s: %s: output buffer too small for one character\n", program,
            out->name);
    return STEP_FAILED;
  }
  return drain(out) ? STEP_OK : STEP_FAILED;
}

// Applies the illegal-input policy to the one illegal sequence at *in: the
// smallest window the module will consume is converted with the policy's
// flag on.
step apply_illegal_policy(icv_host *h, int base_flags, int policy_flag, char **in,
                          size_t *left, output_sink *out) {
  // The policy is on only inside this function: the flags go to the union here and back to
  // base_flags at the end, on success and failure alike. The next illegal sequence therefore stops
  // the module again and can be counted.
  int flags = base_flags | policy_flag;
  icv_host_ctl(h, ICVCTL_SET_FLAGS, &flags);
  step result = STEP_FAILED;
  // If the module needs 2 bytes to deal with the sequence, a window of 1 consumes nothing and
  // grows to 2; then *in moves by 2 and *left falls by 2. Starting with a larger window could take
  // in a second illegal sequence, which would go uncounted. When even a window of *left bytes
  // consumes nothing, the result stays STEP_FAILED.
  for (size_t window = 1; window <= *left;) {
    char *p = *in;
    size_t w = window;
    const size_t r = convert_into(h, &p, &w, out);
    // The movement of the pointer decides, not r: once input was consumed the sequence is dealt
    // with, even if the call returned an error.
    if (p != *in) {
      *left -= (size_t)(p - *in);
      *in = p;
      result = STEP_OK;
      break;
    }
    if (r == (size_t)-1 && errno == E2BIG) {
      // Here the output was short, not the window, so the same window is tried again after the
      // drain; growing it could take in the character that follows.
      if (make_room(out) != STEP_OK) break;
      continue;
    }
    ++window;
  }
  flags = base_flags;
  icv_host_ctl(h, ICVCTL_SET_FLAGS, &flags);
  return result;
}

// A call without input asks the module to write what it holds back and return to its initial
// state. E2BIG drains the sink and repeats the request; any other error, or a failed drain, ends
// it.
step flush_handle(icv_host *h, output_sink *out) {
  for (;;) {
    char *o = out->buf + out->len;
    size_t room = out->cap - out->len;
    const size_t r = icv_host_iconv(h, NULL, NULL, &o, &room);
    out->len = (size_t)(o - out->buf);
    if (r != (size_t)-1) return STEP_OK;
    if (errno != E2BIG || make_room(out) != STEP_OK) return STEP_FAILED;
  }
}

// Converts one input stream. EXIT_OK or EXIT_CONVERSION; what was
// converted before a failure is in the sink.
int convert_stream(icv_host *h, const options &opt, int base_flags, int fd,
                   const char *name, char *inbuf, output_sink *out, counts *c) {
  size_t avail = 0;       // bytes in inbuf
  size_t offset = 0;      // file offset of inbuf[0]
  bool eof = false;
  while (!eof || avail > 0) {
    if (!eof) {
      // Fewer than kMaxCarry bytes are carried over at this point and inbuf has buffer_size +
      // kMaxCarry bytes, so a full read placed behind them fits.
      const ssize_t n = read(fd, inbuf + avail, opt.buffer_size);
      if (n < 0) {
        if (errno == EINTR) continue;
        fprintf(stderr, "%s: %s: read error: %s\n", program, name, strerror(errno));
        return EXIT_CONVERSION;
      }
      // The body still runs for the carried bytes after the end of the file. With nothing more to
      // come, an incomplete character is then an error instead of a reason to read on.
      if (n == 0) eof = true;
      avail += (size_t)n;
    }
    char *p = inbuf;
    size_t left = avail;
    while (left > 0) {
      if (convert_into(h, &p, &left, out) != (size_t)-1) continue;
      // p stands at the first byte not yet converted, so this is the file offset of the character
      // that stopped the call. It is computed before the illegal-input policy moves p.
      const size_t at = offset + (size_t)(p - inbuf);
      if (errno == E2BIG) {
        // After the drain the inner loop calls the module again with p and left where the last
        // call put them, so no input is converted twice.
        if (make_room(out) != STEP_OK) return EXIT_CONVERSION;
      } else if (errno == EINVAL) {
        if (!eof) break;  // the rest of the character is in the next read
        fprintf(stderr, "%s: %s: incomplete character at end of input at byte offset %zu\n",
                program, name, at);
        return EXIT_CONVERSION;
      } else if (errno == EILSEQ && opt.illegal_flag != 0) {
        // Only this one sequence is converted under the policy; ordinary conversion then resumes
        // behind it, and the next illegal sequence stops the loop afresh.
        if (apply_illegal_policy(h, base_flags, opt.illegal_flag, &p, &left, out) != STEP_OK) {
          fprintf(stderr, "%s: %s: cannot convert at byte offset %zu\n", program, name, at);
          return EXIT_CONVERSION;
        }
        c->illegal++;
      } else if (errno == EILSEQ) {
        fprintf(stderr, "%s: %s: illegal input sequence at byte offset %zu\n", program,
                name, at);
        return EXIT_CONVERSION;
      } else {
        fprintf(stderr, "%s: %s: conversion failed at byte offset %zu: %s\n", program, name,
                at, strerror(errno));
        return EXIT_CONVERSION;
      }
    }
    // Carry an incomplete character over to the next read.
    if (left >= kMaxCarry) {
      fprintf(stderr, "%s: %s: character too long at byte offset %zu\n", program, name,
              offset + (size_t)(p - inbuf));
      return EXIT_CONVERSION;
    }
    // Say 65536 bytes were read from the start of the file and the last one begins a two-byte
    // character: offset becomes 65535, that byte moves to inbuf[0] and avail is 1, so the next
    // read starts at inbuf[1]. memmove is used because the old and new places may overlap.
    offset += (size_t)(p - inbuf);
    memmove(inbuf, p, left);
    avail = left;
    if (eof && avail > 0) {
      fprintf(stderr, "%s: %s: incomplete character at end of input at byte offset %zu\n",
              program, name, offset);
      return EXIT_CONVERSION;
    }
  }
  return EXIT_OK;
}

bool parse_size(const char *s, size_t *out) {
  char *end;
  errno = 0;
  const unsigned long long v = strtoull(s, &end, 10);
  // Refuses text without digits, trailing characters as in "64k", and anything above 1 GiB, which
  // also keeps the later addition of kMaxCarry from overflowing. Zero is refused because a read of
  // 0 bytes returns 0 and would pass for the end of the file.
  if (errno != 0 || end == s || *end != '\0' || v == 0 || v > (1ull << 30)) return false;
  *out = (size_t)v;
  return true;
}

// names ends with NULL and values runs parallel to it, so an entry added to one list needs its
// partner at the same place in the other. The match is exact, including case, and *out keeps its
// old value when nothing matches.
bool parse_policy(const char *arg, const char *const names[], const int values[], int *out) {
  for (int i = 0; names[i] != NULL; ++i)
    if (strcmp(arg, names[i]) == 0) {
      *out = values[i];
      return true;
    }
  return false;
}

// Wording for the closing summary. A flag of 0, the default policy, takes the last branch.
const char *describe_unmappable(int flag) {
  switch (flag) {
    case GENERIC_DISCARD_NON_ID: return "omitted";
    case GENERIC_HEX_NON_ID: return "written as escapes";
    case GENERIC_TRANSLITERATE: return "transliterated or replaced by '?'";
    default: return "replaced by '?'";
  }
}

// The last branch serves GENERIC_STR_REPLACE_ILLEGAL. A flag of 0 never needs a wording, because
// under it the run stops at the first illegal sequence and the count stays 0.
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
  // Options without a short letter are numbered from 256, above the value of a character, so they
  // cannot collide with the letters in the switch below.
  enum {
    OPT_ILLEGAL = 256, OPT_UNMAPPABLE, OPT_RESTORE, OPT_MODULE_DIR, OPT_BUFFER, OPT_VERSION,
    OPT_ONE_SHOT, OPT_SKIP_NUL
  };
  static const struct option long_options[] = {
      {"from-code", required_argument, NULL, 'f'},
      {"to-code", required_argument, NULL, 't'},
      {"output", required_argument, NULL, 'o'},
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
      {NULL, 0, NULL, 0},
  };
  static const char *const illegal_names[] = {"fail", "discard", "replace", "escape", NULL};
  static const int illegal_values[] = {0, GENERIC_DISCARD_ILLEGAL, GENERIC_STR_REPLACE_ILLEGAL,
                                       GENERIC_HEX_ILLEGAL};
  static const char *const unmappable_names[] = {"replace", "discard", "escape", "transliterate",
                                                 NULL};
  static const int unmappable_values[] = {0, GENERIC_DISCARD_NON_ID, GENERIC_HEX_NON_ID,
                                          GENERIC_TRANSLITERATE};
  static const char *const restore_names[] = {"non-id", "illegal", "all", NULL};
  static const int restore_values[] = {GENERIC_RESTORE_NON_ID, GENERIC_RESTORE_ILLEGAL,
                                       GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL};
  // The flag values alone cannot show whether a policy was asked for: --illegal=fail and no option
  // at all both leave 0. These two tell them apart when -c and the suffixes are applied.
  bool illegal_set = false, unmappable_set = false;
  int ch;
  while ((ch = getopt_long(argc, argv, "f:t:o:csh", long_options, NULL)) != -1) {
    switch (ch) {
      case 'f': opt->from = optarg; break;
      case 't': opt->to = optarg; break;
      case 'o': opt->output = optarg; break;
      case 'c': omit = true; break;
      case 's': opt->silent = true; break;
      case 'h': print_help(*opt); return EXIT_OK;
      case OPT_VERSION: printf("%s %s\n", program, ICVCONV_VERSION); return EXIT_OK;
      case OPT_ILLEGAL:
        if (!parse_policy(optarg, illegal_names, illegal_values, &opt->illegal_flag)) {
          usage_error("unknown policy for illegal input: '%s'", optarg);
          return EXIT_USAGE;
        }
        illegal_set = true;
        break;
      case OPT_UNMAPPABLE:
        if (!parse_policy(optarg, unmappable_names, unmappable_values, &opt->unmappable_flag)) {
          usage_error("unknown policy for unmappable characters: '%s'", optarg);
          return EXIT_USAGE;
        }
        unmappable_set = true;
        break;
      case OPT_RESTORE:
        // Each --restore replaces the one before it, so restoring both kinds takes "all", not two
        // options.
        if (!parse_policy(optarg, restore_names, restore_values, &opt->restore_flags)) {
          usage_error("unknown kind of escape: '%s'", optarg);
          return EXIT_USAGE;
        }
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
      default:
        fprintf(stderr, "Try '%s --help' for more information.\n", program);
        return EXIT_USAGE;
    }
  }

  // The suffixes are applied after the whole command line has been read, so it does not matter
  // whether -t comes before or after the policy options.
  int suffix_flags;
  if (icv_parse_target(opt->to, target, target_size, &suffix_flags) != 0) {
    usage_error("invalid target encoding: '%s'", opt->to);
    return EXIT_USAGE;
  }
  // "//IGNORE" sets both discard flags together, so testing one of them is enough.
  if (suffix_flags & GENERIC_DISCARD_ILLEGAL) omit = true;
  if ((suffix_flags & GENERIC_TRANSLITERATE) && !unmappable_set)
    opt->unmappable_flag = GENERIC_TRANSLITERATE;
  // A policy given outright wins over -c: with -c --illegal=escape, illegal input is still written
  // as escapes while characters without a form are omitted.
  if (omit) {
    if (!illegal_set) opt->illegal_flag = GENERIC_DISCARD_ILLEGAL;
    // Discarding would win over transliteration in the module; with both
    // asked for, what cannot be transliterated becomes '?'.
    if (!unmappable_set && opt->unmappable_flag != GENERIC_TRANSLITERATE)
      opt->unmappable_flag = GENERIC_DISCARD_NON_ID;
  }
  // Checked once -c and the suffixes have been turned into policies, so --one-shot -c is refused
  // as well. The replace policy passes for both kinds of input, being 0 for unmappable characters.
  if (opt->one_shot && (opt->unmappable_flag != 0 || opt->restore_flags != 0 ||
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
  // target is the bare name, its suffixes already being part of flags, so this first open passes
  // no flags at all and the control request supplies them.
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

// Reads a whole input for the one-shot call, growing the buffer as needed.
bool read_whole(int fd, const char *name, char **data, size_t *size) {
  // On success the caller owns *data and must free it; on failure both results are left untouched.
  size_t cap = 64 * 1024, len = 0;
  char *buf = (char *)malloc(cap);
  if (buf == NULL) return false;
  for (;;) {
    // Growing a full buffer first keeps the size of the next read above zero. A read of 0 bytes
    // returns 0, which would end the loop as if the input were over.
    if (len == cap) {
      char *bigger = (char *)realloc(buf, cap * 2);
      // A failed realloc leaves the old block allocated, so it still has to be freed.
      if (bigger == NULL) {
        free(buf);
        fprintf(stderr, "%s: %s: out of memory\n", program, name);
        return false;
      }
      buf = bigger;
      cap *= 2;
    }
    const ssize_t n = read(fd, buf + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fprintf(stderr, "%s: %s: read error: %s\n", program, name, strerror(errno));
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
int convert_one_shot(const icv_module *m, const options &opt, int fd, const char *name,
                     output_sink *out) {
  if (m->iconvstr == NULL) {
    fprintf(stderr, "%s: the module has no one-shot conversion\n", program);
    return EXIT_CONVERSION;
  }
  char *in;
  size_t in_size;
  if (!read_whole(fd, name, &in, &in_size)) return EXIT_CONVERSION;
  // In this mode parse_options lets only 0 or GENERIC_STR_REPLACE_ILLEGAL through as illegal_flag,
  // so it can go into the call as it is.
  const int flags = (opt.skip_nul ? GENERIC_STR_SKIP_NUL : 0) | opt.illegal_flag;
  int status = EXIT_CONVERSION;
  // Ten bytes of input get 2 * 10 + 64 = 84 bytes at first and 168 on the second try. The 64 keeps
  // the size above zero for empty input, so that doubling can enlarge it.
  for (size_t cap = 2 * in_size + 64;; cap *= 2) {
    char *buf = (char *)malloc(cap);
    if (buf == NULL) {
      fprintf(stderr, "%s: %s: out of memory\n", program, name);
      break;
    }
    // The call changes both lengths to what is left, so each attempt starts from fresh copies.
    // Afterwards cap - ol is the size of the output and in_size - il the offset at which the input
    // stopped.
    size_t il = in_size, ol = cap;
    const size_t r = m->iconvstr(in, &il, buf, &ol, flags);
    const int e = errno;
    if (r == (size_t)-1 && e == E2BIG) {
      free(buf);
      continue;
    }
    // Written even if the call failed, so that the text before the offending character is kept.
    // Going straight to the descriptor keeps the output in order because nothing enters the sink's
    // buffer in one-shot mode.
    const bool written = write_all(out->fd, buf, cap - ol);
    free(buf);
    if (!written) {
      fprintf(stderr, "%s: %s: write error: %s\n", program, out->name, strerror(errno));
      break;
    }
    if (r != (size_t)-1) {
      out->non_identical += r;
      status = EXIT_OK;
    } else if (e == EILSEQ) {
      fprintf(stderr, "%s: %s: illegal input sequence at byte offset %zu\n", program, name,
              in_size - il);
    } else if (e == EINVAL) {
      fprintf(stderr, "%s: %s: incomplete character at end of input at byte offset %zu\n",
              program, name, in_size - il);
    } else {
      fprintf(stderr, "%s: %s: conversion failed: %s\n", program, name, strerror(e));
    }
    break;
  }
  free(in);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  options opt;
  char target[256];
  const int parsed = parse_options(argc, argv, &opt, target, sizeof target);
  // Help, version and usage errors end here, before a module is loaded or a file is touched.
  if (parsed >= 0) return parsed;

  // Illegal input is handled here (see the top of the file), so the module
  // converts without an illegal-input policy.
  const int base_flags = opt.unmappable_flag | opt.restore_flags;
  // The conversion is opened before the output file, because opening that file empties it: an
  // unsupported pair of encodings leaves an existing file as it was.
  icv_host *h = open_conversion(opt, target, base_flags);
  if (h == NULL) return EXIT_CONVERSION;

  int out_fd = STDOUT_FILENO;
  const char *out_name = "standard output";
  if (opt.output != NULL) {
    out_fd = open(opt.output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out_fd < 0) {
      fprintf(stderr, "%s: cannot open %s: %s\n", program, opt.output, strerror(errno));
      icv_host_close(h);
      return EXIT_CONVERSION;
    }
    out_name = opt.output;
  }

  // Even with --buffer-size=1 the output gets 256 bytes; with less, one long escape might not fit
  // an empty buffer and make_room would give up.
  const size_t out_cap = opt.buffer_size > kMinOutputBuffer ? opt.buffer_size : kMinOutputBuffer;
  char *inbuf = (char *)malloc(opt.buffer_size + kMaxCarry);
  char *outbuf = (char *)malloc(out_cap);
  if (inbuf == NULL || outbuf == NULL) {
    fprintf(stderr, "%s: out of memory\n", program);
    return EXIT_CONVERSION;
  }
  output_sink out = {out_fd, out_name, outbuf, out_cap, 0, 0};
  counts c;
  int status = EXIT_OK;

  static const char *const stdin_only[] = {"-"};
  // optind is the index of the first argument that is not an option; when there is none, the list
  // is the single entry "-".
  const char *const *files = optind < argc ? (const char *const *)argv + optind : stdin_only;
  const int nfiles = optind < argc ? argc - optind : 1;
  // The first input that fails ends the run, and the files after it are not opened. All inputs
  // share one handle, one sink and one set of counts.
  for (int i = 0; i < nfiles && status == EXIT_OK; ++i) {
    const bool is_stdin = strcmp(files[i], "-") == 0;
    const char *name = is_stdin ? "standard input" : files[i];
    const int fd = is_stdin ? STDIN_FILENO : open(files[i], O_RDONLY);
    if (fd < 0) {
      fprintf(stderr, "%s: cannot open %s: %s\n", program, files[i], strerror(errno));
      status = EXIT_CONVERSION;
      break;
    }
    if (opt.one_shot) {
      status = convert_one_shot(&h->module, opt, fd, name, &out);
    } else {
      // Flushing after each input also keeps text held back at the end of one file from being
      // joined to the start of the next.
      status = convert_stream(h, opt, base_flags, fd, name, inbuf, &out, &c);
      // End the text: what the module holds back is written, also after a
      // failure, so that everything before the failing character is kept.
      if (flush_handle(h, &out) != STEP_OK) status = EXIT_CONVERSION;
    }
    if (!is_stdin) close(fd);
  }
  // Done after a failure too, since the sink may still hold text converted before it.
  if (!drain(&out)) status = EXIT_CONVERSION;
  // Some file systems report a failed write only at close, so its result counts towards the exit
  // status. Standard output is not closed here.
  if (opt.output != NULL && close(out_fd) != 0) {
    fprintf(stderr, "%s: %s: %s\n", program, opt.output, strerror(errno));
    status = EXIT_CONVERSION;
  }

  // --silent hides only these two summaries; error messages are printed regardless.
  if (!opt.silent) {
    if (out.non_identical > 0)
      fprintf(stderr, "%s: %zu character%s without a form in %s %s\n", program,
              out.non_identical, out.non_identical == 1 ? "" : "s", target,
              describe_unmappable(opt.unmappable_flag));
    if (c.illegal > 0)
      fprintf(stderr, "%s: %zu illegal input sequence%s %s\n", program, c.illegal,
              c.illegal == 1 ? "" : "s", describe_illegal(opt.illegal_flag));
  }
  // Only omission turns a completed run into exit status 1. Characters that were replaced, escaped
  // or transliterated still left something in the output, so the status stays 0.
  const bool dropped = (opt.illegal_flag == GENERIC_DISCARD_ILLEGAL && c.illegal > 0) ||
                       (opt.unmappable_flag == GENERIC_DISCARD_NON_ID && out.non_identical > 0);
  if (status == EXIT_OK && dropped) status = EXIT_CONVERSION;

  free(inbuf);
  free(outbuf);
  icv_host_close(h);
  return status;
}
