/*
 * The AVX-512 GB2312 to UCS-4LE kernel: thirty-two ASCII bytes widened at
 * a time; sixteen pairs tested with mask comparisons, their code points
 * gathered in one instruction and the run of good ones up to the first bad
 * pair written with one masked store.
 */
#include <immintrin.h>

#include "kernels/gb2312_ucs4_kernels.h"

#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#include "kernels/gb2312_ucs4_common.h"

namespace {

struct avx512_isa {
  static constexpr size_t ascii_width = 32, pair_group = 16;
  template <bool Stop>
  static KERNEL_INLINE bool widen_ascii(const unsigned char *p, unsigned char *o) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    __mmask32 bad = _mm256_cmpgt_epi8_mask(_mm256_set1_epi8(1), v);  // signed: NUL or not ASCII
    if (Stop)
      bad |= _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('N')) |
             _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('I'));
    if (bad != 0) return false;
    _mm512_storeu_si512(o, _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF, _mm256_castsi256_si128(v)));
    _mm512_storeu_si512(o + 64, _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF, _mm256_extracti128_si256(v, 1)));
    return true;
  }
  static KERNEL_INLINE size_t pairs(const unsigned char *&p, unsigned char *&o) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    // Leads in the low byte of each 16-bit lane, trails in the high one.
    const __m256i lead = _mm256_and_si256(v, _mm256_set1_epi16(0xFF));
    const __m256i trail = _mm256_srli_epi16(v, 8);
    const __mmask16 formed =
        _mm256_cmplt_epu16_mask(_mm256_sub_epi16(lead, _mm256_set1_epi16(0xA1)),
                                _mm256_set1_epi16(0x57)) &
        _mm256_cmplt_epu16_mask(_mm256_sub_epi16(trail, _mm256_set1_epi16(0xA1)),
                                _mm256_set1_epi16(0x5E));
    if ((formed & 1) == 0) return 0;
    const __m256i pos = _mm256_add_epi16(
        _mm256_slli_epi16(_mm256_sub_epi16(lead, _mm256_set1_epi16(0xA1)), 7),
        _mm256_sub_epi16(trail, _mm256_set1_epi16(0xA1)));
    // 32 bits read at each position: the entry and the next, which every
    // row has (rows are 128 entries, trails use 94).
    const __m512i u = _mm512_and_si512(
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), formed, _mm512_maskz_cvtepu16_epi32((__mmask16)0xFFFF, pos),
                                    gb2312_decode_index.ucs4, 2),
        _mm512_set1_epi32(0xFFFF));
    const __mmask16 good = formed & _mm512_test_epi32_mask(u, u);
    const unsigned k = (unsigned)_tzcnt_u32(~(uint32_t)good);  // the good pairs before a bad one
    _mm512_mask_storeu_epi32(o, (__mmask16)((1u << k) - 1), u);
    p += 2 * k;
    o += 4 * k;
    return k;
  }
};

}  // namespace

GB2312_UCS4_KERNEL(avx512, avx512_isa)
