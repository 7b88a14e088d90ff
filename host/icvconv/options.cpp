/*
 * Turns the command line into an options struct and settles which encodings and module directory a
 * run uses. parse_options first records what getopt_long hands it, then resolves the target's
 * suffix, -c and the two policies against each other, so that the result does not hang on the
 * order of the options. choose_source needs the target and module directory that parse_options
 * left, so it has to run after it, and only when no -f was given. list_pairs works from a
 * directory alone. Several fields of the struct are pointers into argv, static tables or the
 * struct itself, so these must outlive it.
 */
#include "host/icvconv/options.h"

#include <errno.h>
#include <getopt.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include "host/iconv_host.h"
#include "host/icvconv/diagnostics.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/generic_iconv.h"

#ifndef ICVCONV_VERSION
// A build that passes no version still compiles, and --version then prints this word.
#define ICVCONV_VERSION "unknown"
#endif

namespace {

// Modules live at a fixed path from the converter's own directory (the
// build's ../lib/iconv, or the configured libdir's iconv/ when installed),
// so the converter finds its own without a setting.
const char *default_module_dir(char *dir, size_t size) {
  // readlink writes no terminating NUL, so one byte is held back for the one added below.
  const ssize_t n = readlink("/proc/self/exe", dir, size - 1);
  // Without a readable /proc there is no path to start from. The fallback is a literal, so the
  // result does not always point into dir.
  if (n <= 0) return "/usr/lib/iconv";
  dir[n] = '\0';
  char *slash = strrchr(dir, '/');
  if (slash == NULL) return "/usr/lib/iconv";
  // The module path is written over the program's own name, from its last slash on. With a buffer
  // of 4096 bytes and /usr/bin/icvconv the slash is at 8, which leaves 4088 bytes.
  const size_t room = size - (size_t)(slash - dir);
  // snprintf returns the length it wanted without the NUL, so a result equal to room already means
  // the path was cut. A cut path would name some other directory, hence the fallback.
  if ((size_t)snprintf(slash, room, "/%s", ICVCONV_MODULE_DIR_FROM_BINDIR) >= room)
    return "/usr/lib/iconv";
  return dir;
}

// fmt is used as a format and must hold exactly one %s. Callers with a fixed message pass "%s" as
// the format and the message as arg, so that nothing in the message is read as a conversion.
void usage_error(const char *fmt, const char *arg) {
  fprintf(stderr, "%s: ", program);
  fprintf(stderr, fmt, arg);
  fprintf(stderr, "\n%s: Try '%s --help' for more information.\n", program, program);
}

// The arguments at the end follow the conversions in the text by position: the program, the
// target, the module directory, then the largest and the default buffer size. A line added with a
// conversion needs its argument at the same place in that list, and a literal percent sign has to
// be doubled, as in FROM%%TO.
void print_help(const options &o) {
  printf(
      "Usage: %s [OPTION...] [FILE...]\n"
      "Convert text from one encoding to another through a conversion module.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "\n"
      "  -f, --from-code=NAME     encoding of the input (default: the locale's\n"
      "                           character set, UTF-8 for an ASCII locale such as\n"
      "                           C; without a module from it to the target, -f\n"
      "                           is needed)\n"
      "  -t, --to-code=NAME       encoding of the output (default %s); the suffix\n"
      "                           //IGNORE acts as -c, //TRANSLIT as\n"
      "                           --unmappable=transliterate\n"
      "  -l, --list               list the conversions the module directory holds\n"
      "                           and the aliases of their encodings\n"
      "  -o, --output=FILE        write to FILE instead of standard output (- is\n"
      "                           standard output); a regular FILE is replaced only\n"
      "                           when the conversion succeeds, and may be the\n"
      "                           input; devices and FIFOs are written directly\n"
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
      "      --raw-escapes        escapes as the classic interface has them: text\n"
      "                           that reads as an escape is written as it stands,\n"
      "                           and restoration writes whatever bytes escapes name\n"
      "                           (by default look-alikes are escaped themselves, and\n"
      "                           a run of NI--XX is restored only where its bytes are\n"
      "                           whole characters of the target encoding)\n"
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
      "                           a terminal), always (also for pipes, in bytes)\n"
      "                           or never\n"
      "      --module-dir=DIR     where to look for FROM%%TO.so modules (default\n"
      "                           " ICVCONV_MODULE_DIR_FROM_BINDIR
      " beside this program: %s)\n"
      "      --buffer-size=N      read N bytes at a time, 1 to %zu (default %zu)\n"
      "  -h, --help               show this help and exit\n"
      "      --version            show the version and exit\n"
      "\n"
      "Errors name the file, the line, the byte offset and the character.\n"
      "The output does not depend on how the input arrives: escapes split\n"
      "across reads are restored as if the text had come at once.\n"
      "\n"
      "Exit status: 0 on success; 1 when the input could not be converted\n"
      "(illegal, unmappable with --unmappable=fail, or truncated input; a read\n"
      "or write error; an unknown conversion) or when characters were omitted;\n"
      "2 for a usage error.\n",
      program, o.to, o.module_dir, kMaxBufferSize, kDefaultBufferSize);
}

// Accepts a decimal number from 1 to kMaxBufferSize with nothing after it, and leaves *out alone
// otherwise. "65536" passes; "64k" fails because end stops at the k, and "" because end never
// leaves s. errno is cleared first since strtoull sets it on overflow but does not reset it on
// success. The minus sign is tested by itself because strtoull accepts one and wraps the value
// round to a large unsigned number.
bool parse_size(const char *s, size_t *out) {
  char *end;
  errno = 0;
  const unsigned long long v = strtoull(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || *s == '-' || v == 0 || v > kMaxBufferSize)
    return false;
  *out = (size_t)v;
  return true;
}

// names and values run in parallel, and a NULL ends names, so a word added to one needs its value
// at the same index in the other. The match is exact: "disc" is not taken for "discard", although
// getopt_long does accept shortened option names. *out is written only on a match.
bool parse_word(const char *arg, const char *const names[], const int values[], int *out) {
  for (int i = 0; names[i] != NULL; ++i)
    if (strcmp(arg, names[i]) == 0) {
      *out = values[i];
      return true;
    }
  return false;
}

// A module that is there but does not load counts as there: opening the
// conversion then reports what is wrong with it.
bool module_exists(const char *dir, const char *from, const char *to) {
  icv_module m;
  if (icv_module_load(&m, dir, from, to) != 0) return errno == ELIBBAD || errno == ENOEXEC;
  // Loading is the test itself, so the probe gives the module back at once.
  icv_module_unload(&m);
  return true;
}

// The names C libraries give the character set of an ASCII locale (C,
// POSIX, an empty environment).
bool is_ascii_codeset(const char *codeset) {
  static const char *const names[] = {
      "ANSI_X3.4-1968", "ANSI_X3.4-1986",   "ASCII", "US-ASCII", "US_ASCII", "US",       "646",
      "ISO646-US",      "ISO_646.IRV:1991", "CP367", "IBM367",   "CSASCII",  "ISO-IR-6",
  };
  // Compared without regard to case, so the table needs one spelling of each name.
  for (const char *name : names)
    if (strcasecmp(codeset, name) == 0) return true;
  return false;
}

}  // namespace

