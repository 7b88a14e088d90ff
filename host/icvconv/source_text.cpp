#include "host/icvconv/source_text.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "iconv_engine/generic_iconv.h"

source_unit source_unit_of(const encoding_desc *enc) {
  source_unit unit;
  if (enc == NULL || enc->unit_size == 0) return unit;
  unit.size = enc->unit_size;
  unit.big_endian = enc->units_big_endian != 0;
  unit.code_points = enc->codes_are_code_points != 0 && enc->unit_size == enc->max_char_len;
  return unit;
}

uint32_t unit_value(const source_unit &unit, const unsigned char *p) {
  uint32_t v = 0;
  for (size_t i = 0; i < unit.size && i < 4; ++i)
    v |= (uint32_t)p[unit.big_endian ? unit.size - 1 - i : i] << (8 * i);
  return v;
}

// This pass runs over every byte of a stream, so it looks at four units
// at a time: counting line feeds one unit at a time with a branch each was
// a fifth of the converter's time.
void count_marks(const source_unit &unit, const unsigned char *p, size_t n, text_marks *m) {
  size_t lf = 0;
  if (unit.size == 1) {
    for (size_t i = 0; i < n; ++i) lf += p[i] == '\n';
    m->line_feeds += lf;
    return;
  }
  if (unit.size != 4) {
    for (size_t i = 0; i + unit.size <= n; i += unit.size) lf += unit_value(unit, p + i) == '\n';
    m->line_feeds += lf;
    return;
  }
  // Compared as they lie in memory, so one pass serves both byte orders.
  const unsigned char lf_unit[2][4] = {{0x0A, 0, 0, 0}, {0, 0, 0, 0x0A}};
  uint32_t want_lf;
  memcpy(&want_lf, lf_unit[unit.big_endian ? 1 : 0], 4);
  size_t i = 0;
#ifdef __SSE2__
  const __m128i vlf = _mm_set1_epi32((int)want_lf);
  while (i + 16 <= n) {
    // Lane counts of at most 2^16 blocks, so that no lane overflows.
    __m128i acc_lf = _mm_setzero_si128();
    const size_t end = std::min(n - 15, i + ((size_t)1 << 20));
    for (; i < end; i += 16)
      acc_lf =
          _mm_sub_epi32(acc_lf, _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(p + i)), vlf));
    uint32_t lanes[4];
    _mm_storeu_si128((__m128i *)lanes, acc_lf);
    lf += (size_t)lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i + 4 <= n; i += 4) {
    uint32_t v;
    memcpy(&v, p + i, 4);
    lf += v == want_lf;
  }
  m->line_feeds += lf;
}

void describe_character(const source_unit &unit, const unsigned char *p, size_t len, char *out,
                        size_t size) {
  if (unit.code_points && len >= unit.size) {
    const uint32_t v = unit_value(unit, p);
    snprintf(out, size, v <= 0x10FFFF ? "U+%04X" : "0x%08X", v);
    return;
  }
  size_t used = (size_t)snprintf(out, size, "%s", len == 1 ? "byte" : "bytes");
  for (size_t i = 0; i < len && i < 4 && used + 4 < size; ++i)
    used += (size_t)snprintf(out + used, size - used, " %02X", p[i]);
}

size_t file_line_feeds(int fd, const source_unit &unit, size_t upto) {
  char chunk[64 * 1024];
  text_marks m;
  for (size_t at = 0; at < upto;) {
    const ssize_t n = pread(fd, chunk, std::min(sizeof chunk, upto - at), (off_t)at);
    if (n <= 0) break;
    count_marks(unit, (const unsigned char *)chunk, (size_t)n, &m);
    at += (size_t)n;
  }
  return m.line_feeds;
}
