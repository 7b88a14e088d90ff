/*
 * The host framework stand-in. Encoding names come from users, so they are
 * checked before they become part of a path: a name with a '/' could
 * otherwise load a library from anywhere.
 */
#include "host/iconv_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "iconv_engine/generic_iconv.h"

namespace {

// The '%' is refused because it separates the two names in a module's file name: "A%B" with "C"
// and "A" with "B%C" would both ask for A%B%C.so.
bool valid_name(const char *name) {
  if (name == NULL || *name == '\0') return false;
  return strchr(name, '/') == NULL && strchr(name, '%') == NULL;
}

// The slot is written even when the symbol is missing, so it then holds NULL, which is how callers
// later tell that an optional entry point is absent.
template <typename F>
bool bind(void *lib, const char *symbol, F *slot) {
  void *p = dlsym(lib, symbol);
  *slot = reinterpret_cast<F>(p);
  return p != NULL;
}

// NULL with *refused set when the file is there but cannot be loaded.
void *load_exact(const char *dir, const char *from, const char *to, bool *refused) {
  char path[4096];
  const int n = snprintf(path, sizeof path, "%s/%s%%%s.so", dir, from, to);
  // A path that was cut short could name some other file, so it counts as not found and *refused
  // keeps the caller's value.
  if (n < 0 || (size_t)n >= sizeof path) return NULL;
  // RTLD_NOW makes unresolved symbols fail the load here instead of during a conversion;
  // RTLD_LOCAL keeps modules apart, since they all export the same entry point names.
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  *refused = lib == NULL && access(path, F_OK) == 0;
  return lib;
}

// Converts ASCII letters only, whatever the locale, and terminates out for any size of at least 1.
void upper(const char *s, char *out, size_t size) {
  size_t i = 0;
  for (; s[i] != '\0' && i + 1 < size; ++i)
    out[i] = (s[i] >= 'a' && s[i] <= 'z') ? (char)(s[i] - 'a' + 'A') : s[i];
  out[i] = '\0';
}

}  // namespace

