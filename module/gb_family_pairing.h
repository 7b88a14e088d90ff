/*
 * The pairings of GBK and GB18030 with UCS-4LE and UTF-8: one module
 * source per direction (unicode_to_gb.cpp, gb_to_unicode.cpp), built once
 * per pairing with the definitions that name its two encodings:
 * ICONV_GB_GBK or ICONV_GB_GB18030, and ICONV_UNICODE_UCS4LE or
 * ICONV_UNICODE_UTF8.
 *
 * The fast paths convert only what the shared tables answer in one lookup
 * (ASCII, and the characters of two-byte form), a character at a time, and
 * leave everything else (a four-byte form, illegal or cut input, a mark,
 * a character without a form, NUL, the start of an escape to restore or of
 * text that reads as one, too little room) to the engine's loop, which reads and writes it through
 * the descriptors; so the results are the generic path's to the byte.
 */
#ifndef GB_FAMILY_PAIRING_H
#define GB_FAMILY_PAIRING_H

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "encodings/GB18030.h"
#include "encodings/GBK.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-8.h"
#include "encodings/encoding_common.h"
#include "encodings/gb18030_tables.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"
#include "kernels/kernels.h"
#include "module/byte_escape_stops.h"
#include "platform/icv_assert.h"

#if defined(ICONV_GB_GBK) == defined(ICONV_GB_GB18030)
#error "define one of ICONV_GB_GBK and ICONV_GB_GB18030"
#endif
#if defined(ICONV_UNICODE_UCS4LE) == defined(ICONV_UNICODE_UTF8)
#error "define one of ICONV_UNICODE_UCS4LE and ICONV_UNICODE_UTF8"
#endif

