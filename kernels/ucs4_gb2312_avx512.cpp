/*
 * The AVX-512 UCS-4LE to GB2312 kernel: sixteen characters at a time, the
 * index entries of those that are not ASCII gathered in one instruction,
 * the one- and two-byte results squeezed together in a register (VBMI2)
 * and written with a masked store of exactly their length. A group of
 * ASCII alone skips the gather.
 *
 * Measured on Chinese verse and on mixed text against this kernel with
 * the scalar lookups of the AVX2 one: as fast on the verse, a fifth faster
 * on the mixed text, where the scalar lookups pay for every ASCII
 * character. A separate attempt at 64 ASCII characters at a time was
 * mispredicted too often in mixed text to pay.
 */
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked forms, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/ucs4_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/ucs4_gb2312_common.h"

namespace {

// The gather reads 32 bits for each 16-bit entry: those ending at the
// entry (the entry is the high half, read at the character's value less
// one), so that the read of the last entry stays inside the table. Only
// characters from 0x80 are gathered.
template <bool Stop>
struct sixteen_at_a_time {
  static constexpr size_t chars = 16, room = 32;
  static KERNEL_INLINE bool convert(const unsigned char *&p, const unsigned char *p_end,
                                    unsigned char *&o) {
    const __m512i v = _mm512_loadu_si512(p);
    if (_mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(0x10000)) | _mm512_testn_epi32_mask(v, v))
      return false;
    if (Stop) {
      const __mmask16 n = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('N'));
      const __mmask16 i = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('I'));
      if ((n | i) != 0) {
        // The precise test with the characters one further: an 'N' before
        // an 'I' or an 'I' before an 'L' (English has many a capital I).
        if (p_end - p < 68) {
          if (ucs4_gb2312::holds_escape(p, p_end, 16)) return false;
        } else {
          const __m512i next = _mm512_loadu_si512(p + 4);
          if (_mm512_mask_cmpeq_epi32_mask(n, next, _mm512_set1_epi32('I')) |
              _mm512_mask_cmpeq_epi32_mask(i, next, _mm512_set1_epi32('L')))
            return false;
        }
      }
    }
    const __mmask16 ascii = _mm512_cmplt_epu32_mask(v, _mm512_set1_epi32(0x80));
    if (ascii == 0xFFFF) {
      _mm_storeu_si128((__m128i *)o, _mm512_maskz_cvtepi32_epi8((__mmask16)0xFFFF, v));
      o += 16;
      p += 64;
      return true;
    }
    const __m512i before = _mm512_sub_epi32(v, _mm512_set1_epi32(1));
    const __m512i gathered = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), (__mmask16)~ascii,
                                                         before, gb2312_bmp_index.euc, 2);
    // ASCII lanes take the form of their index entries: the byte and bit 15.
    const __m512i e = _mm512_mask_or_epi32(_mm512_maskz_srli_epi32((__mmask16)0xFFFF, gathered, 16), ascii, v,
                                           _mm512_set1_epi32(0x8000));
    if (_mm512_test_epi32_mask(e, _mm512_set1_epi32(0x8000)) != 0xFFFF) return false;
    const __mmask16 two = _mm512_test_epi32_mask(e, _mm512_set1_epi32(0x80));
    const __m256i words = _mm512_maskz_cvtepi32_epi16((__mmask16)0xFFFF, e);
    // Every first byte, and the second byte of the two-byte characters.
    const __mmask32 keep = 0x55555555u | (uint32_t)_pdep_u32(two, 0xAAAAAAAAu);
    const __m256i packed = _mm256_maskz_compress_epi8(keep, words);
    const unsigned len = 16 + (unsigned)__builtin_popcount(two);
    const __mmask32 written = len == 32 ? 0xFFFFFFFFu : (1u << len) - 1;
    _mm256_mask_storeu_epi8(o, written, packed);
    o += len;
    p += 64;
    return true;
  }
};

struct avx512_isa {
  template <bool Stop>
  using group = sixteen_at_a_time<Stop>;
  static constexpr size_t ascii_width = 0;  // the group's own ASCII step
  template <bool Stop>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *, const unsigned char *,
                                        unsigned char *) {
    return false;
  }
};

}  // namespace

UCS4_GB2312_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
