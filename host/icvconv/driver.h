// The streaming driver: reads each input through a fixed-size buffer and
// converts it with calls on one handle, choosing where each call ends so
// that everything it reports comes from the results of the module's entry
// points alone:
// - a call ends only where the converter can tell that it will either
//   convert all it is given or fail at its very first character, so the
//   result of every call that converts anything is its count of
//   characters without an identical form;
// - a failure names its character by the input pointer the call left;
// - a call never ends inside what could be a hexadecimal escape, so that
//   the module never holds one back between calls and the output is the
//   same for every read size and every way the input arrives.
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
};

bool drain(sink *out);

struct input {
  int fd;
  const char *name;
  source_unit unit;
  size_t map_size;     // a regular file read through mappings of this size, or 0
  byte_layout layout;  // for a byte-oriented source
};

struct driver {
  icv_host *h;
  const options *opt;
  int base_flags;  // what the module converts with between illegal sequences
  sink *out;
  counts *c;
  bool unmappable_stopped;  // the conversion stopped at a character without a form
};

// The input buffer for buffer_size: room for a read and for what is
// carried over from the previous one.
size_t input_capacity(size_t buffer_size);
// The output buffer the driver needs.
size_t output_capacity();

// Converts one input stream. EXIT_OK or EXIT_CONVERSION; what was
// converted before a failure is in the sink.
int convert_stream(driver *d, const input &in, char *buf, progress *pg);
// Ends the text: what the module holds back is written.
bool flush_handle(driver *d);

#endif