namespace gb_family {

// Each side's descriptor and its functions, for direct calls.
#ifdef ICONV_GB_GBK
inline const encoding_desc *const gb = &gbk_desc;
constexpr auto gb_read = read_gbk_char;
constexpr auto gb_to_ucs4 = gbk_inc_to_ucs4;
constexpr auto ucs4_to_gb = ucs4_to_gbk_inc;
#else
inline const encoding_desc *const gb = &gb18030_desc;
constexpr auto gb_read = read_gb18030_char;
constexpr auto gb_to_ucs4 = gb18030_inc_to_ucs4;
constexpr auto ucs4_to_gb = ucs4_to_gb18030_inc;
#endif
// Where the four-byte codes are the encoding's (GB18030), the fast paths
// take those of the scalar values outside U+D800..U+FFFF, among which no
// reader or writer here treats a value specially (surrogates, and U+FEFF,
// U+FFFE and U+FFFF, which the UCS-4 reader drops or refuses and the UTF-8
// reader reads by whether the text has begun, are all inside).
#ifdef ICONV_GB_GBK
constexpr bool four_byte_codes = false;
#else
constexpr bool four_byte_codes = true;
#endif
// The two-byte forms this encoding writes, by code point (GBK's leaves out
// U+20AC, which it writes as a byte of its own).
#ifdef ICONV_GB_GBK
inline const uint16_t *const bmp_forms = gbk_bmp_index.form;
#else
inline const uint16_t *const bmp_forms = gb18030_bmp_index.form;
#endif
// What the kernels take of this encoding.
#ifdef ICONV_GB_GBK
inline const double_byte_table *const kernel_table = &gbk_double_byte;
#else
inline const double_byte_table *const kernel_table = &gb18030_double_byte;
#endif
inline bool plain_scalar(uint32_t u) { return u < 0xD800 || (u >= 0x10000 && u <= 0x10FFFF); }
#ifdef ICONV_UNICODE_UCS4LE
inline const encoding_desc *const unicode = &ucs4le_desc;
constexpr auto unicode_read = read_ucs4_char;
constexpr auto unicode_to_ucs4 = dummy_inc_to_ucs4;
constexpr auto ucs4_to_unicode = dummy_ucs4_to_inc;
#else
inline const encoding_desc *const unicode = &utf8_desc;
constexpr auto unicode_read = read_utf8_char;
constexpr auto unicode_to_ucs4 = utf8_inc_to_ucs4;
constexpr auto ucs4_to_unicode = ucs4_to_utf8_inc;
#endif

// The characters where a call stops that restores escapes or escapes
// look-alikes (stops_at_escapes), as every source here spells them: the
// first characters of "NI--" and "IL--", both ASCII.
static_assert(GENERIC_NON_ID_UCS4_REPLACE_PREFIX[0] == 'N' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[0] == 'I');
inline uint64_t load_word(const unsigned char *p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}
inline bool may_begin_escape(uint32_t c) { return c == 'N' || c == 'I'; }

// The flags of every pairing here: the loop restores escapes itself, and
// the fast paths stop where one may begin.
struct pairing_flags {
  static constexpr bool restores = true;
  static constexpr bool has_fast_run = true;
};

// Where a kernel stopped at a character the fast path takes itself (a
// four-byte code), more of them are likely near: a kernel's call costs
// more than the few characters between them. So the scalar steps go on,
// a window of this many input bytes at a time, and hand back to the
// kernel when a window holds nothing but a run they take.
constexpr size_t scalar_window = 192;

// The next code point of a source text that the fast path may take: its
// value and length, or false where the loop must read (cut, ill-formed or
// of more bytes than the fast path takes; a value that the tables do not
// know is stopped at its lookup).
// The two-byte form of u, or 0 where the fast path must not write one: none,
// or GBK's U+20AC, which its descriptor writes in a byte of its own.
inline uint16_t two_byte_form(uint32_t u) { return u < 0x10000 ? bmp_forms[u] : (uint16_t)0; }

// GB18030's four bytes for a plain scalar value without a two-byte form,
// by the descriptor's lookup of pointers, stored at o; false for any other
// value, and for the few of the BMP that the lookup leaves to the search.
inline bool store_four_byte_form(uint32_t u, unsigned char *o) {
  if (!plain_scalar(u)) return false;
  const uint32_t pointer =
      u >= 0x10000 ? GB18030_SUPPLEMENTARY_POINTER + (u - 0x10000) : gb18030_bmp_pointer_by_rank(u);
  if (pointer == GENERIC_INC_NONE) return false;
  const uint32_t bytes = gb18030_pointer_bytes(pointer);  // first byte lowest
  memcpy(o, &bytes, 4);
  return true;
}

// The longest form the runs below write.
constexpr size_t longest_form = four_byte_codes ? 4 : 2;

struct ucs4le_source {
  static constexpr bool bytes = false;
  // The block kernels of UCS-4LE into a double-byte index take ASCII and
  // the characters of two-byte form.
  static constexpr bool has_kernel = true;
  using kernel = kernel_set;
  static const kernel *kernel_for(kernel_isa isa) { return kernel_set_for(isa); }
  // The variant that stops where an escape may begin leaves exactly those
  // characters to the loop.
  static size_t run_kernel(const kernel *k, bool stop_at_nul, bool stop_at_escapes,
                           const unsigned char *in, size_t left, unsigned char *out, size_t room,
                           size_t *written) {
    const unsigned variant = (stop_at_nul ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN) |
                             (stop_at_escapes ? KERNEL_STOPS_AT_ESCAPES : KERNEL_PLAIN);
    return k->convert[CODE_POINTS_TO_DOUBLE_BYTE][variant](kernel_table, in, left, out, room,
                                                           written);
  }
  // A run of characters of two-byte form, the bulk of Chinese text, and in
  // GB18030 of four-byte form, in a loop of its own; it stops before
  // anything else.
  static void run_two_byte(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                           const unsigned char *out_end) {
    const unsigned char *p = *pp;
    unsigned char *o = *op;
    // Each character takes four bytes and gives at most longest_form: as
    // many as both allow.
    const size_t n = std::min((size_t)(end - p) / 4, (size_t)(out_end - o) / longest_form);
    for (size_t i = 0; i < n; ++i) {
      uint32_t u;
      memcpy(&u, p, 4);
      const uint16_t e = two_byte_form(u);
      if (e != 0) {
        memcpy(o, &e, 2);
        o += 2;
      } else {
        if (!four_byte_codes || u < 0x80 || !store_four_byte_form(u, o)) break;
        o += 4;
      }
      p += 4;
    }
    *pp = p;
    *op = o;
  }
  static bool prepare(generic_iconv_state *st, const unsigned char *in, size_t left) {
    return ucs4_prepare_read(st, in, left);  // only little-endian text
  }
  // The byte-order word has nothing a character gives back.
  static void consumed(generic_iconv_state *) {}
  static void save(generic_iconv_state *) {}
  static void restore(generic_iconv_state *) {}
  static bool next(const unsigned char *p, const unsigned char *end, uint32_t *u, size_t *len) {
    if (end - p < 4) return false;
    memcpy(u, p, 4);
    *len = 4;
    return true;
  }
};

struct utf8_source {
  static constexpr bool bytes = true;  // ASCII is its own bytes
  // The kernels of UTF-8 into a double-byte index take ASCII and the two-
  // and three-byte sequences of two-byte forms.
  static constexpr bool has_kernel = true;
  using kernel = kernel_set;
  static const kernel *kernel_for(kernel_isa isa) { return kernel_set_for(isa); }
  // Where escapes matter, a byte text is cut before the next byte where
  // one may begin (byte_escape_stops), so the kernel never meets one.
  static size_t run_kernel(const kernel *k, bool stop_at_nul, bool stop_at_escapes,
                           const unsigned char *in, size_t left, unsigned char *out, size_t room,
                           size_t *written) {
    ICV_ASSERT(!stop_at_escapes);
    return k->convert[UTF8_TO_DOUBLE_BYTE][stop_at_nul ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN](
        kernel_table, in, left, out, room, written);
  }
  // A run of three-byte sequences of characters of two-byte form, the bulk
  // of Chinese text, and in GB18030 of four-byte sequences and of three-byte
  // ones of four-byte form, in a loop of its own: the framing in one test
  // of a word; it stops before anything else.
  static void run_two_byte(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                           const unsigned char *out_end) {
    const unsigned char *p = *pp;
    unsigned char *o = *op;
    // Each sequence is read as a word of four and gives at most
    // longest_form bytes.
    while (end - p >= 4 && (size_t)(out_end - o) >= longest_form) {
      uint32_t w;
      memcpy(&w, p, 4);
      if ((w & 0xC0C0F0) == 0x8080E0) {
        const uint32_t u = (w & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F);
        if (u < 0x800) break;  // overlong
        const uint16_t e = two_byte_form(u);
        if (e != 0) {
          memcpy(o, &e, 2);
          o += 2;
        } else {
          if (!four_byte_codes || !store_four_byte_form(u, o)) break;
          o += 4;
        }
        p += 3;
      } else if (four_byte_codes && (w & 0xC0C0C0F8) == 0x808080F0) {
        const uint32_t u =
            (w & 0x07) << 18 | (w << 4 & 0x3F000) | (w >> 10 & 0xFC0) | (w >> 24 & 0x3F);
        // Overlong, or beyond U+10FFFF (no plain scalar, so not stored).
        if (u < 0x10000 || !store_four_byte_form(u, o)) break;
        o += 4;
        p += 4;
      } else {
        break;
      }
    }
    *pp = p;
    *op = o;
  }
  static bool prepare(generic_iconv_state *, const unsigned char *, size_t) { return true; }
  // Whether the text has begun, the one thing that decides what U+FEFF is:
  // the mark at the start (dropped), a character anywhere else. A run the
  // fast path consumed begins the text; a character the loop gives back
  // takes the word back with it.
  static void consumed(generic_iconv_state *st) { utf8_text_has_begun(st); }
  static void save(generic_iconv_state *st) { save_utf8_udata(st->from_enc_udata); }
  static void restore(generic_iconv_state *st) { restore_utf8_udata(st->from_enc_udata); }
  static bool next(const unsigned char *p, const unsigned char *end, uint32_t *u, size_t *len) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      *u = b0;
      *len = 1;
      return true;
    }
    if ((b0 & 0xF0) == 0xE0) {  // Chinese text is mostly three-byte sequences
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      *u = (b0 & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      *len = 3;
      return *u >= 0x800;  // else overlong
    }
    if ((b0 & 0xE0) == 0xC0) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
      *u = (b0 & 0x1F) << 6 | (p[1] & 0x3Fu);
      *len = 2;
      return *u >= 0x80;
    }
    if (four_byte_codes && (b0 & 0xF8) == 0xF0) {
      if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
        return false;
      *u = (b0 & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
      *len = 4;
      return *u >= 0x10000;  // else overlong; beyond U+10FFFF is no plain scalar
    }
    return false;
  }
};

