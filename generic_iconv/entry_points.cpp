/*
 * The entry points every module on the engine shares, where a call from the
 * host framework comes in. They know nothing of the encodings: _icv_open
 * and the conversion call behind _icv_iconv, defined by each module
 * (module_hooks.h), wire those.
 */
#include "iconv_engine/iconv_module.h"

#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/module_hooks.h"
#include "platform/icv_assert.h"

#define ICV_FAILED ((void *)-1)
#define ICVSTR_FLAGS (GENERIC_STR_SKIP_NUL | GENERIC_STR_REPLACE_ILLEGAL)
#define DISCARD_FLAGS (GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID)

extern "C" {

void *_icv_open_attr(int flag, void *attr) {
  (void)attr;
  void *cd = _icv_open();
  if (cd == ICV_FAILED) return cd;
  // Every bit is kept, also those without a meaning: a caller reading the
  // flags back gets what it passed.
  ((generic_iconv_state *)cd)->flags = flag;
  return cd;
}

// The module's own conversion call gives exactly what _generic_iconv gives.
size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                  size_t *outbytesleft) {
  if (is_no_handle(cd)) {
    errno = EBADF;
    return (size_t)-1;
  }
  return icv_module_iconv((generic_iconv_state *)cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

void _icv_close(void *cd) {
  if (is_no_handle(cd)) {
    errno = EBADF;
    return;
  }
  _generic_iconv_close((generic_iconv_state *)cd);
  free(cd);
}

size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen, int flag) {
  void *cd = _icv_open_attr(flag & ICVSTR_FLAGS, NULL);
  if (cd == ICV_FAILED) return (size_t)-1;
  generic_iconv_state *st = (generic_iconv_state *)cd;
  st->via_iconvstr = 1;

  char *in = inarray;
  char *out = outarray;
  size_t result = _icv_iconv(cd, &in, inlen, &out, outlen);
  const int pending = st->_errno;
  if (pending == 0) {
    if (_icv_iconv(cd, NULL, inlen, &out, outlen) == (size_t)-1) result = (size_t)-1;
  } else if (pending == EILSEQ || pending == EINVAL) {
    // What was converted before the bad character is still flushed; the
    // caller learns of the bad character, not of the flush.
    (void)_icv_iconv(cd, NULL, inlen, &out, outlen);
    errno = pending;
  }
  const int saved_errno = errno;
  _icv_close(cd);
  errno = saved_errno;
  return result;
}

int _icv_iconvctl(void *cd, int request, void *arg) {
  // The all-ones pointer of a failed open is as much no handle as NULL.
  ICV_ASSERT_TEXT(!is_no_handle(cd) && arg != NULL, "cd != NULL && arg != NULL");
  generic_iconv_state *st = (generic_iconv_state *)cd;
  int *value = (int *)arg;
  switch ((uint32_t)request) {
    case ICVCTL_GET_FLAGS:
      *value = st->flags;
      return 0;
    case ICVCTL_GET_DISCARD:
      *value = (st->flags & DISCARD_FLAGS) != 0;
      return 0;
    case ICVCTL_GET_TRANSLITERATE:
      *value = (st->flags & GENERIC_TRANSLITERATE) != 0;
      return 0;
    case ICVCTL_SET_FLAGS:
      st->flags = *value;
      return 0;
    case ICVCTL_SET_DISCARD:
      st->flags = *value ? (st->flags | DISCARD_FLAGS) : (st->flags & ~DISCARD_FLAGS);
      return 0;
    case ICVCTL_SET_TRANSLITERATE:
      st->flags =
          *value ? (st->flags | GENERIC_TRANSLITERATE) : (st->flags & ~GENERIC_TRANSLITERATE);
      return 0;
    case ICVCTL_GET_CTL7_VALUE:
      *value = st->ctl7_value;
      return 0;
    default:
      errno = ENOTSUP;
      return -1;
  }
}

}  // extern "C"
