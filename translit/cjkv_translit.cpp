/*
 * cjkv_translit.so.1: gives a character its target lacks a close equivalent
 * that the target has, for every target of the family: traditional Chinese
 * to simplified for the GB encodings, simplified to traditional for the
 * Big5 ones, Latin letters with diacritics to base letters, typographic
 * characters to plain ones. It is not told the target: it is asked only for
 * a character the target lacks, and a simplified character is one the GB
 * encodings have and a traditional one the Big5 encodings have, so the key
 * alone says which way to go; where a replacement is one the target cannot
 * write, the engine writes what it would without one. It keeps no state;
 * any number of threads may call it at once.
 */
#include <stddef.h>
#include <stdint.h>

#include "translit/cjkv_translit_tables.h"

namespace {

// The position of the first key not below c in keys[0, n), or n. The
// halving takes no branch on the keys: the characters of a text are looked
// up in no order that a branch predictor could learn. The step is a
// product, not a choice, since a choice of pointers over 32-bit keys is
// compiled to a branch.
template <typename Key>
size_t lower_bound(const Key *keys, size_t n, uint32_t c) {
  if (n == 0) return 0;
  const Key *base = keys;
  while (n > 1) {
    const size_t half = n / 2;
    base += static_cast<size_t>(base[half - 1] < c) * half;
    n -= half;
  }
  return static_cast<size_t>(base - keys) + (*base < c);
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
  const uint16_t value = translit_values[at];
  if (value < TRANSLIT_LONG_BASE || value >= TRANSLIT_LONG_END) {
    out[0] = value;
    *out_len = sizeof(uint32_t);
    return 1;
  }
  const translit_span span = translit_spans[value - TRANSLIT_LONG_BASE];
  const uint32_t *to = translit_pool + span.offset;
  for (uint32_t i = 0; i < span.len; ++i) out[i] = to[i];
  *out_len = span.len * sizeof(uint32_t);
  return 1;
}
