/*
 * The AVX2 steps from code points to a double-byte encoding with
 * four-byte forms: groups of eight characters, each BMP code point's whole
 * form loaded from the table with a scalar load, the forms of the
 * supplementary code points computed on all eight at once through float
 * reciprocals (as in the AVX-512 steps), and each half's forms packed by a
 * shuffle chosen by which of its four are longer than one byte and which
 * longer than two. The two halves go together in a buffer on the stack,
 * from which the group's bytes are stored exactly.
 */
#ifndef KERNELS_AVX2_CODE_POINTS_TO_FOUR_BYTE_FORMS_H
#define KERNELS_AVX2_CODE_POINTS_TO_FOUR_BYTE_FORMS_H

#include "kernels/avx2/code_points_to_double_byte.h"
#include "kernels/generic/code_points_to_four_byte_forms.h"

namespace {
namespace to_four_byte_forms {

// The shuffle that packs four whole forms (16 bytes) whose forms longer
// than one byte are the low four bits of its number and those longer than
// two the high four, and the packed length.
struct form_shuffles {
  alignas(16) unsigned char bytes[256][16];
  unsigned char length[256];
};
constexpr form_shuffles build_form_shuffles() {
  form_shuffles t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned len = (m >> (4 + k) & 1) != 0 ? 4 : (m >> k & 1) != 0 ? 2 : 1;
      for (unsigned b = 0; b < len; ++b) t.bytes[m][n++] = (unsigned char)(4 * k + b);
    }
    t.length[m] = (unsigned char)n;
    while (n < 16) t.bytes[m][n++] = 0x80;
  }
  return t;
}
constexpr form_shuffles kFormShuffles = build_form_shuffles();

// n / d for each lane, n below 2^20 and d a small constant.
KERNEL_INLINE __m256i divide8(__m256i n, float d) {
  const __m256 x = _mm256_add_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(1.0f / d)));
}
KERNEL_INLINE __m256i times10(__m256i q) {
  return _mm256_add_epi32(_mm256_slli_epi32(q, 3), _mm256_slli_epi32(q, 1));
}

// The four-byte forms of eight code points from U+10000 to U+10FFFF (any
// value in the other lanes).
KERNEL_INLINE __m256i supplementary_forms8(__m256i u) {
  const __m256i x = _mm256_sub_epi32(u, _mm256_set1_epi32(0x10000));
  const __m256i q1 = divide8(x, 10.0f);
  const __m256i r0 = _mm256_sub_epi32(x, times10(q1));
  const __m256i q2 = divide8(q1, 126.0f);
  const __m256i r1 =
      _mm256_sub_epi32(q1, _mm256_sub_epi32(_mm256_slli_epi32(q2, 7), _mm256_slli_epi32(q2, 1)));
  const __m256i q3 = divide8(q2, 10.0f);
  const __m256i r2 = _mm256_sub_epi32(q2, times10(q3));
  const __m256i digits =
      _mm256_or_si256(_mm256_or_si256(q3, _mm256_slli_epi32(r2, 8)),
                      _mm256_or_si256(_mm256_slli_epi32(r1, 16), _mm256_slli_epi32(r0, 24)));
  return _mm256_add_epi32(digits, _mm256_set1_epi32((int)kSupplementaryBase));
}

// Lanes where a > b, unsigned, as a mask of bits.
KERNEL_INLINE uint32_t above8(__m256i a, uint32_t b) {
  const __m256i top = _mm256_set1_epi32((int)0x80000000u);
  return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(
      _mm256_xor_si256(a, top), _mm256_xor_si256(_mm256_set1_epi32((int)b), top))));
}

namespace code_points {

struct avx2_steps {
  template <unsigned V>
  static size_t double_byte(KERNEL_PARAMETERS) {
    return avx2_code_points_to_double_byte<V>(KERNEL_ARGUMENTS);
  }

