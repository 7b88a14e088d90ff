/*
 * A conversion module of the same interface that shares nothing else with
 * the generic engine: UCS-4LE to ISO-8859-1 with a handle of its own, a
 * single int of flags. A converter that looked inside handles for the
 * engine's record would read past this one.
 */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* The flag bits this module honours, with the values of the interface. */
enum {
  STR_REPLACE_ILLEGAL = 0x0002,
  DISCARD_ILLEGAL = 0x0100,
  DISCARD_NON_ID = 0x0800,
};

typedef struct {
  int flags;
} latin1_handle;

EXPORT void *_icv_open_attr(int flags, void *attr) {
  (void)attr;
  latin1_handle *h = malloc(sizeof *h);
  if (h == NULL) {
    errno = ENOMEM;
    return (void *)-1;
  }
  h->flags = flags;
  return h;
}

EXPORT void *_icv_open(void) { return _icv_open_attr(0, NULL); }

EXPORT void _icv_close(void *cd) {
  if (cd == NULL) {
    errno = EBADF;
    return;
  }
  free(cd);
}

EXPORT int _icv_iconvctl(void *cd, int request, void *arg) {
  latin1_handle *h = cd;
  int *v = arg;
  switch (request) {
    case 1:
      *v = h->flags;
      return 0;
    case 4:
      h->flags = *v;
      return 0;
    default:
      errno = ENOTSUP;
      return -1;
  }
}

EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
  latin1_handle *h = cd;
  if (h == NULL) {
    errno = EBADF;
    return (size_t)-1;
  }
  if (inbuf == NULL || *inbuf == NULL) return 0; /* nothing held back */
  size_t count = 0;
  while (*inleft > 0) {
    if (*inleft < 4) {
      errno = EINVAL;
      return (size_t)-1;
    }
    const unsigned char *p = (const unsigned char *)*inbuf;
    const uint32_t v = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    const int illegal =
        (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF || v > 0x7FFFFFFF;
    int out = -1; /* -1: nothing written */
    if (illegal) {
      if (h->flags & DISCARD_ILLEGAL) {
      } else if (h->flags & STR_REPLACE_ILLEGAL) {
        out = '?';
      } else {
        errno = EILSEQ;
        return (size_t)-1;
      }
    } else if (v == 0xFEFF) {
    } else if (v <= 0xFF) {
      out = (int)v;
    } else {
      ++count;
      if (!(h->flags & DISCARD_NON_ID)) out = '?';
    }
    if (out >= 0) {
      if (*outleft == 0) {
        errno = E2BIG;
        return (size_t)-1;
      }
      *(*outbuf)++ = (char)out;
      --*outleft;
    }
    *inbuf += 4;
    *inleft -= 4;
  }
  return count;
}
