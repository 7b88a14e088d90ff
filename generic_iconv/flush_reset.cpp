/*
 * A conversion call without input ends a text: with an output buffer it
 * writes what earlier calls held back and the target's closing sequence,
 * then returns both encodings' private data to their initial state.
 * Without one it only re-initialises, keeping what is held back.
 */
#include <errno.h>

#include "generic_iconv/engine_internal.h"
#include "platform/icv_assert.h"

namespace {

// Writes one held-back buffer; false when it did not fit (nothing of it is
// then written and the buffer is kept for a later flush).
bool flush_held_back(generic_iconv_state *st, const uint32_t *incs, size_t *len, char **outbuf,
                     size_t *outbytesleft) {
  if (*len == 0) return true;
  output_held_back(st, incs, *len, outbuf, outbytesleft);
  if (st->_errno == E2BIG) {
    errno = E2BIG;
    return false;
  }
  *len = 0;
  return true;
}

}  // namespace

size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft) {
  st->_errno = 0;
  if (outbuf != NULL && *outbuf != NULL) {
    const encoding_desc *from = st->from_enc;
    const encoding_desc *to = st->to_enc;
    if (from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);
    if (!flush_held_back(st, st->pending_incs, &st->pending_len, outbuf, outbytesleft))
      return (size_t)-1;
    if (st->comp_buf_len > 0) ICV_ASSERT(st->from_enc != st->to_enc);
    if (!flush_held_back(st, st->comp_buf, &st->comp_buf_len, outbuf, outbytesleft))
      return (size_t)-1;
    if (to->output_reset != NULL) {
      const int32_t r = to->output_reset(st, (unsigned char *)*outbuf, *outbytesleft);
      if (st->_errno == E2BIG) {
        errno = E2BIG;
        return (size_t)-1;
      }
      if (r > 0) {
        *outbuf += r;
        *outbytesleft -= (size_t)r;
      }
    }
  }
  st->_errno = 0;
  if (st->from_enc->init_udata != NULL) (void)st->from_enc->init_udata(&st->from_enc_udata);
  if (st->to_enc->init_udata != NULL) (void)st->to_enc->init_udata(&st->to_enc_udata);
  return 0;
}
