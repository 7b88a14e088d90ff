#include "host/icvconv/source_text.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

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

// This pass runs over every byte of a stream, so it looks at four units
// at a time: counting line feeds one unit at a time with a branch each was
// a fifth of the converter's time.
void count_marks(source_unit unit, const unsigned char *p, size_t n, text_marks *m) {
  size_t lf = 0;
  if (unit == SOURCE_BYTES) {
    for (size_t i = 0; i < n; ++i) lf += p[i] == '\n';
    m->line_feeds += lf;
    return;
  }
  // Compared as they lie in memory, so one pass serves both byte orders.
  const uint32_t want_lf = unit == SOURCE_UCS4LE ? 0x0Au : 0x0A000000u;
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

size_t file_line_feeds(int fd, source_unit unit, size_t upto) {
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