// Writing a BMP code point that the pair table gave, or an ASCII byte.
struct ucs4le_target {
  static constexpr bool bytes = false;
  // The kernels of a double-byte table of pairs into UCS-4LE take ASCII and
  // the pairs the table has; they stop at a four-byte code and at GBK's
  // 0x80, which no pair begins with.
  static constexpr bool has_kernel = true;
  using kernel = kernel_set;
  static const kernel *kernel_for(kernel_isa isa) { return kernel_set_for(isa); }
  static size_t run_kernel(const kernel *k, bool stop_at_nul, const unsigned char *in, size_t left,
                           unsigned char *out, size_t room, size_t *written) {
    return k->convert[DOUBLE_BYTE_TO_CODE_POINTS][stop_at_nul ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN](
        kernel_table, in, left, out, room, written);
  }
  static constexpr size_t pair_length = 4;  // the longest form of a pair's code point
  static bool prepare(const generic_iconv_state *st) { return ucs4_write_needs_nothing_but_le(st); }
  static void wrote(generic_iconv_state *st) { (void)ucs4_prepare_write(st); }
  static size_t length(uint32_t) { return 4; }
  static unsigned char *store(unsigned char *o, uint32_t u) {
    memcpy(o, &u, 4);
    return o + 4;
  }
};