// An unknown name comes back as the very pointer passed in, so the result may live no longer than
// the argument. choose_source compares the two pointers to learn whether the name is the family's
// or still the locale's.
const char *canonical_encoding(const char *name) {
  const encoding_desc *enc = iconv_family_find_encoding(name);
  return enc != NULL ? enc->name : name;
}

// Returns buf so that a call can stand directly among a message's arguments. An -f name is shown
// in quotes in its canonical form, since parse_options has already replaced an alias; a text
// longer than size is cut.
const char *describe_source(const options &opt, char *buf, size_t size) {
  if (!opt.from_defaulted)
    snprintf(buf, size, "'%s'", opt.from);
  else if (opt.from_ascii_locale)
    snprintf(buf, size, "%s (for the ASCII locale)", opt.from);
  else
    snprintf(buf, size, "%s (the locale's character set)", opt.from);
  return buf;
}

bool choose_source(options *opt) {
  // A C program starts in the "C" locale whatever the environment says; without this call
  // nl_langinfo would report that locale's character set. If the environment names a locale that
  // is not installed, the call fails and the locale stays as it was.
  setlocale(LC_CTYPE, "");
  const char *codeset = nl_langinfo(CODESET);
  if (codeset == NULL || *codeset == '\0') {
    message("the locale names no character set; name the source with -f");
    return false;
  }
  // ASCII text is UTF-8 as it stands, and the C locale of cron jobs and
  // containers says nothing of the rest: read as UTF-8, what is not is
  // refused rather than turned into other characters.
  const bool ascii = is_ascii_codeset(codeset);
  // The table of the family is asked only for a locale that is not ASCII. For an ASCII one the
  // name is UTF-8's own and never the locale's pointer, so it needs no copy below.
  const char *name = ascii ? utf8_desc.name : canonical_encoding(codeset);
  // A name too long to keep is no module's.
  const bool kept = name != codeset || strlen(codeset) < sizeof opt->locale_source;
  // kept is false only for a name unknown to the family with 64 characters or more, as
  // locale_source holds 63 and the NUL. The module directory is then not searched at all.
  if (!kept || !module_exists(opt->module_dir, name, opt->target)) {
    if (ascii)
      message(
          "the locale's character set %s (read as %s) has no module to %s; name the source "
          "with -f",
          codeset, name, opt->target);
    else
      message("the locale's character set %s has no module to %s; name the source with -f", codeset,
              opt->target);
    return false;
  }
  // The locale's own buffer may be overwritten by the next locale call.
  if (name == codeset) {
    snprintf(opt->locale_source, sizeof opt->locale_source, "%s", codeset);
    name = opt->locale_source;
  }
  // Reached only once a module is known to be there; on a false return none of these three fields
  // has been changed. from may now point into opt->locale_source, so a copy of the struct would
  // still refer to the buffer of the first one.
  opt->from = name;
  opt->from_defaulted = true;
  opt->from_ascii_locale = ascii;
  return true;
}

