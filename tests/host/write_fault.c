/*
 * Preloaded into the converter, makes one file behave as if its disk were
 * full: WRITE_FAULT_FILE names it, WRITE_FAULT_ROOM is how many bytes it
 * may hold (a write that would end beyond fails with ENOSPC once what fits
 * is written, as on a full disk), and WRITE_FAULT_RESERVE says what a
 * reservation of room for it does: "unsupported" (EOPNOTSUPP, as on a file
 * system that cannot reserve), "full" (ENOSPC) or, unset, what the file
 * system does. Every other file is written as usual.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int is_target(int fd) {
  const char *path = getenv("WRITE_FAULT_FILE");
  struct stat want;
  struct stat have;
  if (path == NULL || stat(path, &want) != 0 || fstat(fd, &have) != 0) return 0;
  return want.st_dev == have.st_dev && want.st_ino == have.st_ino;
}

/* How much of n bytes at offset at fits in the room: -1 with ENOSPC where
 * none does. */
static ssize_t fitting(off_t at, size_t n) {
  const char *room_text = getenv("WRITE_FAULT_ROOM");
  if (room_text == NULL) return (ssize_t)n;
  const off_t room = (off_t)strtoll(room_text, NULL, 10);
  if (n == 0 || at + (off_t)n <= room) return (ssize_t)n;
  if (at >= room) {
    errno = ENOSPC;
    return -1;
  }
  return (ssize_t)(room - at);
}

static off_t offset_of_write(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : 0;
  }
  return lseek(fd, 0, SEEK_CUR);
}

ssize_t write(int fd, const void *buf, size_t n) {
  static ssize_t (*real)(int, const void *, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  if (is_target(fd)) {
    const ssize_t fits = fitting(offset_of_write(fd), n);
    if (fits < 0) return -1;
    n = (size_t)fits;
  }
  return real(fd, buf, n);
}

static ssize_t positioned(const char *name, int fd, const void *buf, size_t n, off_t at) {
  ssize_t (*real)(int, const void *, size_t, off_t) =
      (ssize_t(*)(int, const void *, size_t, off_t))dlsym(RTLD_NEXT, name);
  if (is_target(fd)) {
    const ssize_t fits = fitting(at, n);
    if (fits < 0) return -1;
    n = (size_t)fits;
  }
  return real(fd, buf, n, at);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
  return positioned("pwrite", fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t at) {
  return positioned("pwrite64", fd, buf, n, at);
}

/* 0, or the errno a reservation for the target fails with. */
static int refused_reservation(int fd) {
  const char *how = getenv("WRITE_FAULT_RESERVE");
  if (how == NULL || !is_target(fd)) return 0;
  if (strcmp(how, "unsupported") == 0) return EOPNOTSUPP;
  if (strcmp(how, "full") == 0) return ENOSPC;
  return 0;
}

static int reserve(const char *name, int fd, int mode, off_t at, off_t len) {
  const int e = refused_reservation(fd);
  if (e != 0) {
    errno = e;
    return -1;
  }
  int (*real)(int, int, off_t, off_t) = (int (*)(int, int, off_t, off_t))dlsym(RTLD_NEXT, name);
  return real(fd, mode, at, len);
}

int fallocate(int fd, int mode, off_t at, off_t len) {
  return reserve("fallocate", fd, mode, at, len);
}

int fallocate64(int fd, int mode, off_t at, off_t len) {
  return reserve("fallocate64", fd, mode, at, len);
}

static int posix_reserve(const char *name, int fd, off_t at, off_t len) {
  const int e = refused_reservation(fd);
  if (e != 0) return e;
  int (*real)(int, off_t, off_t) = (int (*)(int, off_t, off_t))dlsym(RTLD_NEXT, name);
  return real(fd, at, len);
}

int posix_fallocate(int fd, off_t at, off_t len) {
  return posix_reserve("posix_fallocate", fd, at, len);
}

int posix_fallocate64(int fd, off_t at, off_t len) {
  return posix_reserve("posix_fallocate64", fd, at, len);
}
