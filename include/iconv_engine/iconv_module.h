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

/*
 * Beyond the classic interface: what a caller that drives a module built on
 * the engine (a converter, say) needs so that it never has to read the
 * input by rules of its own. The flags go in the same word as the classic
 * ones (_icv_open_attr, ICVCTL_SET_FLAGS); the functions are exported by
 * every module built on the engine and by the engine library.
 */

/* A character without an identical target form fails the call with
 * EILSEQ at that character, nothing of it written, where it would
 * otherwise become the target's replacement character: discarding,
 * escaping and transliteration come first, and a character that the
 * transliteration cannot give falls to this. The outcome says
 * GENERIC_STOP_NON_ID, so that the caller can tell it from illegal input. */
#define GENERIC_FAIL_NON_ID 0x10000
/* With GENERIC_HEX_NON_ID or GENERIC_HEX_ILLEGAL: text that already reads
 * as an escape is protected. The first of six source characters that read
 * as one ("NI--" or "IL--" and two hexadecimal digits of either case) is
 * itself written as the escape of its own bytes, of the NI kind where
 * characters without a form are escaped, else of the IL kind; so
 * restoring what was escaped gives back exactly the source bytes. Where
 * the input of a call ends before such six characters could be told from
 * text, the call stops there with EINVAL, as at a character cut by the end
 * of the input; _generic_iconv_end decides with what there is. */
#define GENERIC_ESCAPE_LOOKALIKES 0x20000
/* With GENERIC_RESTORE_NON_ID: a run of adjacent NI-- escapes is restored
 * only where its bytes, taken together, read as whole, well-formed
 * characters of the target encoding (none of them NUL), as the target's
 * own reader reads them; any other run is converted as the text it is.
 * IL-- escapes give back the bytes they name, as without this flag. With
 * either restore flag, where the input of a call ends inside what may be
 * an escape or a run, the call stops before it with EINVAL and holds
 * nothing back; _generic_iconv_end decides with what there is. See
 * doc/policies.md. */
#define GENERIC_RESTORE_WELL_FORMED 0x40000

/* Why the last conversion call returned (generic_iconv_outcome.stop). */
#define GENERIC_STOP_DONE 0        /* all input converted (or a flush) */
#define GENERIC_STOP_OUTPUT_FULL 1 /* E2BIG: the next character does not fit */
#define GENERIC_STOP_ILLEGAL 2     /* EILSEQ: illegal input, no policy for it */
#define GENERIC_STOP_NON_ID 3      /* EILSEQ: no form, GENERIC_FAIL_NON_ID */
#define GENERIC_STOP_INCOMPLETE                                     \
  4                          /* EINVAL: the input ends inside a     \
                                character, or inside what may be an \
                                escape, of a call that is not the end */
#define GENERIC_STOP_NUL 5   /* a one-shot call reached a NUL */
#define GENERIC_STOP_OTHER 6 /* any other failure (errno says) */

/* Copies the outcome of the last conversion or flush call on the handle
 * into *out: why it returned, the input length of what stopped it (the
 * illegal sequence as the loop would take it, the character without a
 * form, the incomplete rest), and what it counted on the way, whether the
 * call succeeded or not. 0, or -1 with errno EBADF for no handle. */
GENERIC_ICONV_EXPORT int _generic_iconv_outcome(generic_iconv_state *st,
                                                generic_iconv_outcome *out);

/* Converts the last input of a text and ends the text. Like _generic_iconv,
 * except that nothing more is to come: a character cut by the end of the
 * input is illegal input, treated by the illegal policy as one sequence of
 * all the bytes left (fail: EINVAL, GENERIC_STOP_INCOMPLETE; discard:
 * nothing; replace: the replacement character; escape: IL--XX for each
 * byte), and escapes and look-alikes are decided with what there is. Once
 * all input is converted, what the handle holds back is written and the
 * handle is reset, as by a flush. inbuf may be NULL, or *inbytesleft 0, for
 * the flush alone. On E2BIG nothing is lost: call again with room and what
 * is left. The count of characters without an identical form, or
 * (size_t)-1 with errno set. */
GENERIC_ICONV_EXPORT size_t _generic_iconv_end(generic_iconv_state *st, char **inbuf,
                                               size_t *inbytesleft, char **outbuf,
                                               size_t *outbytesleft);

/* The most output bytes that converting inbytes bytes of input on the
 * handle can write, with its flags as they are now, what it holds back and
 * the end of the text included; a room of that size never stops a call
 * with E2BIG. (size_t)-1 where a descriptor does not give the lengths of
 * its characters (encoding_desc.min_char_len, max_char_len). */
GENERIC_ICONV_EXPORT size_t _generic_iconv_max_output(generic_iconv_state *st, size_t inbytes);

#ifdef __cplusplus
}
#endif

#endif
