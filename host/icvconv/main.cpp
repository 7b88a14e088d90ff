/*
 * icvconv: converts files through a conversion module, in the manner of
 * iconv(1). The parts: options.cpp reads the command line, driver.cpp
 * streams each input through the module, one_shot.cpp converts whole
 * strings, output_file.cpp handles where the text goes and
 * diagnostics.cpp what the user is told. Everything the converter reports
 * it learns from what the module's entry points return.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/iconv_host.h"
#include "host/icvconv/diagnostics.h"
#include "host/icvconv/driver.h"
#include "host/icvconv/one_shot.h"
#include "host/icvconv/options.h"
#include "host/icvconv/output_file.h"
#include "host/icvconv/source_text.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

#ifndef ICVCONV_TRANSLIT_LIBRARY_PATH
#define ICVCONV_TRANSLIT_LIBRARY_PATH "/usr/lib/iconv/64/cjkv_translit.so.1"
#endif

namespace {

// Regular files from this size show their progress on a terminal.
const off_t kProgressMinSize = 32 << 20;

// Opens the conversion and sets its policies through control requests, as
// a program holding a handle would. A module without control requests gets
// them as its open flags instead.
icv_host *open_conversion(const options &opt, int flags) {
  icv_host *h = icv_host_open(opt.module_dir, opt.target, opt.from, 0);
  if (h != NULL && flags != 0 && icv_host_ctl(h, ICVCTL_SET_FLAGS, &flags) != 0) {
    icv_host_close(h);
    h = icv_host_open(opt.module_dir, opt.target, opt.from, flags);
  }
  if (h == NULL) {
    const int e = errno;
    char from[160];
    describe_source(opt, from, sizeof from);
    if (e == ENOENT || e == EINVAL)
      message("conversion from %s to '%s' is not supported (no module in %s)", from, opt.target,
              opt.module_dir);
    else if (e == ELIBBAD)
      message("cannot load the module for %s to '%s': %s", from, opt.target, icv_host_load_error());
    else
      message("cannot open conversion from %s to '%s': %s", from, opt.target, strerror(e));
  }
  return h;
}

// The module loads the transliteration library into the process when a
// handle first meets a character it could transliterate; where it is not
// there, such characters became '?'. Asked once the conversion is done,
// and only where some character was replaced.
void warn_without_transliteration(const options &opt, const counts &c) {
  if (!opt.translit_asked || opt.silent || c.non_identical == 0) return;
  const char *path = ICVCONV_TRANSLIT_LIBRARY_PATH;
  const char *slash = strrchr(path, '/');
  void *lib = dlopen(slash ? slash + 1 : path, RTLD_LAZY | RTLD_NOLOAD);
  if (lib != NULL) {
    dlclose(lib);
    return;
  }
  message(
      "warning: no transliteration library at %s: characters without a form in %s "
      "were replaced by '?'",
      path, opt.target);
}

}  // namespace

int main(int argc, char **argv) {
  options opt;
  const int parsed = parse_options(argc, argv, &opt);
  if (parsed >= 0) return parsed;
  if (opt.list) return list_pairs(opt.module_dir);
  if (opt.from == NULL && !choose_source(&opt)) return EXIT_CONVERSION;

  const int flags = stream_flags(opt);
  icv_host *h = open_conversion(opt, flags);
  if (h == NULL) return EXIT_CONVERSION;
  if (opt.unmappable_fail && h->module.outcome == NULL) {
    // Only the engine can stop at such a character instead of replacing it.
    message("--unmappable=fail needs a module built on the conversion engine; '%s' to '%s' is not",
            opt.from, opt.target);
    icv_host_close(h);
    return EXIT_CONVERSION;
  }

  output_file file;
  if (!output_open(&file, opt.output)) {
    icv_host_close(h);
    return EXIT_CONVERSION;
  }
  const size_t out_cap = output_capacity();
  char *inbuf = (char *)malloc(input_capacity(opt.buffer_size));
  char *outbuf = (char *)malloc(out_cap);
  if (inbuf == NULL || outbuf == NULL) {
    message("out of memory");
    free(inbuf);
    free(outbuf);
    output_discard(&file);
    icv_host_close(h);
    return EXIT_CONVERSION;
  }
  // What the family's descriptor of the source says, where it has one: how
  // its characters are stored, and whether it has a byte-order mark at all
  // (a source without one drops none, whichever module reads it).
  const encoding_desc *source = iconv_family_find_encoding(opt.from);
  const bool may_drop_marks = source == NULL || source->bom_len != 0;
  counts c;
  c.illegal_counted = h->module.outcome != NULL;
  c.marks_counted = h->module.outcome != NULL || !may_drop_marks;
  sink out = {&file, outbuf, out_cap, 0, &c, false};
  driver d = {h, &opt, &out, &c, false};
  int status = EXIT_OK;
  bool failed = false;  // a conversion failed: nothing more is converted

  static const char *const stdin_only[] = {"-"};
  const char *const *files = optind < argc ? (const char *const *)argv + optind : stdin_only;
  const int nfiles = optind < argc ? argc - optind : 1;
  const source_unit unit = source_unit_of(source);
  for (int i = 0; i < nfiles && !failed; ++i) {
    const bool is_stdin = strcmp(files[i], "-") == 0;
    input in = {is_stdin ? STDIN_FILENO : open(files[i], O_RDONLY | O_CLOEXEC),
                is_stdin ? "standard input" : files[i],
                unit,
                may_drop_marks,
                false,
                0};
    if (in.fd < 0) {
      // As iconv(1): reported, and the other files are converted.
      message("cannot open %s: %s", files[i], strerror(errno));
      status = EXIT_CONVERSION;
      continue;
    }
    progress pg;
    struct stat st;
    const bool have_stat = fstat(in.fd, &st) == 0;
    // A regular file read from its start can be read again for the line
    // of a message (standard input may come already partly read).
    in.reread = have_stat && S_ISREG(st.st_mode) && lseek(in.fd, 0, SEEK_CUR) == 0;
    if (in.reread) in.size = (size_t)st.st_size;
    if (opt.progress != PROGRESS_NEVER && have_stat) {
      const bool regular = S_ISREG(st.st_mode);
      pg.size = regular ? st.st_size : 0;
      pg.on = opt.progress == PROGRESS_ALWAYS ||
              (regular && isatty(STDERR_FILENO) && st.st_size >= kProgressMinSize);
    }
    int result;
    if (opt.one_shot) {
      result = convert_one_shot(h, opt, in, &out);
    } else {
      result = convert_stream(&d, in, inbuf, &pg);
      // The last call of a text ends it; after a failure the module may
      // still hold back text that was read, which is written as it is.
      if (!flush_handle(&d)) result = EXIT_CONVERSION;
    }
    end_progress_line();
    if (!is_stdin) close(in.fd);
    if (result != EXIT_OK) {
      status = EXIT_CONVERSION;
      failed = true;
    }
  }
  const bool io_failed = !drain(&out);
  // A failed conversion never replaces or empties an existing file: it is
  // left as it was, also when it is an input. A file that did not exist
  // holds what was converted before the failure (or the write error), as
  // standard output, a device or a FIFO would have received it.
  const bool keep_old = file.replace && file.existed;
  if (keep_old && (io_failed || status != EXIT_OK)) {
    output_discard(&file);
    message("%s left as it was", opt.output);
    status = EXIT_CONVERSION;
  } else if (!output_commit(&file) || io_failed) {
    status = EXIT_CONVERSION;
  }

  warn_without_transliteration(opt, c);
  print_summary(opt, opt.target, c, d.unmappable_stopped);
  const bool dropped = (opt.illegal_flag == GENERIC_DISCARD_ILLEGAL && c.illegal > 0) ||
                       (opt.unmappable_flag == GENERIC_DISCARD_NON_ID && c.non_identical > 0);
  if (status == EXIT_OK && dropped) status = EXIT_CONVERSION;

  free(inbuf);
  free(outbuf);
  icv_host_close(h);
  return status;
}
