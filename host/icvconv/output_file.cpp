#include "host/icvconv/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *program = "icvconv";

bool output_open(output_file *f, const char *path) {
  f->path = path;
  f->temp[0] = '\0';
  if (path == NULL) {
    f->fd = STDOUT_FILENO;
    f->name = "standard output";
    return true;
  }
  f->name = path;
  // In the same directory, so that the rename that commits it is atomic.
  const char *slash = strrchr(path, '/');
  const int dir_len = slash ? (int)(slash - path + 1) : 0;
  const int n = snprintf(f->temp, sizeof f->temp, "%.*s.%s.XXXXXX", dir_len, path,
                         slash ? slash + 1 : path);
  if (n < 0 || (size_t)n >= sizeof f->temp) {
    fprintf(stderr, "%s: %s: name too long\n", program, path);
    return false;
  }
  f->fd = mkstemp(f->temp);
  if (f->fd < 0) {
    fprintf(stderr, "%s: cannot create a file beside %s: %s\n", program, path, strerror(errno));
    f->temp[0] = '\0';
    return false;
  }
  return true;
}

bool output_write(output_file *f, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(f->fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "%s: %s: write error: %s\n", program, f->name, strerror(errno));
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

bool output_commit(output_file *f) {
  if (f->path == NULL) return true;
  // An existing file keeps its permissions; a new one gets what the umask
  // leaves of 0666, as if the shell had created it.
  struct stat st;
  mode_t mode;
  if (stat(f->path, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(f->fd, mode) != 0 || fsync(f->fd) != 0 || close(f->fd) != 0) {
    fprintf(stderr, "%s: %s: %s\n", program, f->name, strerror(errno));
    unlink(f->temp);
    return false;
  }
  f->fd = -1;
  if (rename(f->temp, f->path) != 0) {
    fprintf(stderr, "%s: cannot replace %s: %s\n", program, f->path, strerror(errno));
    unlink(f->temp);
    return false;
  }
  return true;
}

void output_discard(output_file *f) {
  if (f->path == NULL) return;
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
  unlink(f->temp);
}
