/*
 * Turning "NI--xx" and "IL--xx" escapes in the input back into the byte
 * they stand for. An escape cut off by the end of a call is held back in
 * pending_incs and completed by the next call.
 *
 * Held-back text that turns out to be no escape is released as text at
 * once, and the next character is converted without being tried as the
 * start of a new escape. So "NI-" held back and followed by "NI--41" gives
 * the text "NI-NI--41": an escape that starts inside or right after text
 * held back at a call boundary is not recognised. Callers who feed escapes
 * in pieces should cut the input between escapes.
 */
#include <errno.h>

#include "generic_iconv/engine_internal.h"
#include "platform/icv_assert.h"

namespace {

const uint32_t *escape_prefix(const generic_iconv_state *st, uint32_t first) {
  const encoding_desc *from = st->from_enc;
  if ((st->flags & GENERIC_RESTORE_ILLEGAL) && first == from->illegal_prefix[0])
    return from->illegal_prefix;
  if ((st->flags & GENERIC_RESTORE_NON_ID) && first == from->non_id_prefix[0])
    return from->non_id_prefix;
  return NULL;
}

unsigned char toDecml(const generic_iconv_state *st, uint32_t high, uint32_t low) {
  const int32_t i0 = st->from_enc->hex_to_int(high);
  const int32_t i1 = st->from_enc->hex_to_int(low);
  ICV_ASSERT(i0 != -1 && i1 != -1);
  return (unsigned char)(i0 * 16 + i1);
}

}  // namespace

escape_result restore_hex_escape(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
  // The escape so far is pending_incs: what earlier calls held back, then
  // what this call accepts.
  const size_t held = st->pending_len;
  uint32_t *const esc = st->pending_incs;
  const unsigned char *pos = (const unsigned char *)*inbuf;
  size_t src_len = *inbytesleft;
  bool is_escape = true;

  while (st->pending_len < GENERIC_PENDING_MAX && src_len > 0) {
    const size_t n = st->pending_len;
    uint32_t inc = GENERIC_INC_NONE;
    const int32_t len = read_source_char(st, pos, src_len, &inc);
    if (st->_errno == EINVAL && n > 0 && !st->via_iconvstr && !st->at_end) {
      // The input ends in the middle of a character that may continue the
      // escape. Keep what matched so far held back and report the cut
      // character, so that the caller can call again with it complete: an
      // escape must not depend on where the caller's buffers end.
      *inbuf = (char *)pos;
      *inbytesleft = src_len;
      return ESCAPE_TRUNCATED;
    }
    if (st->_errno != 0 || len <= 0) {
      is_escape = false;
      break;
    }
    const uint32_t *prefix = escape_prefix(st, n == 0 ? inc : esc[0]);
    const bool fits =
        prefix != NULL && (n < 4 ? inc == prefix[n] : st->from_enc->hex_to_int(inc) != -1);
    if (!fits) {
      is_escape = false;
      break;
    }
    esc[st->pending_len++] = inc;
    pos += len;
    src_len -= (size_t)len;
  }

  if (is_escape) {
    if (st->pending_len == GENERIC_PENDING_MAX) {
      // The loop starts a character only with output room, and nothing has
      // been written for this one.
      *(unsigned char *)(*outbuf) = toDecml(st, esc[4], esc[5]);
      *outbuf += 1;
      *outbytesleft -= 1;
      *inbuf = (char *)pos;
      *inbytesleft = src_len;
      st->pending_len = 0;
      return ESCAPE_RESTORED;
    }
    ICV_ASSERT(src_len == 0);
    *inbuf = (char *)pos;
    *inbytesleft = 0;
    return ESCAPE_INPUT_ENDED;
  }

  if (held > 0) {
    // Only the first character of a call can find text held back: release
    // it before the character that broke the escape.
    st->pending_len = held;
    st->_errno = 0;
    output_held_back(st, st->pending_incs, held, outbuf, outbytesleft);
    if (st->_errno == E2BIG) return ESCAPE_E2BIG;
  }
  if (st->from_enc->restore_udata != NULL) st->from_enc->restore_udata(st->from_enc_udata);
  st->_errno = 0;
  st->pending_len = 0;
  return ESCAPE_NONE;
}
