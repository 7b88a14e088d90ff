// What the converter knows of the input to choose where a conversion call
// may end and to tell a user where something went wrong: how characters
// are stored, where lines end, which characters may begin or continue a
// hexadecimal escape, and which values a UCS-4 module may refuse. None of
// this decides what the output is; the module alone does that.
#ifndef ICVCONV_SOURCE_TEXT_H
#define ICVCONV_SOURCE_TEXT_H

#include <stddef.h>
#include <stdint.h>

enum source_unit { SOURCE_BYTES, SOURCE_UCS4LE, SOURCE_UCS4BE };

// How the named encoding stores characters: four-byte units for UCS-4 and
// UTF-32, single bytes (ASCII-compatible) for everything else.
source_unit source_unit_of(const char *encoding);
inline size_t unit_size(source_unit unit) { return unit == SOURCE_BYTES ? 1 : 4; }

// How long a character of a byte-oriented source is, judged from its first
// byte: exact for UTF-8 and EUC-CN (GB2312), whose characters the converter
// can tell apart; 1 for other encodings, whose characters are found by
// offering the module one more byte at a time.
enum byte_layout { BYTES_OTHER, BYTES_UTF8, BYTES_EUC };
byte_layout byte_layout_of(const char *encoding);
size_t first_byte_length(byte_layout layout, unsigned char b);

// The value of the character unit at p: the byte, or the 32-bit unit.
uint32_t unit_value(source_unit unit, const unsigned char *p);

// What a pass over whole units finds: line feeds and byte-order marks.
struct text_marks {
  size_t line_feeds = 0;
  size_t byte_order_marks = 0;
};
// Adds the marks of the n bytes at p, which start at a unit boundary.
void count_marks(source_unit unit, const unsigned char *p, size_t n, text_marks *m);

// The offset of the first four-byte unit among the n bytes at p whose value
// a UCS-4 module may treat as illegal (surrogates, U+FFFE, U+FFFF, values
// above U+10FFFF), or n. A call that ends before such a unit, and a call
// of that unit alone, either succeed or fail before converting anything,
// so no call's result is lost.
size_t find_doubtful_unit(source_unit unit, const unsigned char *p, size_t n);

// For a byte source whose characters the converter can tell apart (UTF-8,
// EUC-CN): the offset of the first byte among the n at p that does not
// begin a well-formed character lying wholly within them (for UTF-8 also
// U+FFFE and U+FFFF, which the UTF-8 reader refuses), or n. As for UCS-4, a
// call that ends before it converts all it is given (or fails at once);
// for EUC-CN the one exception, a pair GB 2312 leaves unassigned, makes the
// module stop inside the call, which the converter notices and recovers
// from. For other byte sources: 0, nothing is known.
size_t find_doubtful_bytes(byte_layout layout, const unsigned char *p, size_t n);

// How many illegal sequences the n bytes at p hold, where they are what a
// module consumed in one call with a policy for illegal input: a window that
// only grew until the module could decide may take in more than the first
// one (UTF-8 E0 80 is two). Counted by the maximal-subpart rule for UTF-8;
// 1 for other byte sources, whose windows hold one.
size_t illegal_sequences_in(byte_layout layout, const unsigned char *p, size_t n);

// The length of the illegal sequence that begins the n bytes at p, where
// the module consumed them in one call discarding illegal input: for UTF-8
// its maximal subpart; for EUC-CN the lead alone before an ASCII byte, else
// the byte or the pair; for other byte sources, all n.
size_t first_illegal_length(byte_layout layout, const unsigned char *p, size_t n);

// find_doubtful_unit (or find_doubtful_bytes, for a byte source of the
// given layout) and count_marks in one pass: the offset of the first
// doubtful unit (or n), the marks of the units before it added to m unless
// m is NULL.
size_t scan_units(source_unit unit, const unsigned char *p, size_t n, text_marks *m,
                  byte_layout layout = BYTES_OTHER);

// Escapes are NI--XX and IL--XX; restore holds the GENERIC_RESTORE_* bits
// the module was given. true when the k characters at p (k <= 5) are the
// start of an escape of an enabled kind.
bool escape_prefix(source_unit unit, const unsigned char *p, size_t k, int restore);
// true when the text before offset c of the n bytes at p does not end in
// the start of an escape, so that a call ending there leaves the module
// holding nothing back. p starts at such a position.
bool clean_end(source_unit unit, const unsigned char *p, size_t c, int restore);

// Shows the character or bytes at p (len bytes belong to it) as "U+XXXX"
// for four-byte units, else as bytes.
void describe_character(source_unit unit, const unsigned char *p, size_t len, char *out,
                        size_t size);

#endif