int parse_options(int argc, char **argv, options *opt) {
  // Static because opt->module_dir may point into it long after this function has returned.
  static char module_dir[4096];
  bool omit = false;
  opt->module_dir = default_module_dir(module_dir, sizeof module_dir);
  // Options without a short letter start at 256, above every character value, so they cannot be
  // mistaken for a letter in the switch.
  enum {
    OPT_ILLEGAL = 256,
    OPT_UNMAPPABLE,
    OPT_RESTORE,
    OPT_MODULE_DIR,
    OPT_BUFFER,
    OPT_VERSION,
    OPT_ONE_SHOT,
    OPT_SKIP_NUL,
    OPT_STATS,
    OPT_PROGRESS,
    OPT_RAW_ESCAPES
  };
  // With a NULL flag field getopt_long returns the last field, so a long option with a letter
  // there lands in the same case as its short form. The all-zero entry ends the table.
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
      {"raw-escapes", no_argument, NULL, OPT_RAW_ESCAPES},
      {NULL, 0, NULL, 0},
  };
  static const char *const illegal_names[] = {"fail", "discard", "replace", "escape", NULL};
  static const int illegal_values[] = {0, GENERIC_DISCARD_ILLEGAL, GENERIC_STR_REPLACE_ILLEGAL,
                                       GENERIC_HEX_ILLEGAL};
  // -1 stands for failing, a flag of the engine beyond the classic ones.
  static const char *const unmappable_names[] = {"replace", "fail",          "discard",
                                                 "escape",  "transliterate", NULL};
  static const int unmappable_values[] = {0, -1, GENERIC_DISCARD_NON_ID, GENERIC_HEX_NON_ID,
                                          GENERIC_TRANSLITERATE};
  static const char *const restore_names[] = {"non-id", "illegal", "all", NULL};
  static const int restore_values[] = {GENERIC_RESTORE_NON_ID, GENERIC_RESTORE_ILLEGAL,
                                       GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL};
  static const char *const progress_names[] = {"auto", "always", "never", NULL};
  static const int progress_values[] = {PROGRESS_AUTO, PROGRESS_ALWAYS, PROGRESS_NEVER};
  bool illegal_set = false, unmappable_set = false;
  int ch, word;
  // getopt's own messages, in its words, with the program's name.
  opterr = 1;
  char *const invoked_as = argv[0];
  argv[0] = (char *)program;
  // GNU getopt by default moves the file names behind the options, so options may follow files,
  // and optind is left at the first file when the loop ends.
  while ((ch = getopt_long(argc, argv, "f:t:o:lcsh", long_options, NULL)) != -1) {
    switch (ch) {
      case 'f':
        opt->from = optarg;
        break;
      case 't':
        opt->to = optarg;
        break;
      case 'o':
        if (*optarg == '\0') {
          usage_error("%s", "-o needs a file name ('-' for standard output)");
          return EXIT_USAGE;
        }
        opt->output = optarg;
        break;
      case 'l':
        opt->list = true;
        break;
      case 'c':
        // Only noted here: what -c changes depends on policies that may still follow on the
        // command line.
        omit = true;
        break;
      case 's':
        opt->silent = true;
        break;
      case 'h':
        print_help(*opt);
        return EXIT_OK;
      case OPT_VERSION:
        printf("%s %s\n", program, ICVCONV_VERSION);
        return EXIT_OK;
      case OPT_ILLEGAL:
        if (!parse_word(optarg, illegal_names, illegal_values, &opt->illegal_flag)) {
          usage_error(
              "unknown policy for illegal input: '%s' (fail, discard, replace or "
              "escape)",
              optarg);
          return EXIT_USAGE;
        }
        // An explicit "fail" stores the same 0 as no option at all, so this flag is what tells
        // them apart: with -c --illegal=fail, illegal input still stops the conversion.
        illegal_set = true;
        break;
      case OPT_UNMAPPABLE:
        if (!parse_word(optarg, unmappable_names, unmappable_values, &word)) {
          usage_error(
              "unknown policy for unmappable characters: '%s' (replace, fail, "
              "discard, escape or transliterate)",
              optarg);
          return EXIT_USAGE;
        }
        // The word is split over two fields, and both are written each time so that a later policy
        // fully replaces an earlier one. "fail" gives true and 0; a "replace" after it gives false
        // and 0.
        opt->unmappable_fail = word == -1;
        opt->unmappable_flag = word == -1 ? 0 : word;
        unmappable_set = true;
        break;
      case OPT_RESTORE:
        // The value is assigned, not added, so of two --restore options the last one counts; "all"
        // is the way to ask for both kinds.
        if (!parse_word(optarg, restore_names, restore_values, &opt->restore_flags)) {
          usage_error("unknown kind of escape: '%s' (non-id, illegal or all)", optarg);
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
      case OPT_MODULE_DIR:
        opt->module_dir = optarg;
        break;
      case OPT_BUFFER:
        // Kept apart from the size because an explicit 65536 equals the default and could not be
        // told from it.
        opt->buffer_size_given = true;
        if (!parse_size(optarg, &opt->buffer_size)) {
          // Printed here rather than by usage_error, which takes a single string, while this
          // message also needs the limit as a size_t.
          fprintf(stderr, "%s: invalid buffer size: '%s' (1 to %zu bytes)\n", program, optarg,
                  kMaxBufferSize);
          fprintf(stderr, "%s: Try '%s --help' for more information.\n", program, program);
          return EXIT_USAGE;
        }
        break;
      case OPT_ONE_SHOT:
        opt->one_shot = true;
        break;
      case OPT_SKIP_NUL:
        opt->skip_nul = true;
        break;
      case OPT_STATS:
        opt->stats = true;
        break;
      case OPT_RAW_ESCAPES:
        opt->raw_escapes = true;
        break;
      // getopt_long returns '?' for an unknown option or a missing argument after printing its own
      // message, so only the hint is left to add.
      default:
        argv[0] = invoked_as;
        fprintf(stderr, "%s: Try '%s --help' for more information.\n", program, program);
        return EXIT_USAGE;
    }
  }
  argv[0] = invoked_as;

  int suffix_flags;
  char bare[256];
  // A target that is empty once its suffix is off is refused as well, since it names no encoding.
  if (icv_parse_target(opt->to, bare, sizeof bare, &suffix_flags) != 0 || bare[0] == '\0') {
    usage_error("invalid target encoding: '%s'", opt->to);
    return EXIT_USAGE;
  }
  // Copied because canonical_encoding may return bare itself, which ends with this function. Both
  // buffers hold 256 bytes, so a name that fitted bare fits here. opt->to keeps the name as it was
  // typed, suffix included.
  snprintf(opt->target, sizeof opt->target, "%s", canonical_encoding(bare));
  // Without -f the source stays NULL, to be filled in by choose_source.
  if (opt->from != NULL) {
    if (*opt->from == '\0') {
      usage_error("%s", "-f needs an encoding name");
      return EXIT_USAGE;
    }
    opt->from = canonical_encoding(opt->from);
  }
  // From here on //IGNORE and -c are the same thing.
  if (suffix_flags & GENERIC_DISCARD_ILLEGAL) omit = true;
  // An explicit --unmappable wins over the suffix. This has to come before the block for -c, which
  // looks at the flag set here.
  if ((suffix_flags & GENERIC_TRANSLITERATE) && !unmappable_set)
    opt->unmappable_flag = GENERIC_TRANSLITERATE;
  // -c fills in only the policies that were not named. With -c --illegal=escape, illegal input is
  // still escaped and unmappable characters are discarded; with -c and //TRANSLIT, illegal input
  // is discarded and transliteration stays.
  if (omit) {
    if (!illegal_set) opt->illegal_flag = GENERIC_DISCARD_ILLEGAL;
    // Discarding would win over transliteration in the module; with both
    // asked for, what cannot be transliterated becomes '?'.
    if (!unmappable_set && opt->unmappable_flag != GENERIC_TRANSLITERATE)
      opt->unmappable_flag = GENERIC_DISCARD_NON_ID;
  }
  // Taken after the suffix and -c are settled, so it is true for //TRANSLIT as well as for
  // --unmappable=transliterate, and false where another --unmappable overrode the suffix.
  opt->translit_asked = opt->unmappable_flag == GENERIC_TRANSLITERATE;
  // Tests the settled policies, so -c and the target's suffixes are refused too, since they have
  // become flags by now. --illegal=replace passes, and so does --unmappable=replace, whose 0 is
  // the default. convert_one_shot hands only the replace flag for illegal input on to the module;
  // other policies would be ignored there without a message.
  if (opt->one_shot &&
      (opt->unmappable_flag != 0 || opt->unmappable_fail || opt->restore_flags != 0 ||
       (opt->illegal_flag != 0 && opt->illegal_flag != GENERIC_STR_REPLACE_ILLEGAL))) {
    usage_error("%s",
                "--one-shot can only fail on or replace illegal input and replaces "
                "characters without a form by '?'");
    return EXIT_USAGE;
  }
  // Checked after the loop so that the two options may come in either order.
  if (opt->skip_nul && !opt->one_shot) {
    usage_error("%s", "--skip-nul goes with --one-shot");
    return EXIT_USAGE;
  }
  return -1;
}

