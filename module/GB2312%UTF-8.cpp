/*
 * The module GB2312%UTF-8: GB2312 (EUC-CN) in, UTF-8 out. This is the one
 * place that knows which two encodings it pairs; every other entry point
 * is the engine's.
 *
 * Knowing the pairing, it converts through an instantiation of the
 * engine's loop in which both encodings are direct calls and runs of
 * ASCII and of assigned GB2312 pairs are converted through a table of
 * their UTF-8 bytes without the loop's per-character work. Everything else
 * (illegal or cut bytes, NUL, too little room) is left to the loop, so the
 * results are the generic path's to the byte.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "encodings/GB2312.h"
#include "encodings/UTF-8.h"
#include "encodings/gb2312_tables.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(&gb2312_desc, &utf8_desc); }

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

inline bool eight_ascii(uint64_t w) {
  // With every high bit clear, a byte borrows into its own high bit
  // exactly when it is zero.
  return (w & kHighBits) == 0 && ((w - kLowBits) & kHighBits) == 0;
}

// The UTF-8 bytes of every GB2312 position, built at compile time from the
// positional table: the bytes first-lowest in the low 24 bits, their
// number (2 or 3; every character is in the BMP above U+007F) in the top
// byte, 0 for an unassigned position. 32 KiB of constant data in place of
// the lookup and the encoding arithmetic per character.
struct gb2312_utf8_table {
  uint32_t utf8[GB2312_UNICODE_TAB_LEN];
};

constexpr gb2312_utf8_table build_gb2312_utf8_table() {
  gb2312_utf8_table t{};
  for (size_t pos = 0; pos < GB2312_UNICODE_TAB_LEN; ++pos) {
    const uint32_t u = gb2312_unicode_tab[pos].ucs4;
    if (u == 0) continue;
    if (u < 0x800)
      t.utf8[pos] = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8 | 2u << 24;
    else
      t.utf8[pos] = (0xE0 | u >> 12) | (0x80 | ((u >> 6) & 0x3F)) << 8 |
                    (0x80 | (u & 0x3F)) << 16 | 3u << 24;
  }
  return t;
}

inline constexpr gb2312_utf8_table gb2312_utf8 = build_gb2312_utf8_table();

// GB2312 to UTF-8 with both encodings known to the compiler.
struct gb2312_utf8_pairing {
  static constexpr bool general = false;
  static constexpr bool has_fast_run = true;

  // Converts the characters at the input that need nothing but a lookup,
  // as many as fit, stopping before the first that needs the loop. It
  // writes only the bytes it reports.
  static void fast_run(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                       char **outbuf, size_t *outbytesleft) {
    const unsigned char *p = (const unsigned char *)*inbuf;
    const unsigned char *const end = p + *inbytesleft;
    unsigned char *o = (unsigned char *)*outbuf;
    unsigned char *const out_end = o + *outbytesleft;
    const uint32_t *const table = gb2312_utf8.utf8;
    while (p < end) {
      const unsigned b0 = p[0];
      if (b0 < 0x80) {
        while (end - p >= 8 && out_end - o >= 8) {
          uint64_t w;
          memcpy(&w, p, 8);
          if (!eight_ascii(w)) break;
          memcpy(o, &w, 8);
          p += 8;
          o += 8;
        }
        if (p == end || p[0] >= 0x80) continue;
        if (p[0] == 0 || o == out_end) break;  // NUL is the loop's to decide
        *o++ = *p++;
        continue;
      }
      if (end - p < 2) break;
      const unsigned lead = b0 - 0xA1, trail = (unsigned)p[1] - 0xA1;
      if (lead > 0xF7 - 0xA1 || trail > 0xFE - 0xA1) break;
      const uint32_t v = table[lead * 94 + trail];
      const size_t n = v >> 24;
      if (v == 0 || (size_t)(out_end - o) < n) break;  // unassigned, or no room
      o[0] = (unsigned char)v;
      o[1] = (unsigned char)(v >> 8);
      if (n == 3) o[2] = (unsigned char)(v >> 16);
      o += n;
      p += 2;
    }
    const size_t consumed = (size_t)(p - (const unsigned char *)*inbuf);
    if (consumed == 0) return;
    *inbuf += consumed;
    *inbytesleft -= consumed;
    *outbytesleft -= (size_t)(o - (unsigned char *)*outbuf);
    *outbuf = (char *)o;
    st->raw_len = 0;
  }

  static int32_t read(generic_iconv_state *st, const unsigned char *p, size_t left,
                      uint32_t *inc) {
    return read_gb2312_char(st, p, left, inc);
  }
  static void save_source(generic_iconv_state *) {}
  static void restore_source(generic_iconv_state *) {}
  static bool same_encoding(const generic_iconv_state *) { return false; }
  static int32_t inc_to_ucs4(generic_iconv_state *, uint32_t *ucs4, size_t *len, uint32_t inc) {
    return gb2312_inc_to_ucs4(ucs4, len, inc);
  }
  static int32_t ucs4_to_inc(generic_iconv_state *, uint32_t *inc, const uint32_t *ucs4,
                             size_t len) {
    return ucs4_to_utf8_inc(inc, ucs4, len);
  }
};

bool takes_known_pairing(const generic_iconv_state *st) {
  return st->from_enc == &gb2312_desc && st->to_enc == &utf8_desc && !st->from_wchar &&
         !st->to_wchar && st->comp_table == NULL && st->inc_to_inc == NULL &&
         (st->flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID)) == 0;
}

}  // namespace

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                        char **outbuf, size_t *outbytesleft) {
  if (st != NULL && inbuf != NULL && *inbuf != NULL && takes_known_pairing(st))
    return conversion_loop<gb2312_utf8_pairing>(st, inbuf, inbytesleft, outbuf, outbytesleft);
  return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}
