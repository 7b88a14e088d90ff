/*
 * The module UCS-4LE%GB2312: UCS-4 little-endian in, GB2312 (EUC-CN) out.
 * This is the one place that knows which two encodings it pairs; every
 * other entry point is the engine's.
 *
 * Knowing the pairing, it converts through an instantiation of the
 * engine's loop in which both encodings are direct calls and runs of ASCII
 * and GB2312 characters go through the direct index without the loop's
 * per-character work. Everything else about a character (a mark, illegal
 * input, a character without a form, NUL, a buffer edge) is left to the
 * loop, so the results are the generic path's to the byte.
 */
#include <emmintrin.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "encodings/gb2312_tables.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"

extern "C" void *_icv_open(void) { return icv_open_pairing(&ucs4le_desc, &gb2312_desc); }

namespace {

inline uint32_t load_le32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);  // x86-64 is little-endian
  return v;
}

// Eight ASCII characters other than NUL, narrowed to eight bytes; false
// (nothing written) when any of them is something else.
inline bool narrow_eight_ascii(const unsigned char *p, unsigned char *o) {
  const __m128i a = _mm_loadu_si128((const __m128i *)p);
  const __m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
  const __m128i high = _mm_set1_epi32((int)0xFFFFFF80);
  const __m128i zero = _mm_setzero_si128();
  // A lane is good when neither character in it has bits above 0x7F and
  // neither is NUL.
  const __m128i ascii = _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(a, b), high), zero);
  const __m128i nul = _mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(b, zero));
  if (_mm_movemask_epi8(_mm_andnot_si128(nul, ascii)) != 0xFFFF) return false;
  const __m128i words = _mm_packs_epi32(a, b);  // values < 0x80 survive saturation
  _mm_storel_epi64((__m128i *)o, _mm_packus_epi16(words, words));
  return true;
}

// An index entry is stored with one two-byte store whatever its length,
// which is what keeps lengths free of branches. Where it stands for one byte
// and may be the last stored, the store's second byte must put back what the
// room held there: a caller sees the whole room, not only the bytes
// reported. (An earlier store's second byte is always overwritten by the
// next store, so only the last one of a group needs this.)
inline unsigned char *store_last_entry(unsigned char *o, uint16_t euc) {
  const uint16_t second = (uint16_t)(0u - ((euc >> 7) & 1u)) & 0xFF00;  // 0 for one byte
  const uint16_t v = (uint16_t)((euc & (0x00FF | second)) | ((unsigned)o[1] << 8 & ~second));
  memcpy(o, &v, 2);
  return o + gb2312_index_length(euc);
}

// UCS-4LE to GB2312 with both encodings known to the compiler.
struct ucs4le_gb2312_pairing {
  static constexpr bool general = false;
  static constexpr bool has_fast_run = true;

  // Converts the characters at the input that need nothing but a lookup:
  // as many as fit, stopping before the first that needs the loop.
  static void fast_run(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                       char **outbuf, size_t *outbytesleft) {
    // The reader assigns the byte order when it reads the first whole
    // character of a text; do the same, then go on only in little-endian.
    endianness_state *order = (endianness_state *)st->from_enc_udata;
    if (!(*order & UCS_ENDIANNESS_KNOWN) && *inbytesleft >= 4)
      set_endianness(order, (const unsigned char *)*inbuf);
    if ((*order & (UCS_ENDIANNESS_KNOWN | UCS_LITTLE_ENDIAN)) !=
        (UCS_ENDIANNESS_KNOWN | UCS_LITTLE_ENDIAN))
      return;
    const unsigned char *p = (const unsigned char *)*inbuf;
    unsigned char *o = (unsigned char *)*outbuf;
    size_t chars = *inbytesleft / 4;
    size_t room = *outbytesleft;
    const uint16_t *const index = gb2312_bmp_index.euc;
    bool stopped = false;
    while (!stopped) {
      // Within a block every character fits: none writes more than 2 bytes.
      size_t block = chars < room / 2 ? chars : room / 2;
      if (block == 0) break;
      const unsigned char *const block_start = p;
      unsigned char *const out_start = o;
      while (block > 0) {
        const uint32_t u = load_le32(p);
        // ASCII comes in runs: eight at a time where it can. A glance at
        // the eighth spares the attempt after a lone newline or space.
        if (u < 0x80 && block >= 8 && load_le32(p + 28) < 0x80 && narrow_eight_ascii(p, o)) {
          p += 32;
          o += 8;
          block -= 8;
          continue;
        }
        // Otherwise four at a time, whatever mix of ASCII and GB2312, as
        // long as all four are in the index: no branch on the mix. (A
        // single 8-byte store for four two-byte characters measured no
        // faster on Chinese verse and slower on mixed text.)
        if (block >= 4) {
          const uint32_t u1 = load_le32(p + 4), u2 = load_le32(p + 8), u3 = load_le32(p + 12);
          if ((u | u1 | u2 | u3) < 0x10000) {
            const uint16_t e[4] = {index[u], index[u1], index[u2], index[u3]};
            if (e[0] & e[1] & e[2] & e[3] & 0x8000) {
              for (int k = 0; k < 3; ++k) {
                memcpy(o, &e[k], 2);
                o += gb2312_index_length(e[k]);
              }
              o = store_last_entry(o, e[3]);
              p += 16;
              block -= 4;
              continue;
            }
          }
        }
        const uint16_t euc = u < 0x10000 ? index[u] : 0;
        if (!(euc & 0x8000)) {  // NUL, or the loop's to decide
          stopped = true;
          break;
        }
        o = store_last_entry(o, euc);
        p += 4;
        --block;
      }
      chars -= (size_t)(p - block_start) / 4;
      room -= (size_t)(o - out_start);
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
    return read_ucs4_char(st, p, left, inc);
  }
  static void save_source(generic_iconv_state *) {}
  static void restore_source(generic_iconv_state *) {}
  static bool same_encoding(const generic_iconv_state *) { return false; }
  static int32_t inc_to_ucs4(generic_iconv_state *, uint32_t *ucs4, size_t *len, uint32_t inc) {
    return dummy_inc_to_ucs4(ucs4, len, inc);
  }
  static int32_t ucs4_to_inc(generic_iconv_state *, uint32_t *inc, const uint32_t *ucs4,
                             size_t len) {
    return ucs4_to_gb2312_inc(inc, ucs4, len);
  }
};

// Whether a handle is this module's pairing with nothing on that the fast
// instantiation leaves out; anything else takes the generic path.
bool takes_known_pairing(const generic_iconv_state *st) {
  return st->from_enc == &ucs4le_desc && st->to_enc == &gb2312_desc && !st->from_wchar &&
         !st->to_wchar && st->comp_table == NULL && st->inc_to_inc == NULL &&
         (st->flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID)) == 0;
}

}  // namespace

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                        char **outbuf, size_t *outbytesleft) {
  if (!is_no_handle(st) && inbuf != NULL && *inbuf != NULL && takes_known_pairing(st))
    return conversion_loop<ucs4le_gb2312_pairing>(st, inbuf, inbytesleft, outbuf, outbytesleft);
  return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}
