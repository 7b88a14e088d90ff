// What the converter tells a user about where in the input something
// happened: how characters are stored (for showing one), and where lines
// end. None of this decides what the output is or where a call ends; the
// module alone does that.
#ifndef ICVCONV_SOURCE_TEXT_H
#define ICVCONV_SOURCE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "iconv_engine/generic_iconv.h"

// How the source stores characters, as its descriptor says: the bytes of a
// unit and their order, and whether a unit is a whole character that holds
// its code point (then shown as U+XXXX).
struct source_unit {
  size_t size = 1;
  bool big_endian = false;
  bool code_points = false;
};

// The units of an encoding; without a descriptor (a name the converter does
// not know, as a module built elsewhere may take), single bytes.
source_unit source_unit_of(const encoding_desc *enc);
inline size_t unit_size(const source_unit &unit) { return unit.size; }

// The value of the unit at p: the byte, or the unit in its byte order.
uint32_t unit_value(const source_unit &unit, const unsigned char *p);

// What a pass over whole units finds: line feeds, for the line of a
// message (what the module drops is its to say).
struct text_marks {
  size_t line_feeds = 0;
};
// Adds the marks of the n bytes at p, which start at a unit boundary.
void count_marks(const source_unit &unit, const unsigned char *p, size_t n, text_marks *m);

// The line feeds in the first upto bytes of the file open at fd, read
// again from its start.
size_t file_line_feeds(int fd, const source_unit &unit, size_t upto);

// Shows the character or bytes at p (len bytes belong to it) as "U+XXXX"
// where a unit holds its code point, else as bytes.
void describe_character(const source_unit &unit, const unsigned char *p, size_t len, char *out,
                        size_t size);

#endif
