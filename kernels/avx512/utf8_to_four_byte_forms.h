/*
 * The AVX-512 steps from UTF-8 to a double-byte encoding with four-byte
 * forms: up to sixteen characters of any length from a window of 64 bytes
 * decoded at once, then their forms as from code points
 * (kernels/avx512/code_points_to_four_byte_forms.h). The window's bytes
 * that are no continuation are the characters' starts, and the byte
 * before each start the end of the one before; squeezing the offsets of
 * both together (VBMI2) gives each character's length, and squeezing the
 * bytes at each start, one after it, two and three after, its bytes in
 * 32-bit lanes. A character is well-formed where its lead announces that
 * length and its value is in the range of the length (no overlong form,
 * nothing beyond U+10FFFF); the surrogates have no form. A window of
 * ASCII is copied whole.
 */
#ifndef KERNELS_AVX512_UTF8_TO_FOUR_BYTE_FORMS_H
#define KERNELS_AVX512_UTF8_TO_FOUR_BYTE_FORMS_H

#include <algorithm>

#include "kernels/avx512/code_points_to_four_byte_forms.h"
#include "kernels/generic/utf8_to_four_byte_forms.h"

namespace {
namespace four_byte_forms {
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

struct avx512_steps {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    return avx512_utf8_to_double_byte<V>(KERNEL_ARGUMENTS);
  }

  // The characters of the window at p up to the first that stops the
  // kernel, sixteen at most: false where that is the first. The room must
  // hold 64 bytes.
  template <unsigned V>
  static KERNEL_INLINE bool group(const uint16_t *whole, const unsigned char *&p,
                                  const unsigned char *p_end, unsigned char *&o, unsigned *taken,
                                  bool *four) {
    const size_t avail = std::min((size_t)(p_end - p), (size_t)64);
    const uint64_t in_window = _bzhi_u64(~0ull, (unsigned)avail);
    const __m512i v = _mm512_maskz_loadu_epi8(in_window, p);
    const uint64_t nul = stops_at_nul(V) ? _mm512_testn_epi8_mask(v, v) & in_window : 0;
    if (avail == 64 && (_mm512_movepi8_mask(v) | nul) == 0) {
      _mm512_storeu_si512(o, v);
      p += 64;
      o += 64;
      *taken = 64;
      *four = false;
      return true;
    }
    const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xC0)),
                                                 _mm512_set1_epi8((char)0x80));
    const uint64_t starts = in_window & ~cont;
    // Where the input ends in the window, its last byte ends a character.
    const uint64_t ends = starts >> 1 | (avail < 64 ? 1ull << (avail - 1) : 0);
    const unsigned whole_chars = std::min((unsigned)__builtin_popcountll(ends), 16u);
    if ((starts & 1) == 0 || whole_chars == 0) return false;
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
    // is shorter than the distance to the next start, continuations
    // follow the character that no lead announced: the kernel stops
    // there, after the character.
    const __m512i n = by_small_value(_mm512_srli_epi32(b0, 4),
                                     _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4));
    // By length: the lead's bits of the value, the shift that drops the
    // bits of absent continuations, the shift of 1 to the least value.
    const __m512i lead_bits = by_small_value(
        n, _mm_setr_epi8(0, 0x7F, 0x1F, 0x0F, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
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
    const __mmask16 ill =
        _mm512_testn_epi32_mask(n, n) | _mm512_cmpgt_epu32_mask(n, len) |
        _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0xF8)) |
        _mm512_cmplt_epu32_mask(u, _mm512_sllv_epi32(_mm512_set1_epi32(1), least_shift));
    const __mmask16 stray = _mm512_cmplt_epu32_mask(n, len);
    alignas(64) uint32_t code_points[16];
    _mm512_store_si512(code_points, u);
    const __m512i t =
        sixteen_forms(whole, [&code_points](size_t j) { return (size_t)code_points[j]; });
    const uint32_t stops = (uint32_t)ill | (uint32_t)stray << 1 | form_stops16<V>(u, t);
    const uint32_t in_group = _bzhi_u32(~0u, whole_chars);
    store_forms16(u, t, (stops | ~in_group) & 0xFFFF, o, taken, four);
    // Up to the end of the last character taken.
    const unsigned k = *taken;
    if (k != 0) {
      const __m512i ends_taken =
          _mm512_permutexvar_epi32(_mm512_set1_epi32((int)k - 1), _mm512_add_epi32(first, n));
      p += (unsigned)_mm_cvtsi128_si32(_mm512_castsi512_si128(ends_taken));
    }
    return (stops & in_group) == 0;
  }

  template <unsigned V>
  static KERNEL_INLINE stretch four_byte_stretch(const uint16_t *whole, const unsigned char *&p,
                                                 const unsigned char *p_end, unsigned char *&o,
                                                 const unsigned char *o_end) {
    if (o_end - o >= 64) {
      const unsigned char *const o_last = o_end - 64;
      unsigned plain = 0;
      while (p != p_end && o <= o_last) {
        unsigned k = 0;
        bool four = false;
        if (!group<V>(whole, p, p_end, o, &k, &four)) return true;
        plain = four ? 0 : plain + 1;
        if (plain == kPlainGroups) return false;
      }
    }
    return one_by_one<V>(whole, p, p_end, o, o_end);
  }
};

}  // namespace utf8
}  // namespace four_byte_forms
}  // namespace

#endif
