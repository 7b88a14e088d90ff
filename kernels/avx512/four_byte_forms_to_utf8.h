/*
 * The AVX-512 steps from a double-byte encoding with four-byte codes to
 * UTF-8: the windows of four_byte_forms_windows.h, each sixteen
 * characters' forms of one to four bytes made in their 32-bit lanes,
 * squeezed together (VBMI2) and written in one masked store.
 */
#ifndef KERNELS_AVX512_FOUR_BYTE_FORMS_TO_UTF8_H
#define KERNELS_AVX512_FOUR_BYTE_FORMS_TO_UTF8_H

#include "kernels/avx512/four_byte_forms_windows.h"
#include "kernels/avx512/isa.h"
#include "kernels/generic/four_byte_forms_to_utf8.h"

namespace {
namespace four_byte_forms_to_utf8 {

struct avx512_emit {
  // The kernel from double bytes of this set and variant.
  template <bool StopNul>
  static KERNEL_INLINE size_t two_byte_kernel(KERNEL_PARAMETERS) {
    return avx512_double_byte_to_utf8 < StopNul ? KERNEL_STOPS_AT_NUL
                                                : KERNEL_PLAIN > (KERNEL_ARGUMENTS);
  }
  // The longest output of any mix: a window's characters are those that
  // begin in it, and the last may end beyond it. One ASCII character, 31
  // pairs and a four-byte code that begins in the last byte give
  // 1 + 93 + 4 bytes (32 pairs give only 96).
  static constexpr size_t window_room = 98;
  static KERNEL_INLINE unsigned char *ascii_64(__m512i v, unsigned char *o) {
    _mm512_storeu_si512(o, v);
    return o + 64;
  }
  static KERNEL_INLINE unsigned char *characters(__m512i u, unsigned n, unsigned char *o) {
    const __mmask16 two = _mm512_cmpge_epu32_mask(u, _mm512_set1_epi32(0x80));
    const __mmask16 three = _mm512_cmpge_epu32_mask(u, _mm512_set1_epi32(0x800));
    const __mmask16 four = _mm512_cmpge_epu32_mask(u, _mm512_set1_epi32(0x10000));
    const __m512i six = _mm512_set1_epi32(0x3F);
    const __m512i low = _mm512_and_si512(u, six);
    const __m512i mid = _mm512_and_si512(_mm512_srli_epi32(u, 6), six);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi32(u, 12), six);
    const __m512i two_forms =
        _mm512_or_si512(_mm512_set1_epi32(0x80C0),
                        _mm512_or_si512(_mm512_srli_epi32(u, 6), _mm512_slli_epi32(low, 8)));
    const __m512i three_forms = _mm512_or_si512(
        _mm512_set1_epi32(0x8080E0),
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 12), _mm512_slli_epi32(mid, 8)),
                        _mm512_slli_epi32(low, 16)));
    const __m512i four_forms = _mm512_or_si512(
        _mm512_set1_epi32((int)0x808080F0),
        _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 18), _mm512_slli_epi32(high, 8)),
                        _mm512_or_si512(_mm512_slli_epi32(mid, 16), _mm512_slli_epi32(low, 24))));
    const __m512i forms = _mm512_mask_mov_epi32(
        _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(u, two, two_forms), three, three_forms), four,
        four_forms);
    // The bytes of each lane that its form has.
    const uint64_t keep = _bzhi_u64(0x1111111111111111ull | _pdep_u64(two, 0x2222222222222222ull) |
                                        _pdep_u64(three, 0x4444444444444444ull) |
                                        _pdep_u64(four, 0x8888888888888888ull),
                                    4 * n);
    const unsigned len = (unsigned)__builtin_popcountll(keep);
    _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, forms));
    return o + len;
  }
};

using avx512_steps = four_byte_forms_windows::steps<avx512_emit>;

}  // namespace four_byte_forms_to_utf8
}  // namespace

#endif
