#include "host/icvconv/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char *program = "icvconv";

// The one piece of process-wide state: the name of the temporary file, so
// that a signal handler can remove it before the signal ends the process.
// It is set and cleared with signals blocked, and only read by the handler.
static char pending_temp[4096];
static volatile sig_atomic_t have_pending_temp = 0;

// Every signal whose default action ends the process and that a handler
// can catch.
static const int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE,   SIGALRM,
                                    SIGUSR1, SIGUSR2, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                                    SIGPOLL, SIGSYS,  SIGTRAP,   SIGBUS,  SIGFPE,    SIGILL,
                                    SIGSEGV, SIGABRT, SIGSTKFLT, SIGPWR};

static void remove_temp_and_die(int sig) {
  if (have_pending_temp) unlink(pending_temp);
  signal(sig, SIG_DFL);
  // Delivered with its usual effect once the handler returns and the
  // signal is unblocked.
  raise(sig);
}

static void block_signals(sigset_t *old) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, old);
}

static void catch_signals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = remove_temp_and_die;
  sigfillset(&sa.sa_mask);
  for (int sig : fatal_signals) {
    struct sigaction was;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (sigaction(sig, NULL, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, NULL);
  }
}

// Follows symbolic links to the file they name, which may not exist yet:
// output through a link goes to its target, as a shell's redirection does.
static bool follow_links(const char *name, char *out, size_t size) {
  if (strlen(name) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  strcpy(out, name);
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    char link[4096];
    const ssize_t n = readlink(out, link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      strcpy(out, link);
    } else {
      char *slash = strrchr(out, '/');
      const size_t dir = slash ? (size_t)(slash - out + 1) : 0;
      if (dir + (size_t)n >= size) {
        errno = ENAMETOOLONG;
        return false;
      }
      memcpy(out + dir, link, (size_t)n + 1);
    }
  }
}

// A temporary file in TMPDIR (or /tmp), for a target beside which no file
// can be made: its text is copied into the target once the conversion
// succeeded.
static int make_temp_elsewhere(output_file *f) {
  const char *dir = getenv("TMPDIR");
  if (dir == NULL || *dir == '\0') dir = "/tmp";
  const int n = snprintf(f->temp, sizeof f->temp, "%s/icvconv.XXXXXX", dir);
  if (n < 0 || (size_t)n >= sizeof f->temp) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return mkostemp(f->temp, O_CLOEXEC);
}

