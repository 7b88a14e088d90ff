/*
 * cjkv_translit.so.1: gives characters without a GB2312 form a close
 * equivalent that GB2312 has (traditional Chinese to simplified, Latin
 * letters with diacritics to base letters, typographic characters to plain
 * ones). It keeps no state; any number of threads may call it at once.
 */
#include <stddef.h>
#include <stdint.h>

#include "translit/cjkv_translit_tables.h"

namespace {

// The position of the first key not below c, in keys[0, n).
template <typename Key>
size_t lower_bound(const Key *keys, size_t n, uint32_t c) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (keys[mid] < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// The call contract of the conversion engine: out has room for 8 values; a
// nonzero result means *out_len bytes of out hold the transliteration
// (possibly none), 0 that there is none.
extern "C" __attribute__((visibility("default"))) int transliterate(uint32_t *out, size_t *out_len,
                                                                    const uint32_t *in,
                                                                    size_t in_len) {
  if (out == NULL || out_len == NULL || in == NULL || in_len != sizeof(uint32_t)) return 0;
  const uint32_t c = in[0];
  size_t at;
  if (c <= 0xFFFF) {
    at = lower_bound(translit_bmp_keys, translit_bmp_keys_len, c);
    if (at == translit_bmp_keys_len || translit_bmp_keys[at] != c) return 0;
  } else {
    const size_t i = lower_bound(translit_other_keys, translit_other_keys_len, c);
    if (i == translit_other_keys_len || translit_other_keys[i] != c) return 0;
    at = translit_bmp_keys_len + i;
  }
  const translit_span span = translit_spans[at];
  const uint16_t *to = translit_pool + span.offset;
  for (uint32_t i = 0; i < span.len; ++i) out[i] = to[i];
  *out_len = span.len * sizeof(uint32_t);
  return 1;
}
