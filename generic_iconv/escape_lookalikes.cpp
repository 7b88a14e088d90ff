/*
 * Text that already reads as an escape, protected on the way out. Where
 * characters without a form or illegal input become "NI--XX" or "IL--XX",
 * six source characters that spell such an escape themselves would come
 * back from restoration as a byte they never were. So the first of them is
 * written as the escape of its own bytes ("NI--41" becomes "NI--4EI--41"),
 * and restoring gives the source text back exactly.
 *
 * Whether six characters read as an escape is known only once all six are
 * there: where the input of a call ends before that, the call stops at the
 * first of them with EINVAL, as at a character cut by the end of the
 * input, and the caller brings more. In the last call of a text nothing
 * more can come, and fewer than six are text.
 */
#include <errno.h>

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "platform/icv_assert.h"

escape_scan scan_escape(generic_iconv_state *st, const unsigned char *p, size_t left,
                        unsigned kinds, scanned_escape *esc) {
  const encoding_desc *from = st->from_enc;
  const uint32_t *const prefixes[2] = {from->non_id_prefix, from->illegal_prefix};
  const unsigned bits[2] = {ESCAPE_KIND_NON_ID, ESCAPE_KIND_ILLEGAL};
  unsigned alive = kinds;
  size_t at = 0;
  escape_scan result = SCAN_ESCAPE;
  for (size_t i = 0; i < GENERIC_PENDING_MAX; ++i) {
    if (at == left) {
      result = SCAN_CUT;
      break;
    }
    uint32_t inc = GENERIC_INC_NONE;
    const int32_t len = read_source_char(st, p + at, left - at, &inc);
    const int error = st->_errno;
    st->_errno = 0;
    // A character cut short may still be, or continue, an escape.
    if (error == EINVAL) {
      result = SCAN_CUT;
      break;
    }
    if (error != 0 || len <= 0) {
      result = SCAN_NO;
      break;
    }
    if (i < 4) {
      unsigned next = 0;
      for (int k = 0; k < 2; ++k)
        if ((alive & bits[k]) != 0 && inc == prefixes[k][i]) next |= bits[k];
      alive = next;
    } else if (from->hex_to_int(inc) == -1) {
      alive = 0;
    }
    if (alive == 0) {
      result = SCAN_NO;
      break;
    }
    ICV_ASSERT(len <= 255);
    esc->codes[i] = inc;
    esc->lens[i] = (uint8_t)len;
    at += (size_t)len;
  }
  if (result == SCAN_ESCAPE) {
    esc->kind = (alive & ESCAPE_KIND_NON_ID) != 0 ? ESCAPE_KIND_NON_ID : ESCAPE_KIND_ILLEGAL;
    esc->byte =
        (unsigned char)(from->hex_to_int(esc->codes[4]) * 16 + from->hex_to_int(esc->codes[5]));
    esc->len = at;
  }
  return result;
}

// Apart from the test of the first character, which every character
// meets, and with the room an escape needs.
__attribute__((noinline)) lookalike_result escape_lookalike_at(generic_iconv_state *st,
                                                               char **inbuf, size_t *inbytesleft,
                                                               char **outbuf,
                                                               size_t *outbytesleft) {
  const encoding_desc *from = st->from_enc;
  const unsigned char *const p = (const unsigned char *)*inbuf;
  const size_t left = *inbytesleft;
  scanned_escape esc;
  const escape_scan scan = scan_escape(st, p, left, ESCAPE_KIND_NON_ID | ESCAPE_KIND_ILLEGAL, &esc);
  if (from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);
  if (scan == SCAN_NO || (scan == SCAN_CUT && is_last_input(st))) return LOOKALIKE_NONE;
  if (scan == SCAN_CUT) {
    st->_errno = EINVAL;
    return LOOKALIKE_CUT;
  }

  // Of the kind that characters without a form are escaped as where they
  // are, so that restoring them alone gives the text back.
  const uint32_t *prefix = (st->flags & GENERIC_HEX_NON_ID) ? GENERIC_NON_ID_UCS4_REPLACE_PREFIX
                                                            : GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
  uint32_t target[GENERIC_TARGET_INCS_MAX];
  const size_t n = replace_with_hex_string(st, prefix, p, esc.lens[0], target) / 4;
  output_incs(st, target, n, outbuf, outbytesleft);
  if (st->_errno == E2BIG) return LOOKALIKE_E2BIG;
  if (from->restore_udata != NULL) {
    // The source's state as after the character, which is consumed.
    uint32_t inc = GENERIC_INC_NONE;
    (void)read_source_char(st, p, left, &inc);
    st->_errno = 0;
  }
  *inbuf += esc.lens[0];
  *inbytesleft -= esc.lens[0];
  st->raw_len = 0;
  return LOOKALIKE_ESCAPED;
}