  // Eight characters at p up to the first that stops the kernel; false
  // where one does. *four whether any taken has a four-byte form. Input
  // and room must hold 32 bytes.
  template <unsigned V>
  static KERNEL_INLINE bool group(const uint16_t *whole, const unsigned char *&p,
                                  const unsigned char *p_end, unsigned char *&o, bool *four) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    uint32_t forms[8];
#pragma GCC unroll 8
    for (size_t j = 0; j < 8; ++j) memcpy(&forms[j], whole + 2 * (size_t)load16(p + 4 * j), 4);
    __m256i t = _mm256_loadu_si256((const __m256i *)forms);
    const uint32_t sup = above8(v, 0xFFFF);
    t = _mm256_blendv_epi8(
        t, supplementary_forms8(v),
        _mm256_cmpgt_epi32(_mm256_xor_si256(v, _mm256_set1_epi32((int)0x80000000u)),
                           _mm256_set1_epi32((int)(0xFFFFu ^ 0x80000000u))));
    const uint32_t zero = (uint32_t)_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(t, _mm256_setzero_si256())));
    const uint32_t nul = (uint32_t)_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_setzero_si256())));
    uint32_t stops = (zero & ~sup & (stops_at_nul(V) ? 0xFFu : ~nul)) | above8(v, 0x10FFFF);
    if (stops_at_escapes(V)) stops |= code_points_to_double_byte::escapes_in_eight(v, p, p_end);
    const uint32_t longer = above8(t, 0xFF), longest = above8(t, 0xFFFF);
    if (__builtin_expect(stops == 0, 1)) {
      const unsigned m0 = (longer & 0xF) | (longest & 0xF) << 4;
      const unsigned m1 = (longer >> 4) | (longest >> 4) << 4;
      const __m128i lo = _mm_shuffle_epi8(_mm256_castsi256_si128(t),
                                          _mm_load_si128((const __m128i *)kFormShuffles.bytes[m0]));
      const __m128i hi = _mm_shuffle_epi8(_mm256_extracti128_si256(t, 1),
                                          _mm_load_si128((const __m128i *)kFormShuffles.bytes[m1]));
      const unsigned n0 = kFormShuffles.length[m0], n = n0 + kFormShuffles.length[m1];
      alignas(32) unsigned char packed[48];
      _mm_store_si128((__m128i *)packed, lo);
      _mm_storeu_si128((__m128i *)(packed + n0), hi);
      // 8 to 32 bytes, exactly: two stores that overlap where shorter.
      if (n >= 16) {
        _mm_storeu_si128((__m128i *)o, _mm_load_si128((const __m128i *)packed));
        _mm_storeu_si128((__m128i *)(o + n - 16),
                         _mm_loadu_si128((const __m128i *)(packed + n - 16)));
      } else {
        store64(o, load64(packed));
        store64(o + n - 8, load64(packed + n - 8));
      }
      o += n;
      p += 32;
      *four = longest != 0;
      return true;
    }
    const unsigned k = (unsigned)_tzcnt_u32(stops);
    alignas(32) uint32_t f[8];
    _mm256_store_si256((__m256i *)f, t);
    for (unsigned j = 0; j < k; ++j) {
      const size_t len = form_length(f[j]);
      store_form(o, f[j], len);
      o += len;
    }
    p += 4 * k;
    *four = (longest & _bzhi_u32(~0u, k)) != 0;
    return false;
  }

  template <unsigned V>
  static KERNEL_INLINE stretch four_byte_stretch(const uint16_t *whole, const unsigned char *&p,
                                                 const unsigned char *p_end, unsigned char *&o,
                                                 const unsigned char *o_end) {
    if (p_end - p >= 32 && o_end - o >= 32) {
      const unsigned char *const p_last = p_end - 32;
      const unsigned char *const o_last = o_end - 32;
      unsigned plain = 0;
      do {
        bool four;
        if (!group<V>(whole, p, p_end, o, &four)) return true;
        plain = four ? 0 : plain + 1;
        if (plain == 2 * kPlainGroups) return false;
      } while (p <= p_last && o <= o_last);
    }
    return one_by_one<source, V>(whole, p, p_end, o, o_end);
  }
};

}  // namespace code_points
}  // namespace to_four_byte_forms
}  // namespace

#endif
