/*
 * The entry points through which a host iconv framework drives a module
 * built on the engine. A handle is an opaque pointer to a
 * generic_iconv_state; failures are reported the iconv way, with errno set:
 * (void *)-1 from the openers, (size_t)-1 from the converters, -1 from
 * _icv_iconvctl. A handle that is NULL or the all-ones pointer of a failed
 * open is no handle: _icv_iconv and _icv_close report EBADF, and
 * _icv_iconvctl stops the process (see there).
 */
#ifndef ICONV_ENGINE_ICONV_MODULE_H
#define ICONV_ENGINE_ICONV_MODULE_H

#include <stddef.h>

#include "iconv_engine/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Control requests of _icv_iconvctl; the argument is a pointer to an int. */
#define ICVCTL_GET_FLAGS 1
#define ICVCTL_GET_DISCARD 2
#define ICVCTL_GET_TRANSLITERATE 3
#define ICVCTL_SET_FLAGS 4
#define ICVCTL_SET_DISCARD 5
#define ICVCTL_SET_TRANSLITERATE 6
#define ICVCTL_GET_CTL7_VALUE 7

/* Defined by each module: the only place that knows its pair of encodings. */
GENERIC_ICONV_EXPORT void *_icv_open(void);

GENERIC_ICONV_EXPORT void *_icv_open_attr(int flag, void *attr);
GENERIC_ICONV_EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                                       size_t *outbytesleft);
GENERIC_ICONV_EXPORT size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray,
                                          size_t *outlen, int flag);
/* Reads or sets the handle's flags by one of the ICVCTL_* requests above,
 * through arg, a pointer to an int: 0 on success, -1 with errno ENOTSUP for
 * any other request. A NULL or all-ones handle, or a NULL arg, is a
 * caller's bug, and by design the call does not return then: it stops the
 * process through the engine's assertion (a message on standard error
 * naming "cd != NULL && arg != NULL", then abort()), where _icv_iconv and
 * _icv_close return EBADF. */
GENERIC_ICONV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg);
GENERIC_ICONV_EXPORT void _icv_close(void *cd);

#ifdef __cplusplus
}
#endif

#endif
