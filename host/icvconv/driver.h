// The streaming driver: reads each input through a fixed-size buffer, gives
// all of it to the module in one call after another on one handle, and
// writes what the calls wrote. Everything it reports comes from the
// module's results: of a module built on the engine, the outcome of each
// call (why it returned, the length of what stopped it, what it counted);
// of any other module, its return values and errno. The module applies
// every policy; the output is the one it gives for the whole input.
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
  bool may_drop_marks;  // the source has a byte-order mark, or is not known
  bool reread;          // a regular file: its lines are counted by reading it again
  size_t size;          // a regular file's size when it was opened, or 0
};

struct driver {
  icv_host *h;
  const options *opt;
  sink *out;
  counts *c;
  bool unmappable_stopped;  // the conversion stopped at a character without a form
};

// The input buffer for buffer_size: room for a read and for what is
// carried over from the previous one.
size_t input_capacity(size_t buffer_size);
// The output buffer the driver needs.
size_t output_capacity();
// The flags the module converts with: every policy asked for.
int stream_flags(const options &opt);

// Converts one input stream, its end included. EXIT_OK or EXIT_CONVERSION;
// what was converted before a failure is in the sink.
int convert_stream(driver *d, const input &in, char *buf, progress *pg);
// Ends the text after a failure: what the module holds back is written.
bool flush_handle(driver *d);

#endif
