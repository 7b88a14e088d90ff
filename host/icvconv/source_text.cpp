#include "host/icvconv/source_text.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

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
    case SOURCE_BYTES: return p[0];
    case SOURCE_UCS4LE:
      memcpy(&v, p, 4);
      return v;
    default:
      memcpy(&v, p, 4);
      return __builtin_bswap32(v);
  }
}

// These two passes run over every byte of the input, so they are written
// as plain loops over whole units that the compiler turns into vector code
// (this file is built with -O3): counting line feeds one unit at a time
// with a branch each was a fifth of the converter's time.
void count_marks(source_unit unit, const unsigned char *p, size_t n, text_marks *m) {
  size_t lf = 0, bom = 0;
  if (unit == SOURCE_BYTES) {
    for (size_t i = 0; i < n; ++i) lf += p[i] == '\n';
    for (const unsigned char *q = p; (q = (const unsigned char *)memmem(q, n - (size_t)(q - p),
                                                                        "\xEF\xBB\xBF", 3));
         q += 3)
      ++bom;
  } else {
    const uint32_t want_lf = unit == SOURCE_UCS4LE ? 0x0Au : 0x0A000000u;
    const uint32_t want_bom = unit == SOURCE_UCS4LE ? 0xFEFFu : 0xFFFE0000u;
    for (size_t i = 0; i + 4 <= n; i += 4) {
      uint32_t v;
      memcpy(&v, p + i, 4);
      lf += v == want_lf;
      bom += v == want_bom;
    }
  }
  m->line_feeds += lf;
  m->byte_order_marks += bom;
}

static bool doubtful(uint32_t v) {
  return (v - 0xD800u < 0x800u) | (v - 0xFFFEu < 2u) | (v > 0x10FFFFu);
}

size_t find_doubtful_unit(source_unit unit, const unsigned char *p, size_t n) {
  if (unit == SOURCE_BYTES) return n;
  const size_t units = n / 4;
  const size_t block = 64;
  for (size_t b = 0; b < units; b += block) {
    const size_t e = b + block < units ? b + block : units;
    unsigned any = 0;
    for (size_t i = b; i < e; ++i) {
      uint32_t v;
      memcpy(&v, p + 4 * i, 4);
      if (unit == SOURCE_UCS4BE) v = __builtin_bswap32(v);
      any |= doubtful(v);
    }
    if (any)
      for (size_t i = b; i < e; ++i)
        if (doubtful(unit_value(unit, p + 4 * i))) return 4 * i;
  }
  return n;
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
