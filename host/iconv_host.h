/*
 * A small host iconv framework: finds the module for a pair of encodings,
 * named FROM%TO.so, in a module directory, and drives its entry points the
 * way a C library's iconv framework does.
 */
#ifndef ICONV_HOST_H
#define ICONV_HOST_H

#include <stddef.h>

#include "iconv_engine/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The entry points of one loaded module. iconvstr and iconvctl may be NULL
 * for a module that lacks them; the others are required. */
typedef struct icv_module {
  void *lib;
  void *(*open)(void);
  void *(*open_attr)(int flag, void *attr);
  size_t (*iconv)(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
  size_t (*iconvstr)(char *inarray, size_t *inlen, char *outarray, size_t *outlen, int flag);
  int (*iconvctl)(void *cd, int request, void *arg);
  void (*close)(void *cd);
  /* Present in a module built on the generic engine (all of them, or none
   * is bound), whose calls are those of iconv_engine/iconv_module.h: its
   * source reader's answers about input, which leave the handle as it was;
   * why a call returned and what it counted; the last call of a text; the
   * most output an input can need. NULL in a module built elsewhere. */
  size_t (*illegal_length)(void *cd, const char *in, size_t left);
  size_t (*clean_end)(void *cd, const char *in, size_t left);
  int (*outcome)(void *cd, generic_iconv_outcome *out);
  size_t (*end)(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
  size_t (*max_output)(void *cd, size_t inbytes);
} icv_module;

/* An open conversion: its module and the module's handle. */
typedef struct icv_host {
  icv_module module;
  void *cd;
} icv_host;

/* Loads FROM%TO.so from module_dir. 0 on success; -1 with errno EINVAL for a
 * name that cannot be a module name (empty, or holding '/' or '%'), ENOENT
 * when no such module is found, ELIBBAD when the file is there but the
 * dynamic loader refuses it (icv_host_load_error() then says why), ENOEXEC
 * when it lacks an entry point. */
int icv_module_load(icv_module *m, const char *module_dir, const char *fromcode,
                    const char *tocode);
void icv_module_unload(icv_module *m);

/* The dynamic loader's message for the last load that failed with
 * ELIBBAD, in the calling thread; read once. */
const char *icv_host_load_error(void);

/* The flags that the suffixes of a target name ask for ("//IGNORE",
 * "//TRANSLIT", in any order); the bare name is copied to name (size bytes).
 * -1 with errno EINVAL for an unknown suffix or a name that does not fit. */
int icv_parse_target(const char *tocode, char *name, size_t size, int *flags);

/* iconv_open(3) for the host: the target may carry suffixes. The module is
 * opened with _icv_open, or with _icv_open_attr when flags (from the
 * suffixes and the argument together) are nonzero. NULL with errno set on
 * failure (as icv_module_load, or what the module's open reports). */
icv_host *icv_host_open(const char *module_dir, const char *tocode, const char *fromcode,
                        int flags);
size_t icv_host_iconv(icv_host *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft);
/* _icv_iconvctl of the module, or -1 with ENOTSUP if it has none. */
int icv_host_ctl(icv_host *h, int request, int *arg);
void icv_host_close(icv_host *h);

/* Lists the pairs that module_dir holds, calling fn for each module name
 * (FROM and TO). The number of pairs, or -1 with errno if the directory
 * cannot be read. */
int icv_host_list(const char *module_dir, void (*fn)(const char *from, const char *to, void *ctx),
                  void *ctx);

#ifdef __cplusplus
}
#endif

#endif
