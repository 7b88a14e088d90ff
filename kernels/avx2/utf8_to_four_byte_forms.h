/*
 * The AVX2 steps from UTF-8 to a double-byte encoding with four-byte
 * forms, in the two passes of the AVX-512 steps: a block of up to 256
 * characters decoded window by window into code points, then their forms
 * taken eight at a time as from code points
 * (kernels/avx2/code_points_to_four_byte_forms.h). A window of 32 bytes
 * gives up to eight characters: the offsets of its starts one by one from
 * their mask, each character's bytes loaded from its start, and all eight
 * decoded and checked at once as in the AVX-512 steps. Near the end of
 * the input, one character at a time.
 */
#ifndef KERNELS_AVX2_UTF8_TO_FOUR_BYTE_FORMS_H
#define KERNELS_AVX2_UTF8_TO_FOUR_BYTE_FORMS_H

#include <algorithm>

#include "kernels/avx2/code_points_to_four_byte_forms.h"
#include "kernels/generic/utf8_to_four_byte_forms.h"

namespace {
namespace to_four_byte_forms {
namespace utf8 {

// By a byte's value (up to 15) in each 32-bit lane, an entry of a table of
// sixteen bytes; 0 in the other bytes.
KERNEL_INLINE __m256i by_small_value8(__m256i x, __m128i table) {
  return _mm256_and_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(table), x),
                          _mm256_set1_epi32(0xFF));
}
KERNEL_INLINE uint32_t lanes8(__m256i m) {
  return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(m));
}

// What a window's decoding gives (as the AVX-512 steps' decoded_window).
struct decoded8 {
  unsigned chars;  // well-formed whole characters, 0 to 8
  bool stopped;    // before something ill-formed, after them
  size_t next;     // the input's offset after them, from the window
};

// Up to eight characters of the window at q (36 bytes of input there):
// their code points stored at u_out and their offsets from the block (at
// offset base) at offsets_out.
KERNEL_INLINE decoded8 decode_window8(const unsigned char *q, uint32_t base, uint32_t *u_out,
                                      uint32_t *offsets_out) {
  decoded8 d{0, true, 0};
  const __m256i v = _mm256_loadu_si256((const __m256i *)q);
  const uint32_t starts = ~(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(
      _mm256_and_si256(v, _mm256_set1_epi8((char)0xC0)), _mm256_set1_epi8((char)0x80)));
  // Every character but the last that starts in the window, whose end
  // may be beyond it.
  const unsigned whole_chars = std::min((unsigned)__builtin_popcount(starts) - 1, 8u);
  if ((starts & 1) == 0 || whole_chars == 0) return d;
  alignas(32) uint32_t at[8], bytes[8];
  uint32_t m = starts;
#pragma GCC unroll 8
  for (size_t j = 0; j < 8; ++j) {
    at[j] = (uint32_t)_tzcnt_u32(m);
    m = _blsr_u32(m);
    bytes[j] = load32(q + (at[j] & 31));
  }
  const __m256i first = _mm256_load_si256((const __m256i *)at);
  // The start after each: the next lane's, the ninth start's for the last.
  const __m256i next = _mm256_insert_epi32(
      _mm256_permutevar8x32_epi32(first, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7)),
      (int)_tzcnt_u32(m), 7);
  const __m256i len = _mm256_sub_epi32(next, first);
  const __m256i w = _mm256_load_si256((const __m256i *)bytes);
  const __m256i low6 = _mm256_set1_epi32(0x3F);
  const __m256i b0 = _mm256_and_si256(w, _mm256_set1_epi32(0xFF));
  const __m256i n = by_small_value8(_mm256_srli_epi32(b0, 4),
                                    _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4));
  const __m256i lead_bits =
      by_small_value8(n, _mm_setr_epi8(0, 0x7F, 0x1F, 0x0F, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i drop =
      by_small_value8(n, _mm_setr_epi8(0, 18, 12, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i least_shift = by_small_value8(
      n, _mm_setr_epi8(32, 32, 7, 11, 16, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32));
  const __m256i all = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(b0, lead_bits), 18),
                      _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 8), low6), 12)),
      _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 16), low6), 6),
                      _mm256_and_si256(_mm256_srli_epi32(w, 24), low6)));
  const __m256i u = _mm256_srlv_epi32(all, drop);
  _mm256_storeu_si256((__m256i *)u_out, u);
  _mm256_storeu_si256((__m256i *)offsets_out,
                      _mm256_add_epi32(first, _mm256_set1_epi32((int)base)));
  // The values here are all below 2^31: signed comparisons are exact.
  const uint32_t ill =
      lanes8(_mm256_cmpeq_epi32(n, _mm256_setzero_si256())) | lanes8(_mm256_cmpgt_epi32(n, len)) |
      lanes8(_mm256_cmpgt_epi32(b0, _mm256_set1_epi32(0xF7))) |
      lanes8(_mm256_cmpgt_epi32(_mm256_sllv_epi32(_mm256_set1_epi32(1), least_shift), u));
  const uint32_t stray = lanes8(_mm256_cmpgt_epi32(len, n));
  const uint32_t in_group = _bzhi_u32(~0u, whole_chars);
  const uint32_t stops = (ill | stray << 1) & in_group;
  if (__builtin_expect(stops == 0 && (stray & in_group) == 0, 1)) {
    d.chars = whole_chars;
    d.stopped = false;
    d.next = (size_t)_tzcnt_u32(_pdep_u32(1u << whole_chars, starts));
    return d;
  }
  d.chars = std::min((unsigned)_tzcnt_u32(stops | 0x100u), whole_chars);
  if (d.chars != 0) {
    alignas(32) uint32_t lengths[8];
    _mm256_store_si256((__m256i *)lengths, n);
    d.next = at[d.chars - 1] + lengths[d.chars - 1];
  }
  return d;
}

