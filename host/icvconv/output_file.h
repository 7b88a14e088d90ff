// Where the converted text goes, handled as iconv(1) users expect:
// standard output; a descriptor the process already holds, named as
// /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N (also through
// symbolic links), written as it is open, at its offset and with its own
// O_APPEND, never reopened or truncated; a device, FIFO or other file that
// is not a regular file, written directly; or a regular file, reached
// through any symbolic links, that is replaced atomically by a new file
// written beside it, so that a reader never sees half of it and a failed
// conversion leaves it as it was, also when it is the input. Where no file
// can be made or renamed beside it, the new text is made in TMPDIR and
// copied into the file in place once the conversion has succeeded: with
// its room reserved first, or a copy of the old text kept in TMPDIR to put
// back should the copy fail, or not at all.
#ifndef ICVCONV_OUTPUT_FILE_H
#define ICVCONV_OUTPUT_FILE_H

#include <stddef.h>
#include <sys/stat.h>

struct output_file {
  int fd;
  const char *name;  // for messages: what the user named
  bool owned;        // fd was opened here and is closed here
  bool replace;      // a regular file that a temporary file replaces
  bool existed;      // the regular file was there before
  bool in_place;     // the text is made in TMPDIR and copied into the file
  struct stat old;   // and looked like this
  char path[4096];   // the file replaced, symbolic links followed
  char temp[4096];   // the file being written until it replaces path
};

// Opens the target: standard output for NULL or "-". false with a message
// when it cannot, or when an existing regular file could not be written
// by the user.
bool output_open(output_file *f, const char *name);
bool output_write(output_file *f, const char *p, size_t n);
// Ends the output: a replacement takes the place of the old file with its
// permissions but never its set-user-ID or set-group-ID bits, and its
// owner and group where the user may give them. false with a message; an
// existing file is then as it was.
bool output_commit(output_file *f);
// Gives up a replacement: the old file, or its absence, stays as it was.
void output_discard(output_file *f);

#endif
