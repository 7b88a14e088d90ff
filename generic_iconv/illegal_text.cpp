/*
 * What the illegal-input policy writes, made once per call as target
 * bytes. Input that is all errors spends its time here, and a character
 * at a time through the policy and the writer's slots it cost forty times
 * what dropping it does in other converters. The texts are the policy's
 * own (treat_illegal and replace_with_hex_string make them), written by
 * the target's writer once; so they are only made for a target without
 * shift states (none has a closing sequence).
 */
#include <errno.h>
#include <string.h>

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/generic_iconv_texts.h"

namespace {

// Writes target codes into a text of at most `room` bytes; false when they
// do not fit or the writer fails.
bool write_codes(generic_iconv_state *st, const uint32_t *incs, size_t n, unsigned char *text,
                 size_t room, uint8_t *len) {
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t r = st->to_enc->output_char(st, incs[i], text + at, room - at);
    if (r <= 0) return false;
    at += (size_t)r;
  }
  *len = (uint8_t)at;
  return true;
}

}  // namespace

void prepare_illegal_text(generic_iconv_state *st, illegal_text *t) {
  t->kind = illegal_text::SLOTS;
  const int flags = st->flags;
  const encoding_desc *to = st->to_enc;
  if ((flags & (GENERIC_DISCARD_ILLEGAL | GENERIC_STR_REPLACE_ILLEGAL | GENERIC_HEX_ILLEGAL)) == 0)
    return;
  if (flags & GENERIC_DISCARD_ILLEGAL) {
    t->kind = illegal_text::NOTHING;
    return;
  }
  // A target with shift states has a closing sequence; one without writes
  // each code the same whatever came before it, so its text can be kept.
  if (to->output_reset != NULL || st->to_wchar ||
      (st->comp_table != NULL && st->comp_direction == 1))
    return;
  // Making the text leaves the target's private data as it was.
  if (to->save_udata != NULL) to->save_udata(st->to_enc_udata);
  const int saved_errno = st->_errno;
  const size_t saved_illegal = st->outcome.illegal;
  uint32_t incs[GENERIC_TARGET_INCS_MAX];
  bool ok;
  if (flags & GENERIC_STR_REPLACE_ILLEGAL) {
    const long n = treat_illegal(st, EILSEQ, NULL, 0, incs);
    ok = n >= 0 && write_codes(st, incs, (size_t)n, t->fixed, sizeof t->fixed, &t->fixed_len);
    t->kind = illegal_text::REPLACEMENT;
  } else {
    // The escape of byte 0x0D is the prefix, the digit 0 and the digit D.
    ok = true;
    for (unsigned d = 0; d < 16 && ok; ++d) {
      const unsigned char b = (unsigned char)d;
      replace_with_hex_string(st, GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, &b, 1, incs);
      ok = write_codes(st, incs + 5, 1, t->digit[d], sizeof t->digit[d], &t->digit_len[d]);
      if (d == 0) ok = ok && write_codes(st, incs, 4, t->fixed, sizeof t->fixed, &t->fixed_len);
    }
    t->kind = illegal_text::ESCAPES;
    t->words = ok && t->fixed_len == 4;
    for (unsigned d = 0; d < 16; ++d) t->words = t->words && t->digit_len[d] == 1;
    for (unsigned v = 0; v < 256 && t->words; ++v) {
      unsigned char w[8] = {t->fixed[0],         t->fixed[1],         t->fixed[2], t->fixed[3],
                            t->digit[v >> 4][0], t->digit[v & 15][0], 0,           0};
      memcpy(&t->word[v], w, 8);
    }
  }
  if (to->restore_udata != NULL) to->restore_udata(st->to_enc_udata);
  st->_errno = saved_errno;
  st->outcome.illegal = saved_illegal;
  if (!ok) t->kind = illegal_text::SLOTS;
}

bool write_illegal_text_out(const illegal_text *t, const unsigned char *src, size_t n,
                            char **outbuf, size_t *outbytesleft) {
  unsigned char *out = (unsigned char *)*outbuf;
  size_t left = *outbytesleft;
  switch (t->kind) {
    case illegal_text::NOTHING:
      return true;
    case illegal_text::REPLACEMENT:
      if (t->fixed_len > left) return false;
      for (size_t k = 0; k < t->fixed_len; ++k) out[k] = t->fixed[k];  // a byte or two
      out += t->fixed_len;
      left -= t->fixed_len;
      break;
    case illegal_text::ESCAPES:
      if (t->words && n > 0 && left >= 6 * n) {
        // Each escape a word's store, the next one writing over its tail;
        // the last one exactly, so that nothing beyond the output changes.
        for (size_t i = 0; i + 1 < n; ++i) memcpy(out + 6 * i, &t->word[src[i]], 8);
        memcpy(out + 6 * (n - 1), &t->word[src[n - 1]], 6);
        out += 6 * n;
        left -= 6 * n;
        break;
      }
      {
        // All of it or nothing: the slots' path then says E2BIG.
        size_t need = 0;
        for (size_t i = 0; i < n; ++i)
          need += (size_t)t->fixed_len + t->digit_len[src[i] >> 4] + t->digit_len[src[i] & 15];
        if (need > left) return false;
      }
      for (size_t i = 0; i < n; ++i) {
        const uint8_t *hi = t->digit[src[i] >> 4], *lo = t->digit[src[i] & 15];
        const size_t hl = t->digit_len[src[i] >> 4], ll = t->digit_len[src[i] & 15];
        memcpy(out, t->fixed, t->fixed_len);
        memcpy(out + t->fixed_len, hi, hl);
        memcpy(out + t->fixed_len + hl, lo, ll);
        out += t->fixed_len + hl + ll;
        left -= t->fixed_len + hl + ll;
      }
      break;
    default:
      return false;
  }
  *outbuf = (char *)out;
  *outbytesleft = left;
  return true;
}
