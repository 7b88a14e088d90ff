#include "host/icvconv/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/icvconv/diagnostics.h"
#include "host/icvconv/in_place.h"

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

static void remove_temp_and_die(int sig, siginfo_t *info, void *) {
  // A write past the file size limit fails with EFBIG, and the kernel sends
  // SIGXFSZ as if from the process itself: that write error is reported as
  // any other, while a SIGXFSZ that someone sends ends the process.
  if (sig == SIGXFSZ && info != NULL && info->si_code == SI_USER && info->si_pid == getpid())
    return;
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
  sa.sa_sigaction = remove_temp_and_die;
  sa.sa_flags = SA_SIGINFO;
  sigfillset(&sa.sa_mask);
  for (int sig : fatal_signals) {
    struct sigaction was;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (sigaction(sig, NULL, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, NULL);
  }
}

// The directory of a path, as a message names it.
static void directory_of(const char *path, char *out, size_t size) {
  const char *slash = strrchr(path, '/');
  if (slash == NULL) {
    snprintf(out, size, ".");
  } else if (slash == path) {
    snprintf(out, size, "/");
  } else {
    snprintf(out, size, "%.*s", (int)(slash - path), path);
  }
}

// Parses the decimal number at *p, moving past it; false where none is.
static bool skip_number(const char **p, long *value) {
  const char *s = *p;
  long v = 0;
  while (*s >= '0' && *s <= '9' && v <= INT_MAX) v = v * 10 + (*s++ - '0');
  if (s == *p || v > INT_MAX) return false;
  *p = s;
  *value = v;
  return true;
}

const int kNotADescriptor = -1;
const int kAnotherProcess = -2;

// The descriptor of this process that a name stands for by the system's
// own names: /dev/stdin, /dev/stdout, /dev/stderr, and N in this process's
// descriptor directory however it is reached (/dev/fd, /proc/self/fd,
// /proc/thread-self/fd, /proc/PID/fd). kAnotherProcess for N in another
// process's, kNotADescriptor for every other name. Such a name is a link
// that the system makes to whatever the descriptor holds, with a made-up
// path for some (a pipe, a deleted file), so it is never followed.
static int descriptor_named(const char *name) {
  const char *slash = strrchr(name, '/');
  const char *base = slash ? slash + 1 : name;
  int standard = kNotADescriptor;
  if (strcmp(base, "stdin") == 0) standard = STDIN_FILENO;
  if (strcmp(base, "stdout") == 0) standard = STDOUT_FILENO;
  if (strcmp(base, "stderr") == 0) standard = STDERR_FILENO;
  long number = -1;
  const char *digits = base;
  if (standard < 0 && (!skip_number(&digits, &number) || *digits != '\0')) return kNotADescriptor;
  char dir[4096];
  if (slash != NULL && (size_t)(slash - name) >= sizeof dir) return kNotADescriptor;
  directory_of(name, dir, sizeof dir);
  char real[PATH_MAX];
  if (realpath(dir, real) == NULL) return kNotADescriptor;
  if (standard >= 0) return strcmp(real, "/dev") == 0 ? standard : kNotADescriptor;
  // /proc/PID/fd or /proc/PID/task/TID/fd: /proc/self and
  // /proc/thread-self resolve to these.
  const char *p = real;
  long pid = 0;
  long tid = 0;
  if (strncmp(p, "/proc/", 6) != 0) return kNotADescriptor;
  p += 6;
  if (!skip_number(&p, &pid)) return kNotADescriptor;
  if (strncmp(p, "/task/", 6) == 0) {
    p += 6;
    if (!skip_number(&p, &tid)) return kNotADescriptor;
  }
  if (strcmp(p, "/fd") != 0) return kNotADescriptor;
  return pid == (long)getpid() ? (int)number : kAnotherProcess;
}

// Output to a descriptor the process was given: written as it is open,
// from its offset and with its own flags.
static bool use_descriptor(output_file *f, int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    fprintf(stderr, "%s: %s: descriptor %d is not open\n", program, f->name, fd);
    return false;
  }
  if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) {
    fprintf(stderr, "%s: %s: descriptor %d is not open for writing\n", program, f->name, fd);
    return false;
  }
  f->fd = fd;
  // A pipe as large as one write of converted text, so that the
  // converter and its reader take turns less often; where the system
  // does not allow it, the pipe stays as it is.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  return true;
}

