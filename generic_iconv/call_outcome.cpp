/*
 * What a caller that drives the engine learns beyond the classic results:
 * why a call returned and what it counted, the last call of a text, and
 * the most output an input can need. With these a converter reads, calls
 * and writes, and never reads the input by rules of its own.
 */
#include <errno.h>

#include <algorithm>

#include "generic_iconv/engine_internal.h"
#include "iconv_engine/iconv_module.h"

namespace {

// The longest closing sequence a target may write at the end of a text.
const size_t kClosingMax = 16;

// a * b + c, or false where it does not fit in a size_t.
bool mul_add(size_t a, size_t b, size_t c, size_t *out) {
  size_t p;
  return !__builtin_mul_overflow(a, b, &p) && !__builtin_add_overflow(p, c, out);
}

}  // namespace

int32_t stop_of_error(int error) {
  switch (error) {
    case E2BIG:
      return GENERIC_STOP_OUTPUT_FULL;
    case EILSEQ:
      return GENERIC_STOP_ILLEGAL;
    case EINVAL:
      return GENERIC_STOP_INCOMPLETE;
    default:
      return GENERIC_STOP_OTHER;
  }
}

extern "C" {

int _generic_iconv_outcome(generic_iconv_state *st, generic_iconv_outcome *out) {
  if (is_no_handle(st) || out == NULL) {
    errno = EBADF;
    return -1;
  }
  *out = st->outcome;
  return 0;
}

size_t _generic_iconv_end(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                          size_t *outbytesleft) {
  if (is_no_handle(st)) {
    errno = EBADF;
    return (size_t)-1;
  }
  size_t r = 0;
  generic_iconv_outcome converted{};
  if (inbuf != NULL && *inbuf != NULL && *inbytesleft > 0) {
    // The generic path: the last input of a text is a few bytes, and its
    // results are every module's to the byte.
    st->at_end = 1;
    r = _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
    st->at_end = 0;
    if (r == (size_t)-1) return r;
    converted = st->outcome;
  }
  const int saved_errno = errno;
  const size_t f = _generic_iconv(st, NULL, NULL, outbuf, outbytesleft);
  const int32_t flush_stop = st->outcome.stop;
  st->outcome = converted;
  if (f == (size_t)-1) {
    st->outcome.stop = flush_stop;
    return f;
  }
  errno = saved_errno;
  return r;
}

size_t _generic_iconv_max_output(generic_iconv_state *st, size_t inbytes) {
  if (is_no_handle(st)) {
    errno = EBADF;
    return (size_t)-1;
  }
  const encoding_desc *from = st->from_enc, *to = st->to_enc;
  size_t shortest = from->min_char_len;
  size_t widest = to->max_char_len;
  if (shortest == 0 || widest == 0) return (size_t)-1;
  // A host wide character is read and written as one int.
  if (st->from_wchar) shortest = 1;
  if (st->to_wchar) widest = std::max(widest, sizeof(int));
  // The target codes of one character at most: a conversion (each UCS-4
  // value one code, each composite key a sequence), the replacement
  // character, a transliteration.
  size_t codes = GENERIC_UCS4_MAX;
  if (st->comp_table != NULL && st->comp_direction == 1) codes *= GENERIC_COMP_SEQ_MAX;
  codes = std::max(codes, to->non_id_chars_len / 4);
  if (st->flags & GENERIC_TRANSLITERATE) codes = std::max<size_t>(codes, GENERIC_TRANSLIT_MAX);
  const size_t chars = inbytes / shortest + 1;
  const size_t per_char = codes * widest;
  size_t total;
  if (!mul_add(chars, per_char, kClosingMax, &total)) return (size_t)-1;
  // Escapes (and escaped look-alikes): six codes for each byte.
  if (st->flags & (GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID) &&
      !mul_add(inbytes, 6 * widest, total, &total))
    return (size_t)-1;
  // What is held back from earlier calls, converted one code at a time.
  if (!mul_add(GENERIC_PENDING_MAX + GENERIC_COMP_SEQ_MAX, per_char, total, &total))
    return (size_t)-1;
  return total;
}

}  // extern "C"
