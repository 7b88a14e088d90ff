// The all-or-nothing copy of a converted text into the target file itself,
// for a target beside which no new file can be made or take its place
// (output_file.h): the file keeps its inode, owner and permissions, and
// holds either its old text or the whole new one.
#ifndef ICVCONV_IN_PLACE_H
#define ICVCONV_IN_PLACE_H

#include "host/icvconv/output_file.h"

// Where a file is made when none can be made beside the target: TMPDIR,
// else /tmp; and how a message names it (the user may not know that
// TMPDIR chose it).
const char *temp_directory();
const char *temp_directory_note();

// Copies the finished text, all of f->fd, into f->path in place, all or
// nothing. The caller blocks signals until it returns, so that the file is
// whole when a signal ends the process. false with a message.
bool write_in_place(output_file *f);

#endif