// Devices, FIFOs and sockets are written as they are; opening a FIFO waits
// for its reader, as a shell's redirection does.
static bool open_directly(output_file *f, const char *path) {
  f->fd = open(path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (f->fd < 0) {
    fprintf(stderr, "%s: cannot open %s: %s\n", program, f->name, strerror(errno));
    return false;
  }
  f->owned = true;
  return true;
}

// A temporary file in TMPDIR (or /tmp), for a target beside which no file
// can be made: its text is copied into the target once the conversion
// succeeded.
static int make_temp_elsewhere(output_file *f) {
  const int n = snprintf(f->temp, sizeof f->temp, "%s/icvconv.XXXXXX", temp_directory());
  if (n < 0 || (size_t)n >= sizeof f->temp) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return mkostemp(f->temp, O_CLOEXEC);
}

bool output_open(output_file *f, const char *name) {
  f->fd = -1;
  f->temp[0] = '\0';
  f->owned = false;
  f->replace = false;
  f->existed = false;
  f->in_place = false;
  catch_signals();
  if (name == NULL || strcmp(name, "-") == 0) {
    f->name = "standard output";
    return use_descriptor(f, STDOUT_FILENO);
  }
  f->name = name;
  // Symbolic links are followed to the file they name, which may not exist
  // yet: output through a link goes to its target, as a shell's redirection
  // does. The system's names of descriptors end the walk.
  char *at = f->path;
  if (strlen(name) >= sizeof f->path) {
    fprintf(stderr, "%s: %s: %s\n", program, name, strerror(ENAMETOOLONG));
    return false;
  }
  strcpy(at, name);
  for (int hops = 0;; ++hops) {
    const int fd = descriptor_named(at);
    if (fd >= 0) return use_descriptor(f, fd);
    struct stat st;
    if (fd == kAnotherProcess) {
      // Its file reached by path would be another file than the one the
      // process writes, and its offset another offset.
      if (stat(at, &st) == 0 && !S_ISREG(st.st_mode)) return open_directly(f, at);
      fprintf(stderr, "%s: %s: a descriptor of another process; name its file instead\n", program,
              name);
      return false;
    }
    if (lstat(at, &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char link[4096];
    const ssize_t n = hops == 40 ? -1 : readlink(at, link, sizeof link - 1);
    if (n < 0) {
      fprintf(stderr, "%s: %s: %s\n", program, name, strerror(hops == 40 ? ELOOP : errno));
      return false;
    }
    link[n] = '\0';
    const char *slash = strrchr(at, '/');
    const size_t dir = link[0] == '/' || slash == NULL ? 0 : (size_t)(slash - at + 1);
    if (dir + (size_t)n >= sizeof f->path) {
      fprintf(stderr, "%s: %s: %s\n", program, name, strerror(ENAMETOOLONG));
      return false;
    }
    memcpy(at + dir, link, (size_t)n + 1);
  }
  f->existed = stat(f->path, &f->old) == 0;
  if (f->existed && !S_ISREG(f->old.st_mode)) return open_directly(f, f->path);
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
  char dir[4096];
  directory_of(f->path, dir, sizeof dir);
  sigset_t old;
  block_signals(&old);
  f->fd = mkostemp(f->temp, O_CLOEXEC);
  const int beside = errno;
  int elsewhere = 0;
  if (f->fd < 0 && f->existed) {
    // No file can be made beside it (a directory the user may not write):
    // the text is made elsewhere and copied into the file in place.
    f->fd = make_temp_elsewhere(f);
    elsewhere = errno;
    f->in_place = f->fd >= 0;
  }
  if (f->fd >= 0) {
    memcpy(pending_temp, f->temp, sizeof pending_temp);
    have_pending_temp = 1;
  }
  sigprocmask(SIG_SETMASK, &old, NULL);
  if (f->fd < 0) {
    if (f->existed)
      fprintf(stderr,
              "%s: cannot write %s: no file can be made beside it in %s (%s) nor in %s%s (%s); "
              "set TMPDIR to a directory where one can\n",
              program, name, dir, strerror(beside), temp_directory(), temp_directory_note(),
              strerror(elsewhere));
    else
      fprintf(stderr, "%s: cannot create %s: no file can be made in %s: %s\n", program, name, dir,
              strerror(beside));
    f->temp[0] = '\0';
    return false;
  }
  f->owned = true;
  f->replace = true;
  return true;
}

bool output_write(output_file *f, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(f->fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (f->in_place)
        fprintf(stderr, "%s: %s: write error in %s%s: %s\n", program, f->name, temp_directory(),
                temp_directory_note(), strerror(errno));
      else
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

static bool copy_in_place(output_file *f) {
  sigset_t old;
  block_signals(&old);
  const bool ok = write_in_place(f);
  close(f->fd);
  f->fd = -1;
  forget_temp(f, true);
  sigprocmask(SIG_SETMASK, &old, NULL);
  return ok;
}

bool output_commit(output_file *f) {
  if (!f->replace) {
    if (!f->owned) return true;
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
    if (f->owned && f->fd >= 0) close(f->fd);
    f->fd = -1;
    return;
  }
  if (f->fd >= 0) close(f->fd);
  f->fd = -1;
  forget_temp(f, true);
}