bool output_open(output_file *f, const char *name) {
  f->temp[0] = '\0';
  f->replace = false;
  f->existed = false;
  f->in_place = false;
  if (name == NULL || strcmp(name, "-") == 0) {
    f->fd = STDOUT_FILENO;
    f->name = "standard output";
    // A pipe as large as one write of converted text, so that the
    // converter and its reader take turns less often; where the system
    // does not allow it, the pipe stays as it is.
    struct stat st;
    if (fstat(f->fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(f->fd, F_SETPIPE_SZ, 1 << 20);
    return true;
  }
  f->name = name;
  // Devices, FIFOs and sockets are written as they are, also when named
  // through a link the system resolves itself (/dev/stdout, /dev/fd/N, a
  // shell's process substitution); opening a FIFO waits for its reader, as
  // a shell's redirection does.
  struct stat target;
  if (stat(name, &target) == 0 && !S_ISREG(target.st_mode)) {
    f->fd = open(name, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (f->fd < 0) {
      fprintf(stderr, "%s: cannot open %s: %s\n", program, name, strerror(errno));
      return false;
    }
    return true;
  }
  if (!follow_links(name, f->path, sizeof f->path)) {
    fprintf(stderr, "%s: %s: %s\n", program, name, strerror(errno));
    return false;
  }
  f->existed = stat(f->path, &f->old) == 0;
  // Replacing needs only the directory to be writable; a file the user
  // could not have written is refused all the same.
  if (f->existed && faccessat(AT_FDCWD, f->path, W_OK, AT_EACCESS) != 0) {
    fprintf(stderr, "%s: cannot write %s: %s\n", program, name, strerror(errno));
    return false;
  }
  // In the same directory, so that the rename that commits it is atomic.
  const char *slash = strrchr(f->path, '/');
  const int dir_len = slash ? (int)(slash - f->path + 1) : 0;
  const int n = snprintf(f->temp, sizeof f->temp, "%.*s.%s.XXXXXX", dir_len, f->path,
                         slash ? slash + 1 : f->path);
  if (n < 0 || (size_t)n >= sizeof f->temp) {
    fprintf(stderr, "%s: %s: name too long\n", program, name);
    f->temp[0] = '\0';
    return false;
  }
  catch_signals();
  sigset_t old;
  block_signals(&old);
  f->fd = mkostemp(f->temp, O_CLOEXEC);
  int e = errno;
  if (f->fd < 0 && f->existed) {
    // No file can be made beside it (a directory the user may not write):
    // the text is made elsewhere and copied into the file in place.
    f->fd = make_temp_elsewhere(f);
    e = errno;
    f->in_place = f->fd >= 0;
  }
  if (f->fd >= 0) {
    memcpy(pending_temp, f->temp, sizeof pending_temp);
    have_pending_temp = 1;
  }
  sigprocmask(SIG_SETMASK, &old, NULL);
  if (f->fd < 0) {
    fprintf(stderr, "%s: cannot create %s: %s\n", program, name, strerror(e));
    f->temp[0] = '\0';
    return false;
  }
  f->replace = true;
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

static void forget_temp(output_file *f, bool remove) {
  sigset_t old;
  block_signals(&old);
  if (remove) unlink(f->temp);
  have_pending_temp = 0;
  sigprocmask(SIG_SETMASK, &old, NULL);
  f->temp[0] = '\0';
}

// Copies the finished text into the target itself, which keeps its inode,
// owner and permissions; then the temporary file goes.
static bool copy_in_place(output_file *f) {
  const int to = open(f->path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = to >= 0 && lseek(f->fd, 0, SEEK_SET) == 0;
  char chunk[64 * 1024];
  while (ok) {
    const ssize_t n = read(f->fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(to, chunk + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w;
    }
  }
  const int e = errno;
  if (to >= 0 && close(to) != 0 && ok) ok = false;
  if (!ok) fprintf(stderr, "%s: cannot write %s: %s\n", program, f->name, strerror(ok ? e : errno));
  close(f->fd);
  f->fd = -1;
  forget_temp(f, true);
  return ok;
}

bool output_commit(output_file *f) {
  if (!f->replace) {
    if (f->fd == STDOUT_FILENO) return true;
    if (close(f->fd) != 0) {
      fprintf(stderr, "%s: %s: %s\n", program, f->name, strerror(errno));
      return false;
    }
    return true;
  }
  if (f->in_place) return copy_in_place(f);
  mode_t mode;
  if (f->existed) {
    // The owner is kept where the user may give the file away (root), the
    // group where the user belongs to it; otherwise the new file is the
    // user's. Set-user-ID and set-group-ID bits never pass to new content.
    const bool owned = fchown(f->fd, f->old.st_uid, f->old.st_gid) == 0 ||
                       fchown(f->fd, (uid_t)-1, f->old.st_gid) == 0;
    (void)owned;
    mode = f->old.st_mode & 01777;
  } else {
    // A new file gets what the umask leaves of 0666, as if the shell had
    // created it.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // The new text reaches the disk before it takes the old text's place, so
  // that a crash cannot leave an empty file where the old one was; a file
  // that did not exist has nothing to lose and is left to the system.
  if (fchmod(f->fd, mode) != 0 || (f->existed && fsync(f->fd) != 0)) {
    fprintf(stderr, "%s: %s: %s\n", program, f->name, strerror(errno));
    close(f->fd);
    f->fd = -1;
    forget_temp(f, true);
    return false;
  }
  sigset_t old;
  block_signals(&old);
  const bool renamed = rename(f->temp, f->path) == 0;
  const int e = errno;
  if (renamed) {
    have_pending_temp = 0;
    f->temp[0] = '\0';
  }
  sigprocmask(SIG_SETMASK, &old, NULL);
  if (!renamed && f->existed && (e == EPERM || e == EACCES)) {
    // A directory that lets the user make files but not replace this one
    // (sticky, the file another's): copied in place instead.
    return copy_in_place(f);
  }
  const bool closed = close(f->fd) == 0;
  const int ce = errno;
  f->fd = -1;
  if (!renamed) {
    forget_temp(f, true);
    fprintf(stderr, "%s: cannot replace %s: %s\n", program, f->name, strerror(e));
    return false;
  }
  if (!closed) {
    fprintf(stderr, "%s: %s: %s\n", program, f->name, strerror(ce));
    return false;
  }
  return true;
}

void output_discard(output_file *f) {
  if (!f->replace) {
    if (f->fd != STDOUT_FILENO && f->fd >= 0) close(f->fd);
    f->fd = -1;
    return;
  }
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
  forget_temp(f, true);
}
