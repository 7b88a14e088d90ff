/*
 * The AVX-512 steps from UTF-8 to a double-byte encoding with four-byte
 * forms: a block of up to 256 characters decoded window by window into
 * code points, then their forms taken sixteen at a time as from code
 * points (kernels/avx512/code_points_to_four_byte_forms.h); a window of 64
 * bytes of ASCII copied whole.
 *
 * A window's bytes that are no continuation are the characters' starts,
 * and the byte before each start the end of the one before; squeezing the
 * offsets of both together (VBMI2) gives each character's length, and
 * squeezing the bytes at each start, one after it, two and three after,
 * its bytes in 32-bit lanes. A character is well-formed where its lead
 * announces that length and its value is in the range of the length (no
 * overlong form, nothing beyond U+10FFFF); the surrogates have no form.
 *
 * Measured on Zen 5, text of a quarter four-byte characters: one pass,
 * each window's forms looked up before the next window, ran at 1.3 ns a
 * character, the two passes at 1.15; the bytes of each character gathered
 * from its start (one gather in place of four squeezes) at 1.6.
 */
#ifndef KERNELS_AVX512_UTF8_TO_FOUR_BYTE_FORMS_H
#define KERNELS_AVX512_UTF8_TO_FOUR_BYTE_FORMS_H

#include <algorithm>

#include "kernels/avx512/code_points_to_four_byte_forms.h"
#include "kernels/generic/utf8_to_four_byte_forms.h"

namespace {
namespace to_four_byte_forms {
namespace utf8 {

// The bytes of s (a mask of a window's bytes) in order, in bytes of
// 32-bit lanes: the first sixteen.
KERNEL_INLINE __m512i squeezed_to_lanes(uint64_t s, __m512i v) {
  return _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(s, v)));
}

// By a byte's value (up to 15) in each 32-bit lane, an entry of a table of
// sixteen bytes; 0 in the other bytes.
KERNEL_INLINE __m512i by_small_value(__m512i x, __m128i table) {
  return _mm512_and_si512(_mm512_shuffle_epi8(_mm512_broadcast_i32x4(table), x),
                          _mm512_set1_epi32(0xFF));
}

// What a window's decoding gives: the code points of its characters, their
// offsets from the start of the block, how many of them are whole and
// well-formed, and where the next window begins.
struct decoded_window {
  unsigned chars;  // well-formed whole characters, 0 to 16
  bool stopped;    // before something ill-formed, after them
  size_t next;     // the input's offset after them, from the window
};

// Up to sixteen characters of the window at q (avail bytes of input there,
// 1 to 64): their code points stored at u and their offsets from the block
// (at offset base) at offsets.
KERNEL_INLINE decoded_window decode_window(const unsigned char *q, size_t avail, uint32_t base,
                                           uint32_t *u_out, uint32_t *offsets_out) {
  decoded_window d{0, true, 0};
  const uint64_t in_window = _bzhi_u64(~0ull, (unsigned)avail);
  const __m512i v = _mm512_maskz_loadu_epi8(in_window, q);
  const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xC0)),
                                               _mm512_set1_epi8((char)0x80));
  const uint64_t starts = in_window & ~cont;
  // Where the input ends in the window, its last byte ends a character.
  const uint64_t ends = starts >> 1 | (avail < 64 ? 1ull << (avail - 1) : 0);
  const unsigned whole_chars = std::min((unsigned)__builtin_popcountll(ends), 16u);
  if ((starts & 1) == 0 || whole_chars == 0) return d;
  const __m512i iota = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i first = squeezed_to_lanes(starts, iota);
  const __m512i len = _mm512_add_epi32(_mm512_sub_epi32(squeezed_to_lanes(ends, iota), first),
                                       _mm512_set1_epi32(1));
  const __m512i b0 = squeezed_to_lanes(starts, v), b1 = squeezed_to_lanes(starts << 1, v);
  const __m512i b2 = squeezed_to_lanes(starts << 2, v), b3 = squeezed_to_lanes(starts << 3, v);
  // The length each lead announces, by its high four bits (0 for a
  // continuation, which is no start; F8..FF are refused below). Where it
  // is shorter than the distance to the next start, continuations follow
  // the character that no lead announced: it is the last taken.
  const __m512i n = by_small_value(_mm512_srli_epi32(b0, 4),
                                   _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4));
  // By length: the lead's bits of the value, the shift that drops the
  // bits of absent continuations, the shift of 1 to the least value.
  const __m512i lead_bits =
      by_small_value(n, _mm_setr_epi8(0, 0x7F, 0x1F, 0x0F, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m512i drop =
      by_small_value(n, _mm_setr_epi8(0, 18, 12, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m512i least_shift = by_small_value(
      n, _mm_setr_epi8(32, 32, 7, 11, 16, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32));
  const __m512i low6 = _mm512_set1_epi32(0x3F);
  const __m512i all =
      _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(b0, lead_bits), 18),
                                      _mm512_slli_epi32(_mm512_and_si512(b1, low6), 12)),
                      _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(b2, low6), 6),
                                      _mm512_and_si512(b3, low6)));
  const __m512i u = _mm512_srlv_epi32(all, drop);
  _mm512_storeu_si512(u_out, u);
  _mm512_storeu_si512(offsets_out, _mm512_add_epi32(first, _mm512_set1_epi32((int)base)));
  const uint32_t ill =
      (uint32_t)(_mm512_testn_epi32_mask(n, n) | _mm512_cmpgt_epu32_mask(n, len) |
                 _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0xF8)) |
                 _mm512_cmplt_epu32_mask(u, _mm512_sllv_epi32(_mm512_set1_epi32(1), least_shift)));
  const uint32_t stray = _mm512_cmplt_epu32_mask(n, len);
  const uint32_t in_group = _bzhi_u32(~0u, whole_chars);
  const uint32_t stops = (ill | stray << 1) & in_group;
  if (__builtin_expect(stops == 0 && (stray & in_group) == 0, 1)) {
    // The next start, from the window's bytes alone, so that the next
    // window's position does not wait for the decoding.
    d.chars = whole_chars;
    d.stopped = false;
    d.next = whole_chars == (unsigned)__builtin_popcountll(starts)
                 ? avail
                 : (size_t)_tzcnt_u64(_pdep_u64(1ull << whole_chars, starts));
    return d;
  }
  d.chars = (unsigned)_tzcnt_u32(stops | 0x10000u);
  if (d.chars > whole_chars) d.chars = whole_chars;
  d.stopped = true;
  if (d.chars != 0) {
    const __m512i ends_taken =
        _mm512_permutexvar_epi32(_mm512_set1_epi32((int)d.chars - 1), _mm512_add_epi32(first, n));
    d.next = (unsigned)_mm_cvtsi128_si32(_mm512_castsi512_si128(ends_taken));
  }
  return d;
}

