// Where the converted text goes: standard output, or a file that is
// replaced atomically, so that a reader never sees half of it and a failed
// conversion leaves the old file as it was, also when it is the input.
#ifndef ICVCONV_OUTPUT_FILE_H
#define ICVCONV_OUTPUT_FILE_H

#include <stddef.h>

struct output_file {
  int fd;
  const char *name;   // for messages
  const char *path;   // the file to replace, NULL for standard output
  char temp[4096];    // the file being written until it replaces path
};

// Opens standard output (path NULL) or a new file beside path. false with a
// message when it cannot.
bool output_open(output_file *f, const char *path);
bool output_write(output_file *f, const char *p, size_t n);
// Puts the written file in place of path with path's permissions (or those
// a new file gets under the umask); false with a message.
bool output_commit(output_file *f);
// Removes what was written; path stays as it was.
void output_discard(output_file *f);

#endif
