/*
 * The AVX-512 GB2312 to UCS-4LE kernel: up to thirty-two characters at a
 * time, whatever their mix of ASCII and pairs. The bytes of a 64-byte
 * window are classified with mask comparisons; which of the bytes of 0x80
 * and above are leads follows from the parity of their position in their
 * run (a carry through each run marks the runs that start at odd
 * positions). The first and second bytes of the characters are squeezed
 * together (VBMI2), the code points of the pairs gathered in one
 * instruction, and the characters up to the first that the kernel leaves
 * to the loop written with one masked store.
 *
 * Measured on Chinese verse and mixed text against the AVX2 kernel, which
 * takes runs of ASCII and runs of pairs apart: that one pays for every
 * change from one to the other, which in verse comes every line. Windows
 * of 64 bytes ran a fifth faster than windows of 32; the gathers are what
 * is left (sixteen scalar loads through a spilled vector were slower).
 */
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked forms, which -Wmaybe-uninitialized reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/gb2312_ucs4_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/gb2312_ucs4_common.h"

namespace {

// The code points at sixteen positions of the index, for the lanes of
// pairs; 0 in the others.
KERNEL_INLINE __m512i gather_code(__mmask16 pairs, __m256i pos) {
  return _mm512_and_si512(
      _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), pairs,
                                  _mm512_maskz_cvtepu16_epi32((__mmask16)0xFFFF, pos),
                                  gb2312_decode_index.ucs4, 2),
      _mm512_set1_epi32(0xFFFF));
}

struct avx512_isa {
  // A window is 64 bytes, up to 32 characters, plus the three bytes after
  // it for the test of 'N' and 'I' against the byte that follows.
  static constexpr size_t window_bytes = 67, window_room = 256;
  static constexpr size_t ascii_width = 0, pair_group = 0;