int list_pairs(const char *dir) {
  struct pairs {
    // Room for 256 pairs of up to 127 characters each; the callback passes over any pair beyond
    // that.
    char names[256][128];
    int n = 0;
  } found;
  const int n = icv_host_list(
      dir,
      [](const char *from, const char *to, void *ctx) {
        // A lambda without captures converts to a plain function pointer, so the table has to
        // travel through ctx.
        pairs *p = (pairs *)ctx;
        // n goes up once per call: the operand of sizeof is not evaluated.
        if (p->n < 256) snprintf(p->names[p->n++], sizeof p->names[0], "%s -> %s", from, to);
      },
      &found);
  // The result serves only to detect failure; what is printed is counted by found.n. A directory
  // without pairs prints nothing and still succeeds.
  if (n < 0) {
    fprintf(stderr, "%s: cannot read %s: %s\n", program, dir, strerror(errno));
    return EXIT_CONVERSION;
  }
  // The elements are whole rows of 128 bytes, not pointers, so what the comparison receives is
  // already the start of each string.
  qsort(found.names, (size_t)found.n, sizeof found.names[0],
        [](const void *a, const void *b) { return strcmp((const char *)a, (const char *)b); });
  for (int i = 0; i < found.n; ++i) printf("%s\n", found.names[i]);
  // The aliases of the encodings that appear in the pairs, one line each,
  // in the order of their names as the pairs are.
  const size_t most_listed = 64;
  const encoding_desc *listed[most_listed];
  size_t n_listed = 0;
  // Stops as well when listed is full, which keeps n_listed within the array.
  for (size_t i = 0; i < iconv_family_encoding_count && n_listed < most_listed; ++i) {
    const encoding_desc *enc = iconv_family_encodings[i];
    bool used = false;
    for (int k = 0; k < found.n && !used; ++k) {
      const char *arrow = strstr(found.names[k], " -> ");
      const size_t len = strlen(enc->name);
      // The left name must match and also end where the arrow begins, or a mere prefix would
      // count. In "UTF-8 -> GBK" the arrow is at 5, so "UTF" matches three characters but ends at
      // 3 and is rejected. The right name starts four characters past the arrow, at 9, and runs to
      // the end of the string, so strcmp is enough there.
      used = (strncmp(found.names[k], enc->name, len) == 0 && found.names[k] + len == arrow) ||
             strcmp(arrow + 4, enc->name) == 0;
    }
    // An encoding without aliases is left out here, so that each line printed has something after
    // its colon.
    if (used && enc->aliases != NULL && enc->aliases[0] != NULL) listed[n_listed++] = enc;
  }
  // Sorts the local array of pointers; the family's own table keeps its order.
  std::sort(listed, listed + n_listed, [](const encoding_desc *a, const encoding_desc *b) {
    return strcmp(a->name, b->name) < 0;
  });
  // The heading appears only when at least one line follows it.
  if (n_listed > 0) printf("\nAliases:\n");
  for (size_t i = 0; i < n_listed; ++i) {
    printf("%s:", listed[i]->name);
    // The list ends with a NULL. The first alias is preceded by a space and later ones by a comma
    // and a space, so no separator trails at the end of the line.
    for (const char *const *alias = listed[i]->aliases; *alias != NULL; ++alias)
      printf("%s%s", alias == listed[i]->aliases ? " " : ", ", *alias);
    printf("\n");
  }
  return EXIT_OK;
}
