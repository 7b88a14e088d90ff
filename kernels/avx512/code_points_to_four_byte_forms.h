/*
 * The AVX-512 steps from code points to a double-byte encoding with
 * four-byte forms: groups of sixteen characters, each BMP code point's
 * whole form loaded from the table with a scalar load (on Zen 5 faster
 * than a gather of the same sixteen), the forms of the supplementary code
 * points computed on all sixteen at once, and the bytes of the forms
 * squeezed together (VBMI2) and written with a masked store of exactly
 * their length.
 *
 * The division of the pointer by 10, 126 and 10 goes through float
 * reciprocals: the offsets from U+10000 are below 2^20, so each dividend
 * plus a half is exact in a float, and its product with the rounded
 * reciprocal is off by less than the distance of the quotient to the
 * next integer (at least 1/252); the truncation is exact.
 */
#ifndef KERNELS_AVX512_CODE_POINTS_TO_FOUR_BYTE_FORMS_H
#define KERNELS_AVX512_CODE_POINTS_TO_FOUR_BYTE_FORMS_H

#include "kernels/avx512/code_points_to_double_byte.h"
#include "kernels/generic/code_points_to_four_byte_forms.h"

namespace {
namespace to_four_byte_forms {

// n / d for each lane, n below 2^20 and d a small constant.
KERNEL_INLINE __m512i divide16(__m512i n, float d) {
  const __m512 x = _mm512_add_ps(_mm512_cvtepi32_ps(n), _mm512_set1_ps(0.5f));
  return _mm512_cvttps_epi32(_mm512_mul_ps(x, _mm512_set1_ps(1.0f / d)));
}

// The four-byte forms of sixteen code points from U+10000 to U+10FFFF
// (any value in the other lanes).
KERNEL_INLINE __m512i supplementary_forms16(__m512i u) {
  const __m512i x = _mm512_sub_epi32(u, _mm512_set1_epi32(0x10000));
  const __m512i q1 = divide16(x, 10.0f);
  const __m512i r0 =
      _mm512_sub_epi32(x, _mm512_add_epi32(_mm512_slli_epi32(q1, 3), _mm512_slli_epi32(q1, 1)));
  const __m512i q2 = divide16(q1, 126.0f);
  const __m512i r1 =
      _mm512_sub_epi32(q1, _mm512_sub_epi32(_mm512_slli_epi32(q2, 7), _mm512_slli_epi32(q2, 1)));
  const __m512i q3 = divide16(q2, 10.0f);
  const __m512i r2 =
      _mm512_sub_epi32(q2, _mm512_add_epi32(_mm512_slli_epi32(q3, 3), _mm512_slli_epi32(q3, 1)));
  const __m512i digits =
      _mm512_or_si512(_mm512_or_si512(q3, _mm512_slli_epi32(r2, 8)),
                      _mm512_or_si512(_mm512_slli_epi32(r1, 16), _mm512_slli_epi32(r0, 24)));
  return _mm512_add_epi32(digits, _mm512_set1_epi32((int)kSupplementaryBase));
}

// The whole forms of sixteen characters t, written at o up to the first
// that stops the kernel (a bit of stops); their number in *k, whether any
// is four bytes long in *four. The room must hold 64 bytes. Where none
// stops, the number is known before the loads from the table are: the
// position of the next group must not wait for them (a branch, taken by
// nearly every group).
KERNEL_INLINE void store_forms16(__m512i t, uint32_t stops, unsigned char *&o, unsigned *k,
                                 bool *four) {
  // Every first byte (NUL's is 0) and the others that are not 0.
  uint64_t keep = _mm512_test_epi8_mask(t, t) | 0x1111111111111111ull;
  __mmask16 long_forms = _mm512_cmpgt_epu32_mask(t, _mm512_set1_epi32(0xFFFF));
  if (__builtin_expect(stops == 0, 1)) {
    *k = 16;
  } else {
    const unsigned n = (unsigned)_tzcnt_u32(stops);
    keep &= _bzhi_u64(~0ull, 4 * n);
    long_forms &= (__mmask16)_bzhi_u32(~0u, n);
    *k = n;
  }
  const unsigned len = (unsigned)__builtin_popcountll(keep);
  _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, t));
  o += len;
  *four = long_forms != 0;
}

// The whole forms of sixteen code points of the BMP (the low 16 bits of
// any), the jth from key(j): scalar loads, put together in a register.
template <typename Key>
KERNEL_INLINE __m512i sixteen_forms(const uint16_t *whole, Key key) {
  alignas(64) uint32_t forms[16];
#pragma GCC unroll 16
  for (size_t j = 0; j < 16; ++j) memcpy(&forms[j], whole + 2 * (key(j) & 0xFFFF), 4);
  return _mm512_load_si512(forms);
}

// The whole forms of sixteen code points v whose forms in the BMP are in
// t: the supplementary ones computed. Without a branch: text of
// supplementary characters has some in nearly every group, and other text
// does not come here.
KERNEL_INLINE __m512i whole_forms16(__m512i v, __m512i t) {
  const __mmask16 sup = _mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(0x10000));
  return _mm512_mask_mov_epi32(t, sup, supplementary_forms16(v));
}

// Which of sixteen code points v, with whole forms t, stop the kernel:
// beyond U+10FFFF, a form of 0 but NUL's where NUL does not stop it.
template <unsigned V>
KERNEL_INLINE uint32_t form_stops16(__m512i v, __m512i t) {
  const __mmask16 zero = stops_at_nul(V)
                             ? _mm512_testn_epi32_mask(t, t)
                             : _mm512_mask_testn_epi32_mask(_mm512_test_epi32_mask(v, v), t, t);
  return (uint32_t)(zero | _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x10FFFF)));
}

namespace code_points {

struct avx512_steps {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    return avx512_code_points_to_double_byte<V>(KERNEL_ARGUMENTS);
  }

  // Sixteen characters at p up to the first that stops the kernel; their
  // number in *k. Input and room must hold 64 bytes.
  template <unsigned V>
  static KERNEL_INLINE void group(const uint16_t *whole, const unsigned char *&p,
                                  const unsigned char *p_end, unsigned char *&o, unsigned *k,
                                  bool *four) {
    const __m512i v = _mm512_loadu_si512(p);
    uint32_t stops = 0;
    if (stops_at_escapes(V)) stops = code_points_to_double_byte::escapes_in_sixteen(v, p, p_end);
    const __m512i t =
        whole_forms16(v, sixteen_forms(whole, [p](size_t j) { return (size_t)load16(p + 4 * j); }));
    stops |= form_stops16<V>(v, t);
    store_forms16(t, stops, o, k, four);
    p += 4 * *k;
  }

  template <unsigned V>
  static KERNEL_INLINE stretch four_byte_stretch(const uint16_t *whole, const unsigned char *&p,
                                                 const unsigned char *p_end, unsigned char *&o,
                                                 const unsigned char *o_end) {
    if (p_end - p >= 64 && o_end - o >= 64) {
      const unsigned char *const p_last = p_end - 64;
      const unsigned char *const o_last = o_end - 64;
      unsigned plain = 0;
      do {
        unsigned k;
        bool four;
        group<V>(whole, p, p_end, o, &k, &four);
        if (k < 16) return true;
        plain = four ? 0 : plain + 1;
        if (plain == kPlainGroups) return false;
      } while (p <= p_last && o <= o_last);
    }
    return one_by_one<source, V>(whole, p, p_end, o, o_end);
  }
};

}  // namespace code_points
}  // namespace to_four_byte_forms
}  // namespace

#endif