struct avx512_steps {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    return avx512_utf8_to_double_byte<V>(KERNEL_ARGUMENTS);
  }

  // Characters in two passes over a block: the first decodes windows of
  // up to sixteen characters into code points and their offsets, the
  // second takes their forms sixteen at a time as from code points. Each
  // window's position then waits only for the last one's bytes, not for
  // its loads from the table, which one pass of both made every window
  // wait for.
  static constexpr size_t kBlockChars = 256;

  template <unsigned V>
  static KERNEL_INLINE stretch four_byte_stretch(const uint16_t *whole, const unsigned char *&p,
                                                 const unsigned char *p_end, unsigned char *&o,
                                                 const unsigned char *o_end) {
    alignas(64) uint32_t u[kBlockChars + 16], offsets[kBlockChars + 16];
    unsigned plain = 0;
    while (p != p_end && o_end - o >= 64) {
      // A window of ASCII, copied as it is.
      if (p_end - p >= 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const uint64_t nul = stops_at_nul(V) ? _mm512_testn_epi8_mask(v, v) : 0;
        if ((_mm512_movepi8_mask(v) | nul) == 0) {
          _mm512_storeu_si512(o, v);
          p += 64;
          o += 64;
          if (++plain >= kPlainGroups) return false;
          continue;
        }
      }
      size_t chars = 0, next = 0;
      bool ill_formed = false;
      while (chars < kBlockChars && p + next != p_end) {
        const size_t avail = std::min((size_t)(p_end - (p + next)), (size_t)64);
        const decoded_window d =
            decode_window(p + next, avail, (uint32_t)next, u + chars, offsets + chars);
        chars += d.chars;
        next += d.next;
        if (d.stopped) {
          ill_formed = true;
          break;
        }
      }
      offsets[chars] = (uint32_t)next;
      // The forms, up to the first character that stops the kernel, as far
      // as the room holds 64 bytes.
      const unsigned char *const start = p;
      for (size_t g = 0; g < chars; g += 16) {
        if (o_end - o < 64) {
          p = start + offsets[g];
          return one_by_one<source, V>(whole, p, p_end, o, o_end);
        }
        const __m512i cp = _mm512_load_si512(u + g);
        const __m512i t =
            whole_forms16(cp, sixteen_forms(whole, [&u, g](size_t j) { return (size_t)u[g + j]; }));
        const size_t count = std::min(chars - g, (size_t)16);
        const uint32_t stops = (form_stops16<V>(cp, t) | ~_bzhi_u32(~0u, (unsigned)count)) & 0xFFFF;
        unsigned k;
        bool four;
        store_forms16(t, stops, o, &k, &four);
        if (k < count) {
          p = start + offsets[g + k];
          return true;
        }
        plain = four ? 0 : plain + 1;
      }
      p = start + next;
      if (ill_formed) return true;
      if (plain >= kPlainGroups) return false;
    }
    return one_by_one<source, V>(whole, p, p_end, o, o_end);
  }
};

}  // namespace utf8
}  // namespace to_four_byte_forms
}  // namespace

#endif
