// The streaming driver: reads each input through a fixed-size buffer and
// gives it to the module in long calls on one handle. Everything it
// reports comes from the results of those calls (where a call stopped and
// why, its count of characters without an identical form, what it wrote)
// and, for a module built on the engine, from the engine's answers about
// the input (the length of an illegal sequence, where a call may end
// without holding back the start of an escape). The output is the one the
// module gives for the whole input in one call, whatever the read sizes.
#ifndef ICVCONV_DRIVER_H
#define ICVCONV_DRIVER_H

#include <stddef.h>

#include "host/iconv_host.h"
#include "host/icvconv/diagnostics.h"
#include "host/icvconv/options.h"
#include "host/icvconv/output_file.h"
#include "host/icvconv/source_text.h"

// Converted text on its way to the output.
struct sink {
  output_file *file;
  char *buf;
  size_t cap;
  size_t len;
  counts *c;
  bool failed;  // a write failed (and was reported): nothing more is written
};

bool drain(sink *out);

struct input {
  int fd;
  const char *name;
  source_unit unit;
  bool reread;  // a regular file: its lines are counted by reading it again
  size_t size;  // a regular file's size when it was opened, or 0
};

struct driver {
  icv_host *h;
  const options *opt;
  int base_flags;  // what the module converts with between illegal sequences
  sink *out;
  counts *c;
  bool unmappable_stopped;  // the conversion stopped at a character without a form
  icv_host *recount;        // a module built elsewhere: counts again what a failed call did
};

// The input buffer for buffer_size: room for a read and for what is
// carried over from the previous one.
size_t input_capacity(size_t buffer_size);
// The output buffer the driver needs.
size_t output_capacity();
// The flags the module converts with: the policies, except for illegal
// input (which the driver applies one sequence at a time, to count them)
// and, where the conversion fails on a character without a form, escapes
// for such characters, which no call with less room than one escape can
// write.
int stream_flags(const options &opt);

// Converts one input stream. EXIT_OK or EXIT_CONVERSION; what was
// converted before a failure is in the sink.
int convert_stream(driver *d, const input &in, char *buf, progress *pg);
// Ends the text: what the module holds back is written.
bool flush_handle(driver *d);

#endif
