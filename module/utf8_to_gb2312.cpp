/*
 * The module UTF-8%GB2312: UTF-8 in, GB2312 (EUC-CN) out. This is the one
 * place that knows which two encodings it pairs; every other entry point
 * is the engine's.
 *
 * Knowing the pairing, it converts through an instantiation of the
 * engine's loop in which both encodings are direct calls and runs of
 * ASCII and of well-formed two- and three-byte sequences with a GB2312
 * form go through the direct index without the loop's per-character work.
 * Everything else (ill-formed or cut bytes, a mark, a character without a
 * form, NUL, too little room) is left to the loop, so the results are the
 * generic path's to the byte.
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

extern "C" void *_icv_open(void) { return icv_open_pairing(&utf8_desc, &gb2312_desc); }

namespace {

// The code point of the three-byte sequence in the low bytes of w, first
// byte lowest, its framing already tested.
inline uint32_t three_byte_value(uint64_t w) {
  return (uint32_t)((w & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F));
}

// The code points of the two three-byte sequences in the low six bytes of
// w, their framing already tested: the first in bits 0..15, the second in
// bits 24..39. Each of the three shifts moves one field of both sequences
// into place at once.
inline uint64_t two_three_byte_values(uint64_t w) {
  constexpr uint64_t lanes = 1 | 1ull << 24;
  return ((w << 12) & 0xF000 * lanes) | ((w >> 2) & 0xFC0 * lanes) | ((w >> 16) & 0x3F * lanes);
}

// UTF-8 to GB2312 with both encodings known to the compiler.
struct utf8_gb2312_pairing : known_pairing<read_utf8_char, utf8_inc_to_ucs4, ucs4_to_gb2312_inc> {
  static constexpr bool restores = false;
  static constexpr bool has_fast_run = true;

  // Converts the characters at the input that need nothing but a lookup,
  // as many as fit, stopping before the first that needs the loop. It
  // writes only the bytes it reports: each character is stored once its
  // whole output is known to fit.
  static void fast_run(generic_iconv_state *, const unsigned char *in, size_t in_left,
                       unsigned char *out, size_t room, size_t *consumed, size_t *written) {
    const unsigned char *p = in;
    const unsigned char *const end = p + in_left;
    unsigned char *o = out;
    unsigned char *const out_end = o + room;
    const uint16_t *const index = gb2312_bmp_index.euc;
    // Where eight bytes of input and of room are left, one load shows what
    // comes: two three-byte sequences, one, or ASCII, each converted
    // without leaving the loop, so that text switching between them costs
    // no more than a branch at each switch.
    for (;;) {
      while (end - p >= 8 && out_end - o >= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        if ((w & 0xC0C0F0C0C0F0ull) == 0x8080E08080E0ull) {
          const uint64_t both_values = two_three_byte_values(w);
          // Overlong forms (a value below U+0800) and everything without
          // a form are the loop's.
          if (((both_values & 0xF800) == 0) | ((both_values & (0xF800ull << 24)) == 0)) break;
          const uint16_t e1 = index[both_values & 0xFFFF], e2 = index[both_values >> 24 & 0xFFFF];
          if (!(e1 & e2 & 0x8000)) break;
          const uint32_t both = (uint32_t)e1 | (uint32_t)e2 << 16;
          memcpy(o, &both, 4);
          o += 4;
          p += 6;
        } else if ((w & 0xC0C0F0) == 0x8080E0) {
          const uint32_t u = three_byte_value(w);
          const uint16_t e = index[u];
          if (u < 0x800 || !(e & 0x8000)) break;
          memcpy(o, &e, 2);
          o += 2;
          p += 3;
        } else if ((w & 0x80) == 0) {
          if (!copy_ascii_run(&p, end, &o, out_end, w)) break;  // NUL: the loop's to decide
        } else {
          break;  // two-byte sequences and the rest: below
        }
      }
      // Near the end of input or room, and for what the loop above leaves,
      // one character on its own, only when its whole form fits, and back
      // to the loop above.
      if (p == end) break;
      if (p[0] < 0x80) {
        if (p[0] == 0 || o == out_end) break;
        *o++ = *p++;
        continue;
      }
      const unsigned b0 = p[0];
      // Chinese text is mostly three-byte sequences: test those first.
      uint32_t u;
      size_t len;
      if ((b0 & 0xF0) == 0xE0) {
        if (end - p < 3) break;
        const unsigned b1 = p[1], b2 = p[2];
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) break;
        u = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
        if (u < 0x800) break;  // overlong
        len = 3;
      } else if ((b0 & 0xE0) == 0xC0) {
        if (end - p < 2) break;
        const unsigned b1 = p[1];
        if ((b1 & 0xC0) != 0x80) break;
        u = (b0 & 0x1F) << 6 | (b1 & 0x3F);
        if (u < 0x80) break;  // overlong
        len = 2;
      } else {
        break;
      }
      // Surrogates, U+FEFF, U+FFFE, U+FFFF and everything without a form
      // have no entry. Every entry above U+007F is two bytes.
      const uint16_t euc = index[u];
      if (!(euc & 0x8000) || out_end - o < 2) break;
      o[0] = (unsigned char)(euc & 0xFF);
      o[1] = (unsigned char)(euc >> 8);
      o += 2;
      p += len;
    }
    *consumed = (size_t)(p - in);
    *written = (size_t)(o - out);
  }
};

}  // namespace

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
  return convert_known_pairing(utf8_gb2312_pairing{}, &utf8_desc, &gb2312_desc, st, inbuf,
                               inbytesleft, outbuf, outbytesleft);
}
