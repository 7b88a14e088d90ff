/*
 * Formats what the user reads on standard error: a progress line redrawn in place, one-line
 * messages, errors with their position, and the closing summary. Errors and the summary go through
 * message(), which first closes an open progress line, so the two never share a terminal line. One
 * static flag links them: show_progress sets it and end_progress_line clears it. The summary only
 * words the totals in counts, which the conversion has already added up.
 */
#include "host/icvconv/diagnostics.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

#include "host/icvconv/options.h"
#include "iconv_engine/generic_iconv.h"

const char *const program = "icvconv";

// Whether a progress line is open on standard error: the state of the
// terminal line, one per process like the stream itself.
static bool progress_line_open = false;

void end_progress_line() {
  // The flag makes repeated calls harmless: a newline is written only after a progress line, so
  // message() can call this every time.
  if (!progress_line_open) return;
  fputc('\n', stderr);
  progress_line_open = false;
}

void show_progress(progress *pg, const char *name, size_t done, bool final) {
  if (!pg->on) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and still sum correctly: from 1.9 s to 2.1 s gives 1 +
  // (-0.8) = 0.2.
  const double since =
      (double)(now.tv_sec - pg->last.tv_sec) + (double)(now.tv_nsec - pg->last.tv_nsec) / 1e9;
  // A skipped call leaves last untouched, so the interval runs from the last line drawn, not from
  // the last call. The first call draws at once because shown is still false.
  if (!final && pg->shown && since < 0.2) return;
  pg->last = now;
  pg->shown = true;
  if (pg->size > 0) {
    const int percent = (int)(100.0 * (double)done / (double)pg->size);
    // A file that grows while it is read can pass its recorded size, hence the cap at 100. The
    // carriage return without a newline lets the next call overwrite this line.
    fprintf(stderr, "\r%s: %s: %3d%%", program, name, std::min(percent, 100));
  } else {
    fprintf(stderr, "\r%s: %s: %zu bytes", program, name, done);
  }
  progress_line_open = true;
  if (final) end_progress_line();
}

void message(const char *fmt, ...) {
  end_progress_line();
  fprintf(stderr, "%s: ", program);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
}

void report_at(const char *input, const source_unit &unit, size_t line, size_t offset,
               const char *what, const unsigned char *p, size_t len) {
  if (len == 0) {
    // A module built elsewhere says where, but not how long.
    message("%s: line %zu, byte offset %zu: %s", input, line, offset, what);
    return;
  }
  char shown[64];
  describe_character(unit, p, len, shown, sizeof shown);
  message("%s: line %zu, byte offset %zu: %s (%s)", input, line, offset, what, shown);
}

const char *plural(size_t n) { return n == 1 ? "" : "s"; }

static const char *describe_unmappable(const options &opt) {
  // Failing takes precedence over the flag, because nothing is replaced then.
  if (opt.unmappable_fail) return "met";
  switch (opt.unmappable_flag) {
    case GENERIC_DISCARD_NON_ID:
      return "omitted";
    case GENERIC_HEX_NON_ID:
      return "written as escapes";
    case GENERIC_TRANSLITERATE:
      return "transliterated or replaced by '?'";
    default:
      return "replaced by '?'";
  }
}

static const char *describe_illegal(int flag) {
  switch (flag) {
    case GENERIC_DISCARD_ILLEGAL:
      return "omitted";
    case GENERIC_HEX_ILLEGAL:
      return "written as escapes";
    case GENERIC_STR_REPLACE_ILLEGAL:
      return "replaced by '?'";
    default:
      return "met";
  }
}

void print_summary(const options &opt, const char *target, const counts &c,
                   bool unmappable_stopped) {
  if (!opt.silent && c.non_identical > 0 && !opt.unmappable_fail)
    message("%zu character%s without a form in %s %s", c.non_identical, plural(c.non_identical),
            target, describe_unmappable(opt));
  if (!opt.silent && c.illegal > 0)
    message("%zu illegal input sequence%s %s", c.illegal, plural(c.illegal),
            describe_illegal(opt.illegal_flag));
  if (!opt.silent && !c.illegal_counted && opt.illegal_flag != 0)
    message("illegal input, if there was any, %s; the module does not count it",
            describe_illegal(opt.illegal_flag));
  // Statistics were asked for explicitly, so silent does not suppress them as it does the warnings
  // above.
  if (opt.stats) {
    // A character that stopped the conversion was not replaced; it is the
    // one the error names.
    const size_t met = c.non_identical + (unmappable_stopped ? 1 : 0);
    char illegal[32];
    snprintf(illegal, sizeof illegal, "%zu", c.illegal);
    char marks[32];
    snprintf(marks, sizeof marks, "%zu", c.byte_order_marks);
    // The counts mean little without what the bytes read were taken for,
    // least of all when the source was not given.
    char source[160];
    // The word "uncounted" takes a plural noun, so plural() is given 2 where there is no real
    // count.
    message(
        "statistics: %zu byte%s read, %zu byte%s written, %zu character%s without a "
        "form in %s %s, %s illegal input sequence%s %s, %s byte-order mark%s dropped; "
        "converted from %s",
        c.bytes_read, plural(c.bytes_read), c.bytes_written, plural(c.bytes_written), met,
        plural(met), target,
        unmappable_stopped ? "met, the first stopping the conversion" : describe_unmappable(opt),
        c.illegal_counted ? illegal : "uncounted", plural(c.illegal_counted ? c.illegal : 2),
        describe_illegal(opt.illegal_flag), c.marks_counted ? marks : "uncounted",
        plural(c.marks_counted ? c.byte_order_marks : 2),
        describe_source(opt, source, sizeof source));
  }
}