extern "C" {

int icv_module_load(icv_module *m, const char *module_dir, const char *fromcode,
                    const char *tocode) {
  // Cleared first, so that after any failure m holds no library and icv_module_unload on it does
  // nothing.
  memset(m, 0, sizeof *m);
  if (!valid_name(fromcode) || !valid_name(tocode)) {
    errno = EINVAL;
    return -1;
  }
  // Encoding names are case-insensitive; modules are named in upper case.
  bool refused = false;
  void *lib = load_exact(module_dir, fromcode, tocode, &refused);
  // A file that is there but refused ends the search: a second dlopen could replace the loader
  // message that icv_host_load_error is to return.
  if (lib == NULL && !refused) {
    char from_up[256], to_up[256];
    upper(fromcode, from_up, sizeof from_up);
    upper(tocode, to_up, sizeof to_up);
    lib = load_exact(module_dir, from_up, to_up, &refused);
  }
  if (lib == NULL) {
    errno = refused ? ELIBBAD : ENOENT;
    return -1;
  }
  m->lib = lib;
  const bool complete = bind(lib, "_icv_open", &m->open) &&
                        bind(lib, "_icv_open_attr", &m->open_attr) &&
                        bind(lib, "_icv_iconv", &m->iconv) && bind(lib, "_icv_close", &m->close);
  // Optional entry points: a module without them is still a module.
  (void)bind(lib, "_icv_iconvstr", &m->iconvstr);
  (void)bind(lib, "_icv_iconvctl", &m->iconvctl);
  const bool engine = bind(lib, "_generic_iconv_illegal_length", &m->illegal_length) &&
                      bind(lib, "_generic_iconv_clean_end", &m->clean_end) &&
                      bind(lib, "_generic_iconv_outcome", &m->outcome) &&
                      bind(lib, "_generic_iconv_end", &m->end) &&
                      bind(lib, "_generic_iconv_max_output", &m->max_output);
  // The chain above stops at the first missing symbol, with earlier slots already bound. Clearing
  // all five lets a caller test one pointer for the whole group.
  if (!engine) {
    m->illegal_length = NULL;
    m->clean_end = NULL;
    m->outcome = NULL;
    m->end = NULL;
    m->max_output = NULL;
  }
  if (!complete) {
    // Unloading comes before errno is set, because dlclose may change errno.
    icv_module_unload(m);
    errno = ENOEXEC;
    return -1;
  }
  return 0;
}

const char *icv_host_load_error(void) {
  const char *e = dlerror();
  return e != NULL ? e : "unknown error";
}

void icv_module_unload(icv_module *m) {
  if (m->lib != NULL) dlclose(m->lib);
  memset(m, 0, sizeof *m);
}

// For "UTF-8//IGNORE//TRANSLIT" the name is the first 5 characters, then the loop sees a suffix of
// 6 and one of 8. An empty suffix, as in "UTF-8//", adds no flag. After an unknown suffix, name
// and *flags may already be partly filled in.
int icv_parse_target(const char *tocode, char *name, size_t size, int *flags) {
  *flags = 0;
  const char *suffix = strstr(tocode, "//");
  const size_t len = suffix ? (size_t)(suffix - tocode) : strlen(tocode);
  if (len + 1 > size) {
    errno = EINVAL;
    return -1;
  }
  memcpy(name, tocode, len);
  name[len] = '\0';
  while (suffix != NULL) {
    suffix += 2;
    const char *next = strstr(suffix, "//");
    const size_t n = next ? (size_t)(next - suffix) : strlen(suffix);
    // The length is compared too, since strncasecmp over 6 characters alone would also accept
    // "IGNORED".
    if (n == 6 && strncasecmp(suffix, "IGNORE", 6) == 0)
      *flags |= GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID;
    else if (n == 8 && strncasecmp(suffix, "TRANSLIT", 8) == 0)
      *flags |= GENERIC_TRANSLITERATE;
    else if (n != 0) {
      errno = EINVAL;
      return -1;
    }
    suffix = next;
  }
  return 0;
}

icv_host *icv_host_open(const char *module_dir, const char *tocode, const char *fromcode,
                        int flags) {
  char target[256];
  int suffix_flags;
  if (icv_parse_target(tocode, target, sizeof target, &suffix_flags) != 0) return NULL;
  icv_host *h = (icv_host *)calloc(1, sizeof *h);
  if (h == NULL) return NULL;
  // Only the target is stripped of suffixes; a "//" in fromcode fails the name check with EINVAL.
  if (icv_module_load(&h->module, module_dir, fromcode, target) != 0) {
    const int e = errno;
    free(h);
    errno = e;
    return NULL;
  }
  flags |= suffix_flags;
  h->cd = flags != 0 ? h->module.open_attr(flags, NULL) : h->module.open();
  // A module reports a failed open as (void *)-1, not NULL. No host is returned with such a
  // handle, so icv_host_close can pass cd on unchecked.
  if (h->cd == (void *)-1) {
    const int e = errno;
    icv_module_unload(&h->module);
    free(h);
    errno = e;
    return NULL;
  }
  return h;
}

size_t icv_host_iconv(icv_host *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft) {
  return h->module.iconv(h->cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

int icv_host_ctl(icv_host *h, int request, int *arg) {
  if (h->module.iconvctl == NULL) {
    errno = ENOTSUP;
    return -1;
  }
  return h->module.iconvctl(h->cd, request, arg);
}

void icv_host_close(icv_host *h) {
  if (h == NULL) return;
  // The handle goes first, because the code that closes it lives in the library being unloaded.
  h->module.close(h->cd);
  icv_module_unload(&h->module);
  free(h);
}

int icv_host_list(const char *module_dir, void (*fn)(const char *from, const char *to, void *ctx),
                  void *ctx) {
  DIR *d = opendir(module_dir);
  if (d == NULL) return -1;
  int count = 0;
  while (struct dirent *e = readdir(d)) {
    const char *name = e->d_name;
    const char *pct = strchr(name, '%');
    const size_t len = strlen(name);
    if (pct == NULL || pct == name || len < 4 || strcmp(name + len - 3, ".so") != 0) continue;
    char from[256], to[256];
    // For "A%BC.so" len is 7 and from_len 1, so to_len is 7 - 3 - 1 - 1 = 2. The '%' lies before
    // the three characters of ".so", so the subtraction cannot wrap.
    const size_t from_len = (size_t)(pct - name), to_len = len - 3 - from_len - 1;
    if (from_len >= sizeof from || to_len == 0 || to_len >= sizeof to) continue;
    memcpy(from, name, from_len);
    from[from_len] = '\0';
    memcpy(to, pct + 1, to_len);
    to[to_len] = '\0';
    // Both strings are local buffers, valid only during the call; fn must copy what it keeps.
    fn(from, to, ctx);
    ++count;
  }
  closedir(d);
  return count;
}

}  // extern "C"
