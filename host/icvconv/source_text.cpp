#include "host/icvconv/source_text.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "iconv_engine/generic_iconv.h"

source_unit source_unit_of(const char *encoding) {
  if (strncasecmp(encoding, "UCS-4", 5) == 0 || strncasecmp(encoding, "UTF-32", 6) == 0) {
    const char *tail = encoding + (encoding[1] == 'C' || encoding[1] == 'c' ? 5 : 6);
    return strcasecmp(tail, "BE") == 0 || *tail == '\0' ? SOURCE_UCS4BE : SOURCE_UCS4LE;
  }
  return SOURCE_BYTES;
}

byte_layout byte_layout_of(const char *encoding) {
  if (strcasecmp(encoding, "UTF-8") == 0) return BYTES_UTF8;
  if (strcasecmp(encoding, "GB2312") == 0) return BYTES_EUC;
  return BYTES_OTHER;
}

size_t first_byte_length(byte_layout layout, unsigned char b) {
  if (b < 0x80) return 1;
  switch (layout) {
    case BYTES_UTF8:
      return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    case BYTES_EUC:
      return b >= 0xA1 && b <= 0xFE ? 2 : 1;
    default:
      return 1;
  }
}

uint32_t unit_value(source_unit unit, const unsigned char *p) {
  uint32_t v;
  switch (unit) {
    case SOURCE_BYTES:
      return p[0];
    case SOURCE_UCS4LE:
      memcpy(&v, p, 4);
      return v;
    default:
      memcpy(&v, p, 4);
      return __builtin_bswap32(v);
  }
}

// These two passes run over every byte of the input, so they look at four
// units at a time: counting line feeds one unit at a time with a branch
// each was a fifth of the converter's time, and so was the check of every
// unit for values a module may refuse.
void count_marks(source_unit unit, const unsigned char *p, size_t n, text_marks *m) {
  size_t lf = 0, bom = 0;
  if (unit == SOURCE_BYTES) {
    for (size_t i = 0; i < n; ++i) lf += p[i] == '\n';
    for (const unsigned char *q = p;
         (q = (const unsigned char *)memmem(q, n - (size_t)(q - p), "\xEF\xBB\xBF", 3)); q += 3)
      ++bom;
    m->line_feeds += lf;
    m->byte_order_marks += bom;
    return;
  }
  // Compared as they lie in memory, so one pass serves both byte orders.
  const uint32_t want_lf = unit == SOURCE_UCS4LE ? 0x0Au : 0x0A000000u;
  const uint32_t want_bom = unit == SOURCE_UCS4LE ? 0xFEFFu : 0xFFFE0000u;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i vlf = _mm_set1_epi32((int)want_lf), vbom = _mm_set1_epi32((int)want_bom);
  while (i + 16 <= n) {
    // Lane counts of at most 2^16 blocks, so that no lane overflows.
    __m128i acc_lf = _mm_setzero_si128(), acc_bom = _mm_setzero_si128();
    const size_t end = std::min(n - 15, i + ((size_t)1 << 20));
    for (; i < end; i += 16) {
      const __m128i v = _mm_loadu_si128((const __m128i *)(p + i));
      acc_lf = _mm_sub_epi32(acc_lf, _mm_cmpeq_epi32(v, vlf));
      acc_bom = _mm_sub_epi32(acc_bom, _mm_cmpeq_epi32(v, vbom));
    }
    uint32_t lanes[4];
    _mm_storeu_si128((__m128i *)lanes, acc_lf);
    lf += (size_t)lanes[0] + lanes[1] + lanes[2] + lanes[3];
    _mm_storeu_si128((__m128i *)lanes, acc_bom);
    bom += (size_t)lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i + 4 <= n; i += 4) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    lf += v == want_lf;
    bom += v == want_bom;
  }
  m->line_feeds += lf;
  m->byte_order_marks += bom;
}

static bool doubtful(uint32_t v) {
  return (v - 0xD800u < 0x800u) | (v - 0xFFFEu < 2u) | (v > 0x10FFFFu);
}

#ifdef __SSE2__
// Lanes of v (little-endian units) that hold a doubtful value.
static inline __m128i doubtful_lanes(__m128i v) {
  const __m128i high = _mm_cmpgt_epi32(_mm_xor_si128(v, _mm_set1_epi32((int)0x80000000u)),
                                       _mm_set1_epi32((int)0x8010FFFFu));
  const __m128i surrogate =
      _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32((int)0xFFFFF800u)), _mm_set1_epi32(0xD800));
  const __m128i nonchar =
      _mm_cmpeq_epi32(_mm_or_si128(v, _mm_set1_epi32(1)), _mm_set1_epi32(0xFFFF));
  return _mm_or_si128(high, _mm_or_si128(surrogate, nonchar));
}
#endif

