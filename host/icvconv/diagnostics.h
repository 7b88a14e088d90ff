// What the converter tells the user: errors with their place in the input,
// the progress line, warnings and statistics. Every message starts with
// the program's name, and an error first ends a progress line.
#ifndef ICVCONV_DIAGNOSTICS_H
#define ICVCONV_DIAGNOSTICS_H

#include <stddef.h>
#include <sys/types.h>
#include <time.h>

#include "host/icvconv/source_text.h"

extern const char *const program;

// What the module's results say happened, summed over all inputs.
struct counts {
  size_t illegal = 0;           // illegal sequences discarded, replaced or escaped
  bool illegal_counted = true;  // false: a module built elsewhere does not say
  size_t non_identical = 0;     // characters without a target form, as the calls report
  size_t byte_order_marks = 0;  // marks the module dropped, as it says
  bool marks_counted = true;    // false: a call that does not say was made
  size_t bytes_read = 0;
  size_t bytes_written = 0;
};

struct progress {
  bool on = false;
  off_t size = 0;  // of a regular file; 0: show the bytes read instead
  bool shown = false;
  struct timespec last = {0, 0};
};

// Shows how far the conversion of name has come, at most five times a
// second unless final.
void show_progress(progress *pg, const char *name, size_t done, bool final);
// Ends a progress line left open, so that a message starts on a line of
// its own.
void end_progress_line();

// "icvconv: " and the message, after ending any progress line.
void message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// An error at a character: the input's name, the line, the byte offset,
// what went wrong, and the character (len bytes at p; none when len is 0).
void report_at(const char *input, const source_unit &unit, size_t line, size_t offset,
               const char *what, const unsigned char *p, size_t len);

// "1 character", "2 characters".
const char *plural(size_t n);

struct options;
// The closing warnings and, when asked for, the statistics.
void print_summary(const options &opt, const char *target, const counts &c,
                   bool unmappable_stopped);

#endif
