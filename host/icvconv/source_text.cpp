#include "host/icvconv/source_text.h"

#include <stdio.h>
#include <strings.h>

source_unit source_unit_of(const char *encoding) {
  if (strncasecmp(encoding, "UCS-4", 5) == 0 || strncasecmp(encoding, "UTF-32", 6) == 0) {
    const char *tail = encoding + (encoding[1] == 'C' || encoding[1] == 'c' ? 5 : 6);
    return strcasecmp(tail, "BE") == 0 || *tail == '\0' ? SOURCE_UCS4BE : SOURCE_UCS4LE;
  }
  return SOURCE_BYTES;
}

static uint32_t unit_value(source_unit unit, const unsigned char *p) {
  return unit == SOURCE_UCS4LE
             ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24
             : (uint32_t)p[3] | (uint32_t)p[2] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[0] << 24;
}

size_t count_line_feeds(source_unit unit, const unsigned char *p, size_t n, size_t offset) {
  size_t lines = 0;
  if (unit == SOURCE_BYTES) {
    for (size_t i = 0; i < n; ++i) lines += p[i] == '\n';
    return lines;
  }
  // Units start at multiples of four from the start of the text.
  for (size_t i = (4 - offset % 4) % 4; i + 4 <= n; i += 4) lines += unit_value(unit, p + i) == '\n';
  return lines;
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