size_t find_doubtful_unit(source_unit unit, const unsigned char *p, size_t n) {
  if (unit == SOURCE_BYTES) return n;
  const size_t whole = n - n % 4;
  size_t i = 0;
#ifdef __SSE2__
  if (unit == SOURCE_UCS4LE) {
    for (; i + 64 <= whole; i += 64) {
      const __m128i any = _mm_or_si128(
          _mm_or_si128(doubtful_lanes(_mm_loadu_si128((const __m128i *)(p + i))),
                       doubtful_lanes(_mm_loadu_si128((const __m128i *)(p + i + 16)))),
          _mm_or_si128(doubtful_lanes(_mm_loadu_si128((const __m128i *)(p + i + 32))),
                       doubtful_lanes(_mm_loadu_si128((const __m128i *)(p + i + 48)))));
      if (_mm_movemask_epi8(any) != 0) break;
    }
  }
#endif
  for (; i < whole; i += 4)
    if (doubtful(unit_value(unit, p + i))) return i;
  return n;
}

template <bool kCount>
static size_t scan_ucs4le(const unsigned char *p, size_t n, text_marks *m) {
  const size_t whole = n - n % 4;
  size_t i = 0, lf = 0, bom = 0;
#ifdef __SSE2__
  // One pass for both: the text is read from memory once.
  const __m128i vlf = _mm_set1_epi32(0x0A), vbom = _mm_set1_epi32(0xFEFF);
  while (i + 64 <= whole) {
    __m128i acc_lf = _mm_setzero_si128(), acc_bom = _mm_setzero_si128();
    const size_t end = std::min(whole - 63, i + ((size_t)1 << 20));
    bool found = false;
    for (; i < end; i += 64) {
      const __m128i v0 = _mm_loadu_si128((const __m128i *)(p + i));
      const __m128i v1 = _mm_loadu_si128((const __m128i *)(p + i + 16));
      const __m128i v2 = _mm_loadu_si128((const __m128i *)(p + i + 32));
      const __m128i v3 = _mm_loadu_si128((const __m128i *)(p + i + 48));
      const __m128i any = _mm_or_si128(_mm_or_si128(doubtful_lanes(v0), doubtful_lanes(v1)),
                                       _mm_or_si128(doubtful_lanes(v2), doubtful_lanes(v3)));
      if (_mm_movemask_epi8(any) != 0) {
        found = true;
        break;
      }
      if (!kCount) continue;
      acc_lf = _mm_sub_epi32(
          acc_lf, _mm_add_epi32(_mm_add_epi32(_mm_cmpeq_epi32(v0, vlf), _mm_cmpeq_epi32(v1, vlf)),
                                _mm_add_epi32(_mm_cmpeq_epi32(v2, vlf), _mm_cmpeq_epi32(v3, vlf))));
      acc_bom = _mm_sub_epi32(
          acc_bom,
          _mm_add_epi32(_mm_add_epi32(_mm_cmpeq_epi32(v0, vbom), _mm_cmpeq_epi32(v1, vbom)),
                        _mm_add_epi32(_mm_cmpeq_epi32(v2, vbom), _mm_cmpeq_epi32(v3, vbom))));
    }
    if (kCount) {
      uint32_t lanes[4];
      _mm_storeu_si128((__m128i *)lanes, acc_lf);
      lf += (size_t)lanes[0] + lanes[1] + lanes[2] + lanes[3];
      _mm_storeu_si128((__m128i *)lanes, acc_bom);
      bom += (size_t)lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    if (found) break;
  }
#endif
  for (; i < whole; i += 4) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    if (doubtful(v)) break;
    lf += v == 0x0A;
    bom += v == 0xFEFF;
  }
  if (kCount) {
    m->line_feeds += lf;
    m->byte_order_marks += bom;
  }
  return i < whole ? i : n;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The search alone, eight units at a time, where the processor has AVX2: it
// halves the time of the one pass that touches every byte of a mapped file.
__attribute__((target("avx2"))) static inline __m256i lanes(__m256i v) {
  const __m256i high = _mm256_cmpgt_epi32(_mm256_xor_si256(v, _mm256_set1_epi32((int)0x80000000u)),
                                          _mm256_set1_epi32((int)0x8010FFFFu));
  const __m256i surrogate = _mm256_cmpeq_epi32(
      _mm256_and_si256(v, _mm256_set1_epi32((int)0xFFFFF800u)), _mm256_set1_epi32(0xD800));
  const __m256i nonchar =
      _mm256_cmpeq_epi32(_mm256_or_si256(v, _mm256_set1_epi32(1)), _mm256_set1_epi32(0xFFFF));
  return _mm256_or_si256(high, _mm256_or_si256(surrogate, nonchar));
}

__attribute__((target("avx2"))) static size_t find_doubtful_avx2(const unsigned char *p, size_t n) {
  const size_t whole = n - n % 4;
  size_t i = 0;
  for (; i + 128 <= whole; i += 128) {
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(lanes(_mm256_loadu_si256((const __m256i *)(p + i))),
                                        lanes(_mm256_loadu_si256((const __m256i *)(p + i + 32)))),
                        _mm256_or_si256(lanes(_mm256_loadu_si256((const __m256i *)(p + i + 64))),
                                        lanes(_mm256_loadu_si256((const __m256i *)(p + i + 96)))));
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; i < whole; i += 4) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    if (doubtful(v)) return i;
  }
  return n;
}
#endif