struct utf8_target {
  static constexpr bool bytes = true;
  // The kernels of a double-byte table of pairs into UTF-8 take ASCII and
  // the pairs the table has; they stop at a four-byte code and at GBK's
  // 0x80, which no pair begins with.
  static constexpr bool has_kernel = true;
  using kernel = kernel_set;
  static const kernel *kernel_for(kernel_isa isa) { return kernel_set_for(isa); }
  static size_t run_kernel(const kernel *k, bool stop_at_nul, const unsigned char *in, size_t left,
                           unsigned char *out, size_t room, size_t *written) {
    return k->convert[DOUBLE_BYTE_TO_UTF8][stop_at_nul ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN](
        kernel_table, in, left, out, room, written);
  }
  static constexpr size_t pair_length = 3;  // pairs are of the BMP
  static bool prepare(const generic_iconv_state *) { return true; }
  static void wrote(generic_iconv_state *) {}
  static size_t length(uint32_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4; }
  static unsigned char *store(unsigned char *o, uint32_t u) {
    if (u - 0x800 < 0xF800) {  // Chinese text is mostly three-byte forms
      const uint16_t first = (uint16_t)((0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8);
      memcpy(o, &first, 2);
      o[2] = (unsigned char)(0x80 | (u & 0x3F));
      return o + 3;
    }
    if (u < 0x80) {
      *o = (unsigned char)u;
      return o + 1;
    }
    if (u < 0x800) {
      o[0] = (unsigned char)(0xC0 | u >> 6);
      o[1] = (unsigned char)(0x80 | (u & 0x3F));
      return o + 2;
    }
    if (u < 0x10000) {
      o[0] = (unsigned char)(0xE0 | u >> 12);
      o[1] = (unsigned char)(0x80 | (u >> 6 & 0x3F));
      o[2] = (unsigned char)(0x80 | (u & 0x3F));
      return o + 3;
    }
    o[0] = (unsigned char)(0xF0 | u >> 18);
    o[1] = (unsigned char)(0x80 | (u >> 12 & 0x3F));
    o[2] = (unsigned char)(0x80 | (u >> 6 & 0x3F));
    o[3] = (unsigned char)(0x80 | (u & 0x3F));
    return o + 4;
  }
};

// UCS-4LE or UTF-8 to GBK or GB18030: ASCII as it is, a BMP character
// through the index of two-byte forms, and in GB18030 the rest of the plain
// scalar values through the descriptor's own conversion to four bytes.
// Where the source has kernels, runs go through the kernel. Where escapes
// are restored or look-alikes escaped, a UTF-8 text is converted up to the
// next byte where an escape may begin, as far as the loop need not see it,
// and a UCS-4 text through the kernel's variant that stops there too.
template <typename Source>
struct to_gb_pairing : known_pairing<unicode_read, unicode_to_ucs4, ucs4_to_gb>, pairing_flags {
  const typename Source::kernel *kernel;
  // Where the last search for an escape stopped, within this call.
  mutable byte_escape_stops::search stops;

