// What the converter tells a user about where in the input something
// happened: how characters are stored (for showing one), and where lines
// end. None of this decides what the output is or where a call ends; the
// module alone does that.
#ifndef ICVCONV_SOURCE_TEXT_H
#define ICVCONV_SOURCE_TEXT_H

#include <stddef.h>
#include <stdint.h>

enum source_unit { SOURCE_BYTES, SOURCE_UCS4LE, SOURCE_UCS4BE };

// How the named encoding stores characters: four-byte units for UCS-4 and
// UTF-32, single bytes (ASCII-compatible) for everything else.
source_unit source_unit_of(const char *encoding);
inline size_t unit_size(source_unit unit) { return unit == SOURCE_BYTES ? 1 : 4; }

// The value of the character unit at p: the byte, or the 32-bit unit.
uint32_t unit_value(source_unit unit, const unsigned char *p);

// What a pass over whole units finds: line feeds, for the line of a
// message (what the module drops is its to say).
struct text_marks {
  size_t line_feeds = 0;
};
// Adds the marks of the n bytes at p, which start at a unit boundary.
void count_marks(source_unit unit, const unsigned char *p, size_t n, text_marks *m);

// The line feeds in the first upto bytes of the file open at fd, read
// again from its start.
size_t file_line_feeds(int fd, source_unit unit, size_t upto);

// Shows the character or bytes at p (len bytes belong to it) as "U+XXXX"
// for four-byte units, else as bytes.
void describe_character(source_unit unit, const unsigned char *p, size_t len, char *out,
                        size_t size);

#endif
