#include "host/icvconv/in_place.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "host/icvconv/diagnostics.h"

const char *temp_directory() {
  const char *dir = getenv("TMPDIR");
  return dir == NULL || *dir == '\0' ? "/tmp" : dir;
}

const char *temp_directory_note() {
  const char *dir = getenv("TMPDIR");
  return dir == NULL || *dir == '\0' ? "" : " (TMPDIR)";
}

// Copies from one descriptor's offset to the end into another from its
// offset: 0 or the error that stopped it.
static int copy_all(int from, int to) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, chunk + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      if (w == 0) return EIO;
      done += w;
    }
  }
}

// The old text of the file, kept in TMPDIR while the new text is copied
// over it: the descriptor, or -1 with errno. Its name stays in name, for
// the message that it could not be put back.
static int keep_old_text(const char *path, char *name, size_t size) {
  const int from = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (from < 0) return -1;
  const int n = snprintf(name, size, "%s/icvconv-old.XXXXXX", temp_directory());
  int copy = -1;
  if (n < 0 || (size_t)n >= size)
    errno = ENAMETOOLONG;
  else
    copy = mkostemp(name, O_CLOEXEC);
  int e = copy < 0 ? errno : copy_all(from, copy);
  if (e == 0 && lseek(copy, 0, SEEK_SET) != 0) e = errno;
  close(from);
  if (e != 0 && copy >= 0) {
    close(copy);
    unlink(name);
    copy = -1;
  }
  errno = e;
  return copy;
}

// Puts the old text back after a failed copy, its times too where the
// user may set them: 0 or the error that stopped it.
static int put_back(int to, int copy, const struct stat &was) {
  if (ftruncate(to, was.st_size) != 0 || lseek(to, 0, SEEK_SET) != 0) return errno;
  const int e = copy_all(copy, to);
  if (e != 0) return e;
  if (fsync(to) != 0) return errno;
  const struct timespec times[2] = {was.st_atim, was.st_mtim};
  futimens(to, times);
  return 0;
}

// Whether the file system of fd clearly lacks the room a file of size
// bytes needs there beyond the blocks it has.
static bool clearly_no_room(int fd, const struct stat &was, off_t size) {
  struct statvfs fs;
  const unsigned long long has = (unsigned long long)was.st_blocks * 512;
  if (fstatvfs(fd, &fs) != 0 || fs.f_frsize == 0 || (unsigned long long)size <= has) return false;
  const unsigned long long need = (unsigned long long)size - has;
  // Root may also take the blocks kept back for it.
  const unsigned long long free_blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  return free_blocks < need / fs.f_frsize;
}

// Copies the finished text into the target itself, which keeps its inode,
// owner and permissions, all or nothing: the room it needs is reserved
// first, where the file system can reserve it, and the old text is kept
// in TMPDIR to be put back should writing fail. Where neither can be had
// the file is refused untouched. Signals wait until the file is whole, the
// old text or the new.
bool write_in_place(output_file *f) {
  struct stat text;
  if (fstat(f->fd, &text) != 0 || lseek(f->fd, 0, SEEK_SET) != 0) {
    fprintf(stderr, "%s: %s: %s; %s left as it was\n", program, f->name, strerror(errno), f->name);
    return false;
  }
  const int to = open(f->path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat was;
  if (to < 0 || fstat(to, &was) != 0) {
    fprintf(stderr, "%s: cannot write %s: %s; %s left as it was\n", program, f->name,
            strerror(errno), f->name);
    if (to >= 0) close(to);
    return false;
  }
  const off_t size = text.st_size;
  int reserve = 0;
  if (clearly_no_room(to, was, size))
    reserve = ENOSPC;
  else if (size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, size) != 0)
    reserve = errno;
  if (reserve == ENOSPC || reserve == EDQUOT || reserve == EFBIG) {
    // What a reservation that fell short took beyond the end goes back.
    struct stat now;
    if (fstat(to, &now) == 0 && now.st_blocks > was.st_blocks && ftruncate(to, was.st_size) == 0) {
      const struct timespec times[2] = {was.st_atim, was.st_mtim};
      futimens(to, times);
    }
    close(to);
    fprintf(stderr,
            "%s: cannot write %s: no room for its new text of %lld bytes: %s; %s left as it was\n",
            program, f->name, (long long)size, strerror(reserve), f->name);
    return false;
  }
  char kept[4096];
  const int copy = keep_old_text(f->path, kept, sizeof kept);
  if (copy < 0 && reserve != 0) {
    const int e = errno;
    close(to);
    fprintf(stderr,
            "%s: cannot write %s in place: its file system cannot reserve the room for the new "
            "text (%s), and no copy of its old text can be kept in %s%s (%s); %s left as it was. "
            "Set TMPDIR to a directory with room for a copy of it\n",
            program, f->name, strerror(reserve), temp_directory(), temp_directory_note(),
            strerror(e), f->name);
    return false;
  }
  int e = lseek(to, 0, SEEK_SET) == 0 ? copy_all(f->fd, to) : errno;
  if (e == 0 && size < was.st_size && ftruncate(to, size) != 0) e = errno;
  if (e == 0 && fsync(to) != 0) e = errno;
  if (e == 0) {
    if (copy >= 0) {
      close(copy);
      unlink(kept);
    }
    if (close(to) != 0) {
      fprintf(stderr, "%s: %s: %s\n", program, f->name, strerror(errno));
      return false;
    }
    return true;
  }
  if (copy < 0) {
    close(to);
    fprintf(stderr, "%s: cannot write %s: %s; it holds a part of the new text\n", program, f->name,
            strerror(e));
    return false;
  }
  const int back = put_back(to, copy, was);
  close(to);
  close(copy);
  if (back != 0) {
    fprintf(stderr,
            "%s: cannot write %s: %s; its old text could not be put back (%s) and is kept in %s\n",
            program, f->name, strerror(e), strerror(back), kept);
    return false;
  }
  unlink(kept);
  fprintf(stderr, "%s: cannot write %s: %s; %s left as it was\n", program, f->name, strerror(e),
          f->name);
  return false;
}
