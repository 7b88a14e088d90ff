/*
 * The AVX-512 UTF-8 to GB2312 kernel: up to 32 characters at a time,
 * whatever their mix of ASCII and of two- and three-byte sequences. The
 * bytes of a 64-byte window are classified with mask comparisons (leads,
 * continuations, and the continuations one and two bytes on), the
 * characters up to the first byte that is no part of a well-formed one
 * found from the masks, their bytes squeezed together (VBMI2) and decoded
 * into code points in one register, the entries of those beyond ASCII
 * gathered, and the one- and two-byte results squeezed together and
 * written with one masked store. A block of 64 ASCII bytes is copied, the
 * ASCII a window starts with in one masked store.
 *
 * Measured on Zen 5 against this file's kernel with the AVX2 kernel's
 * block step (groups of eight three-byte sequences, which advance by a
 * fixed length): a tenth faster on Chinese verse, two fifths slower on the
 * mixed text of manual pages, where each short run of Chinese takes a
 * window whose position waits for the last one's classification. Gathers
 * of the entries ran no faster than loads one by one; a run of up to
 * sixteen three-byte sequences alone in place of the window, and windows
 * that stop before eight ASCII bytes, ran slower.
 */
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked forms, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/utf8_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/utf8_gb2312_common.h"

namespace {

// The entries of four code points in the 16-bit lanes of q, side by side.
KERNEL_INLINE uint64_t four_entries(const uint16_t *index, uint64_t q) {
  return (uint64_t)index[q & 0xFFFF] | (uint64_t)index[q >> 16 & 0xFFFF] << 16 |
         (uint64_t)index[q >> 32 & 0xFFFF] << 32 | (uint64_t)index[q >> 48] << 48;
}

// The index entries of sixteen code points, loaded one by one: a gather
// of a table beyond the first-level cache took twice as long. Lanes below
// U+0080 read entries that are never used.
KERNEL_INLINE __m256i entries(const uint16_t *index, __m256i u) {
  const __m128i lo = _mm256_castsi256_si128(u), hi = _mm256_extracti128_si256(u, 1);
  return _mm256_setr_epi64x((long long)four_entries(index, (uint64_t)_mm_cvtsi128_si64(lo)),
                            (long long)four_entries(index, (uint64_t)_mm_extract_epi64(lo, 1)),
                            (long long)four_entries(index, (uint64_t)_mm_cvtsi128_si64(hi)),
                            (long long)four_entries(index, (uint64_t)_mm_extract_epi64(hi, 1)));
}

struct avx512_isa {
  // A window is 64 bytes, and the two after it for the continuations of a
  // sequence that starts in it; its output is never longer than its input.
  static constexpr size_t block_bytes = 66, block_room = 64;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *index, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v = _mm512_loadu_si512(p);
    const uint64_t high = _mm512_movepi8_mask(v);
    const uint64_t nul = StopNul ? _mm512_testn_epi8_mask(v, v) : 0;
    if ((high | nul) == 0) {  // 64 ASCII characters
      _mm512_storeu_si512(o, v);
      p += 64;
      o += 64;
      return true;
    }
    if ((p[0] & 0x80) == 0) {
      // The ASCII a window starts with, in one masked store: a window of
      // the mixed text of manual pages, taking its ASCII too, ran a fifth
      // slower.
      const size_t n = (size_t)_tzcnt_u64(high | nul);
      if (n == 0) return false;  // NUL
      _mm512_mask_storeu_epi8(o, (1ull << n) - 1, v);
      p += n;
      o += n;
      return true;
    }
    // Each byte's successor and the byte after it.
    const __m512i v1 = _mm512_loadu_si512(p + 1), v2 = _mm512_loadu_si512(p + 2);
    const __m512i top2 = _mm512_set1_epi8((char)0xC0);
    const uint64_t cont1 =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(v1, top2), _mm512_set1_epi8((char)0x80));
    const uint64_t cont2 =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(v2, top2), _mm512_set1_epi8((char)0x80));
    // Leads of two bytes from 0xC2 (0xC0 and 0xC1 are overlong), of three
    // bytes but for 0xE0 before 0x80..0x9F (overlong too).
    const uint64_t lead2 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xC2)) &
                           _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8((char)0xE0));
    const uint64_t lead3 = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xF0)),
                                                  _mm512_set1_epi8((char)0xE0));
    const uint64_t overlong3 = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xE0)) &
                               _mm512_cmplt_epu8_mask(v1, _mm512_set1_epi8((char)0xA0));
    const uint64_t ok2 = lead2 & cont1;
    const uint64_t ok3 = lead3 & cont1 & cont2 & ~overlong3;
    const uint64_t starts = (~high & ~nul) | ok2 | ok3;
    // The characters before the first byte that neither starts one nor
    // continues one that started well (a sequence that the window's end
    // cuts is whole: its continuations are beyond the mask). Each byte
    // continues at most one sequence, as leads are no continuations.
    const uint64_t fine = starts | ok2 << 1 | ok3 << 1 | ok3 << 2;
    uint64_t chars = _bzhi_u64(starts, (unsigned)_tzcnt_u64(~fine));
    // At most 32, the lanes of one register of 16-bit values.
    const uint64_t past = _pdep_u64(1ull << 32, chars);
    if (past != 0) chars &= past - 1;
    if (chars == 0) return false;
    const unsigned last = 63 - (unsigned)__builtin_clzll(chars);
    unsigned end = last + 1 + (unsigned)((ok2 | ok3) >> last & 1) + (unsigned)(ok3 >> last & 1);
    // Each character's bytes, in order, widened to 16 bits.
    const __m512i a =
        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_compress_epi8(chars, v)));
    const __m512i b =
        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_compress_epi8(chars, v1)));
    const __m512i c =
        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_compress_epi8(chars, v2)));
    const __mmask32 is2 = (__mmask32)_pext_u64(ok2, chars), is3 = (__mmask32)_pext_u64(ok3, chars);
    const __m512i low6b = _mm512_and_si512(b, _mm512_set1_epi16(0x3F));
    const __m512i u2 =
        _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(a, _mm512_set1_epi16(0x1F)), 6), low6b);
    const __m512i u3 =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(a, 12), _mm512_slli_epi16(low6b, 6)),
                        _mm512_and_si512(c, _mm512_set1_epi16(0x3F)));
    const __m512i u = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(a, is2, u2), is3, u3);
    const __mmask32 wide = is2 | is3;
    const __m256i e_lo = entries(index, _mm512_castsi512_si256(u));
    const __m256i e_hi = entries(index, _mm512_extracti64x4_epi64(u, 1));
    const __m512i e = _mm512_mask_mov_epi16(
        _mm512_inserti64x4(_mm512_castsi256_si512(e_lo), e_hi, 1), (__mmask32)~wide, a);
    unsigned n = (unsigned)__builtin_popcountll(chars);
    const uint32_t no_form = _mm512_testn_epi16_mask(e, e) & wide;
    if (__builtin_expect(no_form != 0, 0)) {
      // Rare, and apart: the next window's position must not wait for the
      // gathers, as it would if this were a conditional move.
      n = (unsigned)_tzcnt_u32(no_form);
      if (n == 0) return false;
      end = (unsigned)_tzcnt_u64(_pdep_u64(1ull << n, chars));
    }
    // Both bytes of an entry, the byte of ASCII, of the first n.
    const uint64_t keep =
        _bzhi_u64(0x5555555555555555ull | _pdep_u64(wide, 0xAAAAAAAAAAAAAAAAull), 2 * n);
    const unsigned len = (unsigned)__builtin_popcountll(keep);
    _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, e));
    p += end;
    o += len;
    return true;
  }
};

}  // namespace

UTF8_GB2312_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
