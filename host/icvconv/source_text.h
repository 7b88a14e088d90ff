// What the converter can tell a user about the input: where its lines end
// and how to show a character, for the source encodings it knows.
#ifndef ICVCONV_SOURCE_TEXT_H
#define ICVCONV_SOURCE_TEXT_H

#include <stddef.h>
#include <stdint.h>

enum source_unit { SOURCE_BYTES, SOURCE_UCS4LE, SOURCE_UCS4BE };

// How the named encoding stores characters: four-byte units for UCS-4 and
// UTF-32, single bytes (ASCII-compatible) for everything else.
source_unit source_unit_of(const char *encoding);

// Counts the line feeds in bytes that start `offset` bytes into the text.
size_t count_line_feeds(source_unit unit, const unsigned char *p, size_t n, size_t offset);

// Shows the character or bytes at p (n bytes available, at most `len` of
// them belong to it) as "U+XXXX" for four-byte units, else as bytes.
void describe_character(source_unit unit, const unsigned char *p, size_t len, char *out,
                        size_t size);

#endif