  // The pairing with the kernel of an instruction set, where the side has
  // kernels.
  static to_gb_pairing with_kernel(kernel_isa isa) {
    to_gb_pairing pairing{};
    pairing.kernel = Source::kernel_for(isa);
    return pairing;
  }

  static void save_source(generic_iconv_state *st) { Source::save(st); }
  static void restore_source(generic_iconv_state *st) { Source::restore(st); }

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
                size_t room, size_t *consumed, size_t *written) const {
    *consumed = *written = 0;
    if (!Source::prepare(st, in, left)) return;
    const bool stop_at_escapes = stops_at_escapes(st);
    if (Source::bytes && stop_at_escapes) {
      byte_escape_stops::run_to_stop(
          &stops, in, left, out, room, consumed, written,
          [this, st](const unsigned char *p, size_t n, unsigned char *o, size_t r, size_t *w) {
            size_t c = 0;
            run(st, p, n, o, r, &c, w, false);
            return c;
          });
    } else {
      run(st, in, left, out, room, consumed, written, stop_at_escapes);
    }
    if (*consumed != 0) Source::consumed(st);
  }

 private:
  void run(const generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
           size_t room, size_t *consumed, size_t *written, bool stop_at_escapes) const {
    const bool by_kernel = Source::has_kernel && kernel != nullptr;
    // The one-shot call ends the string at NUL, or drops it: the loop's.
    const bool stop_at_nul = st->via_iconvstr != 0;
    const unsigned char *p = in;
    const unsigned char *const end = p + left;
    unsigned char *o = out;
    unsigned char *const out_end = o + room;
    bool kernel_next = by_kernel;
    while (p != end) {
      if (kernel_next) {
        size_t w;
        p += Source::run_kernel(kernel, stop_at_nul, stop_at_escapes, p, (size_t)(end - p), o,
                                (size_t)(out_end - o), &w);
        o += w;
        kernel_next = false;
      } else {
        const unsigned char *const window_end =
            by_kernel && (size_t)(end - p) > scalar_window ? p + scalar_window : end;
        Source::run_two_byte(&p, window_end, &o, out_end);
        // Stopped by the window, not by a character: a long run.
        kernel_next = window_end != end && window_end - p < 4;
        if (kernel_next) continue;
      }
      if (p == end) break;
      if (Source::bytes && !stop_at_escapes && p[0] < 0x80 && end - p >= 8 && out_end - o >= 8) {
        if (!byte_words::copy_ascii_run<true>(p, end, o, out_end, load_word(p)))
          break;  // NUL: the loop's
        continue;
      }
      // One character of any other kind, or near the end of input or room.
      uint32_t u;
      size_t len;
      if (!Source::next(p, end, &u, &len)) break;
      if (u < 0x80) {
        if (u == 0 || o == out_end || (stop_at_escapes && may_begin_escape(u))) break;
        *o++ = (unsigned char)u;
      } else {
        // U+FEFF, U+FFFE, U+FFFF, surrogates and everything of another form
        // have no entry.
        const uint16_t e = two_byte_form(u);
        if (e != 0) {
          if (out_end - o < 2) break;
          memcpy(o, &e, 2);
          o += 2;
        } else {
          if (!four_byte_codes || out_end - o < 4 || !store_four_byte_form(u, o)) break;
          o += 4;
        }
      }
      p += len;
    }
    *consumed = (size_t)(p - in);
    *written = (size_t)(o - out);
  }
};

// The code point of the GB18030 four-byte code at p (four bytes there), or
// GENERIC_INC_NONE where p holds none or one that is not assigned.
inline uint32_t four_byte_code_point(const unsigned char *p) {
  if (!gb18030_is_lead(p[0]) || !gb18030_is_four_byte_digit(p[1]) || !gb18030_is_lead(p[2]) ||
      !gb18030_is_four_byte_digit(p[3]))
    return GENERIC_INC_NONE;
  return gb18030_pointer_to_ucs4(gb18030_four_byte_pointer(p));
}