// Eight bytes at a time through ASCII, which is most of many texts.
static size_t ascii_run(const unsigned char *p, size_t i, size_t n) {
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// The UTF-8 sequence at p (n > 0 bytes, the first not ASCII): its length
// and whether it is a character the UTF-8 reader accepts. An ill-formed one
// is its maximal subpart (at least one byte), as the reader divides it; one
// cut short by the end of the n bytes is not well-formed.
static size_t utf8_sequence(const unsigned char *p, size_t n, bool *character) {
  // The second byte's range depends on the first; every later byte is
  // 0x80..0xBF.
  const unsigned b = p[0];
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    *character = false;
    return 1;
  }
  size_t k = 1;
  for (; k < len && k < n; ++k) {
    const unsigned lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
    if (p[k] < lo_k || p[k] > hi_k) break;
  }
  // U+FFFE and U+FFFF are refused whole.
  *character = k == len && !(b == 0xEF && p[1] == 0xBF && p[2] >= 0xBE);
  return k;
}

size_t find_doubtful_bytes(byte_layout layout, const unsigned char *p, size_t n) {
  if (layout == BYTES_OTHER) return 0;
  size_t i = 0;
  for (;;) {
    i = ascii_run(p, i, n);
    if (i == n) return n;
    if (layout == BYTES_EUC) {
      const unsigned b = p[i];
      if (b < 0xA1 || b > 0xF7 || i + 1 >= n || p[i + 1] < 0xA1 || p[i + 1] > 0xFE) return i;
      i += 2;
      continue;
    }
    bool character;
    const size_t len = utf8_sequence(p + i, n - i, &character);
    if (!character) return i;
    i += len;
  }
}

size_t first_illegal_length(byte_layout layout, const unsigned char *p, size_t n) {
  if (n == 0) return 0;
  switch (layout) {
    case BYTES_UTF8: {
      bool character;
      return p[0] < 0x80 ? 1 : utf8_sequence(p, n, &character);
    }
    case BYTES_EUC:
      if (p[0] < 0xA1 || p[0] > 0xF7 || n < 2 || p[1] < 0x80) return 1;
      return 2;
    default:
      return n;
  }
}

size_t illegal_sequences_in(byte_layout layout, const unsigned char *p, size_t n) {
  if (layout != BYTES_UTF8) return 1;
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    bool character;
    i += utf8_sequence(p + i, n - i, &character);
    count += !character;
  }
  return count > 0 ? count : 1;
}

size_t scan_units(source_unit unit, const unsigned char *p, size_t n, text_marks *m,
                  byte_layout layout) {
  if (unit == SOURCE_BYTES) {
    const size_t d = find_doubtful_bytes(layout, p, n);
    if (m != NULL) count_marks(unit, p, d, m);
    return d;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  if (unit == SOURCE_UCS4LE && m == NULL && __builtin_cpu_supports("avx2"))
    return find_doubtful_avx2(p, n);
#endif
  if (unit == SOURCE_UCS4LE)
    return m != NULL ? scan_ucs4le<true>(p, n, m) : scan_ucs4le<false>(p, n, m);
  const size_t d = find_doubtful_unit(unit, p, n);
  if (m != NULL) count_marks(unit, p, d, m);
  return d;
}

bool escape_prefix(source_unit unit, const unsigned char *p, size_t k, int restore) {
  const size_t u = unit_size(unit);
  const uint32_t first = unit_value(unit, p);
  const char *prefix;
  if (first == 'I' && (restore & GENERIC_RESTORE_ILLEGAL))
    prefix = "IL--";
  else if (first == 'N' && (restore & GENERIC_RESTORE_NON_ID))
    prefix = "NI--";
  else
    return false;
  for (size_t i = 1; i < k; ++i) {
    const uint32_t v = unit_value(unit, p + i * u);
    if (i < 4 ? v != (uint32_t)prefix[i]
              : !((v >= '0' && v <= '9') || (v >= 'A' && v <= 'F') || (v >= 'a' && v <= 'f')))
      return false;
  }
  return true;
}

bool clean_end(source_unit unit, const unsigned char *p, size_t c, int restore) {
  const size_t u = unit_size(unit);
  for (size_t k = 1; k <= 5 && k * u <= c; ++k)
    if (escape_prefix(unit, p + c - k * u, k, restore)) return false;
  return true;
}

void describe_character(source_unit unit, const unsigned char *p, size_t len, char *out,
                        size_t size) {
  if (unit != SOURCE_BYTES && len >= 4) {
    const uint32_t v = unit_value(unit, p);
    snprintf(out, size, v <= 0x10FFFF ? "U+%04X" : "0x%08X", v);
    return;
  }
  size_t used = (size_t)snprintf(out, size, "%s", len == 1 ? "byte" : "bytes");
  for (size_t i = 0; i < len && i < 4 && used + 4 < size; ++i)
    used += (size_t)snprintf(out + used, size - used, " %02X", p[i]);
}