  template <bool Stop>
  static KERNEL_INLINE bool window(const unsigned char *&p, unsigned char *&o, size_t) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i v1 = _mm512_loadu_si512(p + 1);  // each byte's successor
    const uint64_t high = _mm512_movepi8_mask(v);
    uint64_t ascii = _mm512_cmpgt_epi8_mask(v, _mm512_setzero_si512());  // signed: 1..0x7F
    if (Stop) {
      // "NI-" and "IL-": what restoration must see (see may_begin_escape).
      const __m512i v2 = _mm512_loadu_si512(p + 2);
      const uint64_t escape = ((_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('N')) &
                                _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('I'))) |
                               (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('I')) &
                                _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('L')))) &
                              _mm512_cmpeq_epi8_mask(v2, _mm512_set1_epi8('-'));
      ascii &= ~escape;
    }
    if (high == 0 && ascii == ~0ull) {  // 64 ASCII characters
      _mm512_storeu_si512(o,
                          _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF, _mm512_castsi512_si128(v)));
      _mm512_storeu_si512(
          o + 64, _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF,
                                             _mm512_maskz_extracti32x4_epi32((__mmask8)0xF, v, 1)));
      _mm512_storeu_si512(
          o + 128, _mm512_maskz_cvtepu8_epi32(
                       (__mmask16)0xFFFF, _mm512_maskz_extracti32x4_epi32((__mmask8)0xF, v, 2)));
      _mm512_storeu_si512(
          o + 192, _mm512_maskz_cvtepu8_epi32(
                       (__mmask16)0xFFFF, _mm512_maskz_extracti32x4_epi32((__mmask8)0xF, v, 3)));
      p += 64;
      o += 256;
      return true;
    }
    // Leads: in each run of high bytes, those at an even offset from its
    // start (the carry of an addition clears the runs that start at odd
    // positions).
    const uint64_t run_starts = high & ~(high << 1);
    const uint64_t odd_starts = run_starts & 0xAAAAAAAAAAAAAAAAull;
    const uint64_t odd_runs = high & ~(high + odd_starts);
    const uint64_t leads =
        ((high & ~odd_runs) & 0x5555555555555555ull) | (odd_runs & 0xAAAAAAAAAAAAAAAAull);
    const __m512i from_a1 = _mm512_sub_epi8(v, _mm512_set1_epi8((char)0xA1));
    const uint64_t lead_ok = _mm512_cmplt_epu8_mask(from_a1, _mm512_set1_epi8(0x57));
    const uint64_t trail_ok = _mm512_cmplt_epu8_mask(from_a1, _mm512_set1_epi8(0x5E));
    const uint64_t pairs = leads & lead_ok & (trail_ok >> 1) & (high >> 1);
    const uint64_t starts = ~high | leads;
    // A lead whose next byte is a trail; a lead in the last byte is not.
    const uint64_t bad = starts & ~(ascii | pairs);
    unsigned end = bad == 0 ? 64 : (unsigned)_tzcnt_u64(bad);
    uint64_t chars = end == 64 ? starts : starts & ((1ull << end) - 1);
    if (__builtin_popcountll(chars) > 32) {
      end = (unsigned)_tzcnt_u64(_pdep_u64(1ull << 32, chars));
      chars &= (1ull << end) - 1;
    }
    if (chars == 0) return false;
    // Each character's first byte and the byte after it, in order.
    const __m512i first = _mm512_maskz_compress_epi8(chars, v);
    const __m512i second = _mm512_maskz_compress_epi8(chars, v1);
    const uint32_t is_pair = (uint32_t)_pext_u64(pairs, chars);
    const __m512i a = _mm512_maskz_cvtepu8_epi16(~0u, _mm512_castsi512_si256(first));
    const __m512i b = _mm512_maskz_cvtepu8_epi16(~0u, _mm512_castsi512_si256(second));
    const __m512i pos =
        _mm512_add_epi16(_mm512_slli_epi16(_mm512_sub_epi16(a, _mm512_set1_epi16(0xA1)), 7),
                         _mm512_sub_epi16(b, _mm512_set1_epi16(0xA1)));
    // 32 bits read at each position: the entry and the next, which every
    // row has (rows are 128 entries, trails use 94).
    const __mmask16 pairs_lo = (__mmask16)is_pair, pairs_hi = (__mmask16)(is_pair >> 16);
    const __m512i code_lo = gather_code(pairs_lo, _mm512_castsi512_si256(pos));
    const __m512i code_hi = gather_code(pairs_hi, _mm512_extracti64x4_epi64(pos, 1));
    const __m512i u_lo = _mm512_mask_mov_epi32(
        _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF, _mm512_castsi512_si128(first)), pairs_lo,
        code_lo);
    const __m512i u_hi = _mm512_mask_mov_epi32(
        _mm512_maskz_cvtepu8_epi32((__mmask16)0xFFFF,
                                   _mm512_maskz_extracti32x4_epi32((__mmask8)0xF, first, 1)),
        pairs_hi, code_hi);
    const uint32_t unassigned = (uint32_t)(pairs_lo & _mm512_testn_epi32_mask(code_lo, code_lo)) |
                                (uint32_t)(pairs_hi & _mm512_testn_epi32_mask(code_hi, code_hi))
                                    << 16;
    unsigned n = (unsigned)__builtin_popcountll(chars);
    if (__builtin_expect(unassigned != 0, 0)) {
      // Rare, and apart: the next window's position must not wait for the
      // gathers, as it would if this were a conditional move.
      n = (unsigned)_tzcnt_u32(unassigned);
      if (n == 0) return false;
      end = (unsigned)_tzcnt_u64(_pdep_u64(1ull << n, chars));
    }
    const uint32_t stored = n >= 32 ? ~0u : (1u << n) - 1;
    _mm512_mask_storeu_epi32(o, (__mmask16)stored, u_lo);
    _mm512_mask_storeu_epi32(o + 64, (__mmask16)(stored >> 16), u_hi);
    p += end;
    o += 4 * (size_t)n;
    return true;
  }
  template <bool Stop>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *) {
    return 1;
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *, unsigned char *) {}
  static KERNEL_INLINE size_t pairs(const unsigned char *&, unsigned char *&) { return 0; }
};

}  // namespace

GB2312_UCS4_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
