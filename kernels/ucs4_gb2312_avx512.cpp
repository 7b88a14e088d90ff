/*
 * The AVX-512 UCS-4LE to GB2312 kernel: sixty-four ASCII characters
 * narrowed at a time, tested with the mask registers of AVX-512;
 * mixed groups as in the AVX2 kernel. (Gathering the index sixteen entries
 * at a time measured no faster than scalar loads on the processors we
 * have, so the lookups stay scalar.)
 */
#include <immintrin.h>

#include "kernels/ucs4_gb2312_kernels.h"

#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#include "kernels/ucs4_gb2312_common.h"


namespace {

struct avx512_isa {
  static constexpr size_t ascii_width = 64;
  template <bool Stop>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, unsigned char *o) {
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    const __m512i c = _mm512_loadu_si512(p + 128), d = _mm512_loadu_si512(p + 192);
    const __m512i any = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
    if (_mm512_test_epi32_mask(any, _mm512_set1_epi32((int)0xFFFFFF80)) != 0) return false;
    // Packs work within 128-bit lanes; the permutation puts the sixteen
    // groups of four back in order.
    const __m512i packed = _mm512_packus_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
    const __m512i bytes = _mm512_maskz_permutexvar_epi32(
        (__mmask16)0xFFFF,
        _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), packed);
    __mmask64 bad = _mm512_testn_epi8_mask(bytes, bytes);
    if (Stop)
      bad |= _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('N')) |
             _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('I'));
    if (bad != 0) return false;
    _mm512_storeu_si512(o, bytes);
    return true;
  }
  static KERNEL_INLINE uint64_t pack_four(uint64_t w, unsigned *len) {
    const uint64_t two = (w >> 7) & 0x0001000100010001ull;
    *len = 4 + (unsigned)__builtin_popcountll(two);
    return _pext_u64(w, 0x00FF00FF00FF00FFull | two * 0xFF00);
  }
};

}  // namespace

UCS4_GB2312_KERNEL(avx512, avx512_isa)
