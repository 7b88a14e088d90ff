/*
 * The module GB2312%UTF-8: GB2312 (EUC-CN) in, UTF-8 out. This is the one
 * place that knows which two encodings it pairs; every other entry point
 * is the engine's.
 *
 * Knowing the pairing, it converts through an instantiation of the
 * engine's loop in which both encodings are direct calls and runs of
 * ASCII and of assigned GB2312 pairs are converted through a table of
 * their UTF-8 forms without the loop's per-character work. Everything else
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
#include "kernels/byte_words.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(&gb2312_desc, &utf8_desc); }

namespace {

// The UTF-8 form of every pair of bytes with the high bit set, indexed by
// the pair as it lies in memory with the high bits cleared (lead | trail
// << 8, so that one mask of a load gives the index): the bytes first-lowest
// in the low 24 bits and their number (2 or 3: every GB2312 character is in
// the BMP above U+007F) in the top byte; 0 for a pair that is no assigned
// character. 128 KiB of constant data, of which Chinese text touches about
// 16. Indexed by the bytes themselves, a pair needs no range tests, no
// multiplication and no encoding arithmetic. (A 32 KiB table of code points,
// encoded per character, ran at two thirds of this speed on Chinese verse,
// with twice the instructions.)
struct gb2312_utf8_table {
  uint32_t utf8[0x8000];
};

constexpr gb2312_utf8_table build_gb2312_utf8_table() {
  gb2312_utf8_table t{};
  for (size_t pos = 0; pos < GB2312_UNICODE_TAB_LEN; ++pos) {
    const uint32_t u = gb2312_unicode_tab[pos].ucs4;
    if (u == 0) continue;
    const size_t lead = 0x21 + pos / 94, trail = 0x21 + pos % 94;
    t.utf8[lead | trail << 8] = u < 0x800 ? (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8 | 2u << 24
                                          : (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 |
                                                (0x80 | (u & 0x3F)) << 16 | 3u << 24;
  }
  return t;
}

inline constexpr gb2312_utf8_table gb2312_utf8 = build_gb2312_utf8_table();

// The entry of the pair in the low 16 bits of w, whose high bits are set.
inline uint32_t pair_utf8(uint64_t w) { return gb2312_utf8.utf8[w & 0x7F7F]; }

// Stores exactly the bytes of one entry; the next free byte.
inline unsigned char *store_utf8(unsigned char *o, uint32_t v) {
  o[0] = (unsigned char)v;
  o[1] = (unsigned char)(v >> 8);
  if (v >> 24 == 3) {
    o[2] = (unsigned char)(v >> 16);
    return o + 3;
  }
  return o + 2;
}

// GB2312 to UTF-8 with both encodings known to the compiler.
struct gb2312_utf8_pairing : known_pairing<read_gb2312_char, gb2312_inc_to_ucs4, ucs4_to_utf8_inc> {
  static constexpr bool restores = false;
  static constexpr bool has_fast_run = true;

  // Converts the characters at the input that need nothing but a lookup,
  // as many as fit, stopping before the first that needs the loop. It
  // writes only the bytes it reports: each character is stored once its
  // whole form is known to fit.
  static void fast_run(generic_iconv_state *, const unsigned char *in, size_t in_left,
                       unsigned char *out, size_t room, size_t *consumed, size_t *written) {
    const unsigned char *p = in;
    const unsigned char *const end = p + in_left;
    unsigned char *o = out;
    unsigned char *const out_end = o + room;
    for (;;) {
      // Where eight bytes of input and of room are left, one load shows
      // what comes: two pairs, one pair, or ASCII, each converted without
      // leaving the loop, so that text switching between them costs no
      // more than a branch at each switch.
      while (end - p >= 8 && out_end - o >= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        if ((w & kHighBits) == kHighBits && out_end - o >= 12) {
          // Four pairs with three-byte forms, the bulk of Chinese text:
          // one test of the four lengths (an unassigned pair's is 0), a
          // store of eight bytes and one of four.
          const uint32_t v1 = pair_utf8(w), v2 = pair_utf8(w >> 16);
          const uint32_t v3 = pair_utf8(w >> 32), v4 = pair_utf8(w >> 48);
          if ((v1 & v2 & v3 & v4) >> 24 == 3) {
            const uint64_t first = (v1 & 0xFFFFFF) | (uint64_t)(v2 & 0xFFFFFF) << 24;
            const uint64_t second = (v3 & 0xFFFFFF) | (uint64_t)(v4 & 0xFFFFFF) << 24;
            const uint64_t low = first | second << 48;
            const uint32_t high = (uint32_t)(second >> 16);
            memcpy(o, &low, 8);
            memcpy(o + 8, &high, 4);
            o += 12;
            p += 8;
            continue;
          }
        }
        if ((w & 0x80808080) == 0x80808080) {
          const uint32_t v1 = pair_utf8(w), v2 = pair_utf8(w >> 16);
          if (v1 == 0 || v2 == 0) break;
          if ((v1 & v2) >> 24 == 3) {
            // Two three-byte forms: a store of four bytes and one of two.
            const uint64_t six = (v1 & 0xFFFFFF) | (uint64_t)(v2 & 0xFFFFFF) << 24;
            const uint32_t low = (uint32_t)six;
            const uint16_t high = (uint16_t)(six >> 32);
            memcpy(o, &low, 4);
            memcpy(o + 4, &high, 2);
            o += 6;
          } else {
            o = store_utf8(store_utf8(o, v1), v2);
          }
          p += 4;
        } else if ((w & 0x8080) == 0x8080) {
          const uint32_t v = pair_utf8(w);
          if (v == 0) break;
          o = store_utf8(o, v);
          p += 2;
        } else if ((w & 0x80) == 0) {
          if (!copy_ascii_run(&p, end, &o, out_end, w)) break;  // NUL: the loop's to decide
        } else {
          break;
        }
      }
      // Near the end of input or room, one character on its own, only when
      // its whole form fits, and back to the loop above.
      if (p == end) break;
      if (p[0] < 0x80) {
        if (p[0] == 0 || o == out_end) break;
        *o++ = *p++;
        continue;
      }
      if (end - p < 2 || p[1] < 0x80) break;
      const uint32_t v = pair_utf8((unsigned)p[0] | (unsigned)p[1] << 8);
      if (v == 0 || (size_t)(out_end - o) < (v >> 24)) break;  // unassigned, or no room
      o = store_utf8(o, v);
      p += 2;
    }
    *consumed = (size_t)(p - in);
    *written = (size_t)(o - out);
  }
};

}  // namespace

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(gb2312_utf8_pairing{}, &gb2312_desc, &utf8_desc, st, inbuf,
                               inbytesleft, outbuf, outbytesleft);
}