struct avx2_steps {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    return avx2_utf8_to_double_byte<V>(KERNEL_ARGUMENTS);
  }

  static constexpr size_t kBlockChars = 256;

  template <unsigned V>
  static KERNEL_INLINE stretch four_byte_stretch(const uint16_t *whole, const unsigned char *&p,
                                                 const unsigned char *p_end, unsigned char *&o,
                                                 const unsigned char *o_end) {
    alignas(32) uint32_t u[kBlockChars + 16], offsets[kBlockChars + 16];
    unsigned plain = 0;
    while (p_end - p >= 36 && o_end - o >= 32) {
      // A window of ASCII, copied as it is.
      const __m256i v = _mm256_loadu_si256((const __m256i *)p);
      const __m256i nul =
          stops_at_nul(V) ? _mm256_cmpeq_epi8(v, _mm256_setzero_si256()) : _mm256_setzero_si256();
      if (_mm256_movemask_epi8(_mm256_or_si256(v, nul)) == 0) {
        _mm256_storeu_si256((__m256i *)o, v);
        p += 32;
        o += 32;
        if (++plain >= 2 * kPlainGroups) return false;
        continue;
      }
      size_t chars = 0, next = 0;
      bool ill_formed = false;
      while (chars < kBlockChars && p_end - (p + next) >= 36) {
        const decoded8 d = decode_window8(p + next, (uint32_t)next, u + chars, offsets + chars);
        chars += d.chars;
        next += d.next;
        if (d.stopped) {
          ill_formed = true;
          break;
        }
      }
      offsets[chars] = (uint32_t)next;
      // What no form stops after the characters decoded.
      for (size_t j = chars; j < chars + 8; ++j) u[j] = 0xFFFFFFFF;
      const unsigned char *const start = p;
      const unsigned char *q = (const unsigned char *)u;
      const unsigned char *const q_end = q + 4 * (chars + 8);
      while (q < (const unsigned char *)(u + chars)) {
        const size_t at = (size_t)(q - (const unsigned char *)u) / 4;
        if (o_end - o < 32) {
          p = start + offsets[at];
          return one_by_one<source, V>(whole, p, p_end, o, o_end);
        }
        bool four;
        const bool whole_group = code_points::avx2_steps::group<V>(whole, q, q_end, o, &four);
        plain = four ? 0 : plain + 1;
        if (!whole_group) {
          const size_t stop = (size_t)(q - (const unsigned char *)u) / 4;
          if (stop < chars) {
            p = start + offsets[stop];
            return true;
          }
        }
      }
      p = start + next;
      if (ill_formed) return true;
      if (plain >= 2 * kPlainGroups) return false;
    }
    return one_by_one<source, V>(whole, p, p_end, o, o_end);
  }
};

}  // namespace utf8
}  // namespace to_four_byte_forms
}  // namespace

#endif