// GBK or GB18030 to UCS-4LE or UTF-8: ASCII as it is, a pair of bytes
// through the table of pairs, and in GB18030 a four-byte code of a plain
// scalar value through the descriptor's pointer functions.
// Where the target has kernels, runs go through the kernel. Where escapes
// are restored or look-alikes escaped, the text is converted up to the
// next byte where an escape may begin, as far as the loop need not see it
// (a trail byte that looks like one stops it too, which only costs time).
template <typename Target>
struct from_gb_pairing : known_pairing<gb_read, gb_to_ucs4, ucs4_to_unicode>, pairing_flags {
  const typename Target::kernel *kernel;
  // Where the last search for an escape stopped, within this call.
  mutable byte_escape_stops::search stops;

  // The pairing with the kernel of an instruction set, where the side has
  // kernels.
  static from_gb_pairing with_kernel(kernel_isa isa) {
    from_gb_pairing pairing{};
    pairing.kernel = Target::kernel_for(isa);
    return pairing;
  }

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
                size_t room, size_t *consumed, size_t *written) const {
    *consumed = *written = 0;
    if (!Target::prepare(st)) return;
    if (stops_at_escapes(st)) {
      byte_escape_stops::run_to_stop(
          &stops, in, left, out, room, consumed, written,
          [this, st](const unsigned char *p, size_t n, unsigned char *o, size_t r, size_t *w) {
            size_t c = 0;
            run(st, p, n, o, r, &c, w);
            return c;
          });
    } else {
      run(st, in, left, out, room, consumed, written);
    }
    if (*written != 0) Target::wrote(st);
  }

 private:
  void run(const generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
           size_t room, size_t *consumed, size_t *written) const {
    const bool by_kernel = Target::has_kernel && kernel != nullptr;
    // The one-shot call ends the string at NUL, or drops it: the loop's.
    const bool stop_at_nul = st->via_iconvstr != 0;
    const uint16_t *const pairs = gb18030_pair_index.ucs4;
    const unsigned char *p = in;
    const unsigned char *const end = p + left;
    unsigned char *o = out;
    unsigned char *const out_end = o + room;
    bool kernel_next = by_kernel;
    while (p != end) {
      if (kernel_next) {
        size_t w;
        p += Target::run_kernel(kernel, stop_at_nul, p, (size_t)(end - p), o, (size_t)(out_end - o),
                                &w);
        o += w;
        kernel_next = false;
        if (p == end) break;
      } else {
        // A run of pairs, the bulk of Chinese text, in a loop of its own
        // while room for the longest form is left.
        // Each pair takes two bytes and gives at most Target::pair_length:
        // as many as both allow, and with a kernel a window's worth.
        size_t n = std::min((size_t)(end - p) / 2, (size_t)(out_end - o) / Target::pair_length);
        const bool windowed = by_kernel && n > scalar_window / 2;
        if (windowed) n = scalar_window / 2;
        size_t i = 0;
        for (; i < n && p[0] >= 0x80; ++i) {
          const uint32_t v = pairs[(unsigned)p[0] | (unsigned)p[1] << 8];
          if (v == 0) break;
          o = Target::store(o, v);
          p += 2;
        }
        // Stopped by the window, not by a character: a long run.
        kernel_next = windowed && i == n;
        if (kernel_next) continue;
        if (p == end) break;
      }
      if (Target::bytes && p[0] < 0x80 && end - p >= 8 && out_end - o >= 8) {
        if (!byte_words::copy_ascii_run<true>(p, end, o, out_end, load_word(p)))
          break;  // NUL: the loop's
        continue;
      }
      uint32_t u;
      size_t len;
      if (p[0] < 0x80) {
        u = p[0];
        len = 1;
        if (u == 0) break;
      } else {
        if (end - p < 2) break;
        u = pairs[(unsigned)p[0] | (unsigned)p[1] << 8];
        len = 2;
        if (u == 0) {
          // Four bytes, or what the loop must read: a lead alone or before
          // a byte that cannot follow it, a byte that is no lead.
          if (!four_byte_codes || end - p < 4) break;
          u = four_byte_code_point(p);
          len = 4;
          if (!plain_scalar(u)) break;  // none assigned, or a value to leave to the writer
        }
      }
      if ((size_t)(out_end - o) < Target::length(u)) break;
      o = Target::store(o, u);
      p += len;
    }
    *consumed = (size_t)(p - in);
    *written = (size_t)(o - out);
  }
};

}  // namespace gb_family

#endif
