/*
 * What becomes of the characters that cannot simply be converted. Illegal
 * input is discarded, replaced, escaped or fails the call; a character
 * without an identical target form is discarded, escaped, transliterated or
 * replaced, and never fails it. The first policy that applies wins, in the
 * order of the flag table in generic_iconv.h.
 */
#include <errno.h>

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "iconv_engine/iconv_module.h"
#include "platform/icv_assert.h"

namespace {

const char hex_digits[] = "0123456789ABCDEF";

// The bytes an escape stands for: the raw bytes a reader saved, else the
// character's own input bytes.
inline void escape_source(const generic_iconv_state *st, const unsigned char *start, size_t len,
                          const unsigned char **src, size_t *src_len) {
  if (st->raw_len != 0) {
    *src = st->raw_bytes;
    *src_len = st->raw_len;
  } else {
    *src = start;
    *src_len = len;
  }
}

size_t hex_escape(generic_iconv_state *st, const uint32_t prefix[4], const unsigned char *start,
                  size_t len, uint32_t *target) {
  const unsigned char *src;
  size_t src_len;
  escape_source(st, start, len, &src, &src_len);
  return replace_with_hex_string(st, prefix, src, src_len, target) / 4;
}

// Rule 3 for a character without an identical form. The number of target
// codes, or -1 when there is no usable transliteration.
long transliterate(generic_iconv_state *st, const uint32_t *ucs4, size_t ucs4_len,
                   uint32_t *target) {
  uint32_t out[GENERIC_TRANSLIT_MAX];
  // Cleared before the call and checked after it: the length comes from
  // another library, and an unchecked one would let the conversion below
  // read and write past its buffers.
  size_t out_len = 0;
  if (st->translit_fn(out, &out_len, ucs4, ucs4_len) == 0) return -1;
  if (out_len > sizeof out || out_len % 4 != 0) return -1;

  const encoding_desc *to = st->to_enc;
  size_t done = 0, left = out_len, n = 0;
  while (left > 0) {
    const int32_t r = to->ucs4_to_inc(&target[n], out + done / 4, left);
    if (r <= 0 || (size_t)r > left) return -1;
    done += (size_t)r & ~(size_t)3;
    left -= (size_t)r;
    ++n;
  }
  return (long)n;
}

size_t copy_non_id_chars(const generic_iconv_state *st, uint32_t *target) {
  const encoding_desc *to = st->to_enc;
  const size_t n = to->non_id_chars_len / 4;
  ICV_ASSERT(n <= GENERIC_TARGET_INCS_MAX);
  for (size_t i = 0; i < n; ++i) target[i] = to->non_id_chars[i];
  return n;
}

}  // namespace

size_t replace_with_hex_string(generic_iconv_state *st, const uint32_t prefix[4],
                               const unsigned char *src, size_t src_len, uint32_t *target) {
  ICV_ASSERT(src_len <= GENERIC_RAW_BYTES_MAX);
  const encoding_desc *to = st->to_enc;
  uint32_t prefix_incs[4];
  for (int i = 0; i < 4; ++i) {
    const int32_t len = to->ucs4_to_inc(&prefix_incs[i], &prefix[i], 4);
    ICV_ASSERT(len == sizeof(unsigned));
  }
  uint32_t *t = target;
  for (size_t i = 0; i < src_len; ++i) {
    for (int k = 0; k < 4; ++k) *t++ = prefix_incs[k];
    const uint32_t digits[2] = {(uint32_t)hex_digits[src[i] / 16],
                                (uint32_t)hex_digits[src[i] % 16]};
    for (int k = 0; k < 2; ++k) {
      const int32_t len = to->ucs4_to_inc(t++, &digits[k], 4);
      ICV_ASSERT(len == sizeof(unsigned));
    }
  }
  return 24 * src_len;
}

long treat_illegal(generic_iconv_state *st, int error, const unsigned char *start, size_t len,
                   uint32_t *target) {
  if (st->flags & (GENERIC_DISCARD_ILLEGAL | GENERIC_STR_REPLACE_ILLEGAL | GENERIC_HEX_ILLEGAL))
    st->outcome.illegal++;
  if (st->flags & GENERIC_DISCARD_ILLEGAL) {
    st->_errno = 0;
    return 0;
  }
  if (st->flags & GENERIC_STR_REPLACE_ILLEGAL) {
    // Unlike the replacement of a non-identical character, each value goes
    // through the target's conversion; its result is not examined, so a
    // failure leaves the value itself in place.
    st->_errno = 0;
    const size_t n = copy_non_id_chars(st, target);
    for (size_t i = 0; i < n; ++i)
      (void)st->to_enc->ucs4_to_inc(&target[i], &st->to_enc->non_id_chars[i], 4);
    return (long)n;
  }
  if (st->flags & GENERIC_HEX_ILLEGAL) {
    st->_errno = 0;
    return (long)hex_escape(st, GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, start, len, target);
  }
  st->_errno = error;
  return -1;
}

long treat_non_identical(generic_iconv_state *st, const unsigned char *start, size_t len,
                         const uint32_t *ucs4, size_t ucs4_len, uint32_t *target) {
  st->num_non_identical++;
  if (st->flags & GENERIC_DISCARD_NON_ID) return 0;
  if (st->flags & GENERIC_HEX_NON_ID)
    return (long)hex_escape(st, GENERIC_NON_ID_UCS4_REPLACE_PREFIX, start, len, target);
  if ((st->flags & GENERIC_TRANSLITERATE) && ucs4_len != 0) {
    // The first character that the library could help with loads it, once
    // per handle; a function already in place is used as it stands.
    if (st->translit_fn == NULL && st->translit_lib == NULL) load_translit_library(st);
    if (st->translit_fn != NULL) {
      const long n = transliterate(st, ucs4, ucs4_len, target);
      if (n >= 0) return n;
    }
  }
  if (st->flags & GENERIC_FAIL_NON_ID) {
    // Not converted, so not counted: the call stops at it.
    st->num_non_identical--;
    st->_errno = EILSEQ;
    return -1;
  }
  return (long)copy_non_id_chars(st, target);
}
