/*
 * The AVX-512 steps from a double-byte encoding to UTF-8, by windows of 64
 * bytes (double_byte_to_utf8.h), up to eight a block. Each window's bytes
 * are classified with mask comparisons: its leads follow from the parity
 * of their places in their runs of bytes from 0x80 (double_byte_steps.h),
 * one bit carried into the next window for a lead in its last byte, so
 * that where a window begins never waits for what the one before holds;
 * and the two bytes where each character starts are squeezed together as
 * 16-bit words (VBMI2) into an array. Then each word's UTF-8 form is
 * loaded from the table, one by one, and sixteen at a time the bytes of
 * the forms are squeezed together and written with one masked store. A
 * window of ASCII is copied as it is, at the start of a block; met later,
 * it ends the block before it.
 *
 * Measured on Zen 5 (interleaved, best of 21) against the windows of the
 * kernel before, which placed each at the end of the characters of the
 * one before and made the forms from code points: twice as fast on
 * Chinese verse, about a third faster on the mixed text of manual pages.
 * Blocks of four or sixteen windows ran no faster than eight, and blocks
 * that took windows of ASCII through the table ran a tenth slower on the
 * mixed text.
 */
#ifndef KERNELS_AVX512_DOUBLE_BYTE_TO_UTF8_H
#define KERNELS_AVX512_DOUBLE_BYTE_TO_UTF8_H

#include "kernels/generic/double_byte_to_utf8.h"

namespace {
namespace double_byte_to_utf8 {

struct avx512_steps {
  static constexpr size_t windows_per_block = 8, read_past = 1;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint32_t *forms, const unsigned char *q, size_t windows,
                                  bool whole, const unsigned char *&p, unsigned char *&o) {
    if (whole) {
      const __m512i v = _mm512_loadu_si512(q);
      if (_mm512_movepi8_mask(v) == 0 && (!StopNul || _mm512_test_epi8_mask(v, v) == ~0ull)) {
        _mm512_storeu_si512(o, v);
        p += 64;
        o += 64;
        return true;
      }
    }
    constexpr size_t most = windows_per_block;
    alignas(64) uint16_t words[64 * most + 8];
    alignas(64) uint32_t found[64 * most + 8];
    uint64_t starts_of[most];
    size_t first_of[most];
    // The qwords of a window in the order that makes the bytes' unpacking
    // with their successors the words of its first and second halves.
    const __m512i halves = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    uint64_t carry = 0;
    size_t n = 0;
    for (size_t w = 0; w < windows; ++w) {
      const unsigned char *const b = q + 64 * w;
      const __m512i v = _mm512_loadu_si512(b), next = _mm512_loadu_si512(b + 1);
      const uint64_t high = _mm512_movepi8_mask(v) & ~carry;
      if (w != 0 && high == 0 && carry == 0 && whole) {
        windows = w;
        break;
      }
      const uint64_t leads = double_byte_steps::leads_of(high);
      // Every byte but a trail starts a character (a trail below 0x80
      // follows a lead at the end of a run).
      const uint64_t starts = ~(high | carry | leads << 1) | leads;
      carry = leads >> 63;
      const __m512i a = _mm512_permutexvar_epi64(halves, v);
      const __m512i c = _mm512_permutexvar_epi64(halves, next);
      starts_of[w] = starts;
      first_of[w] = n;
      _mm512_storeu_si512(
          words + n, _mm512_maskz_compress_epi16((__mmask32)starts, _mm512_unpacklo_epi8(a, c)));
      n += (size_t)__builtin_popcount((uint32_t)starts);
      _mm512_storeu_si512(words + n, _mm512_maskz_compress_epi16((__mmask32)(starts >> 32),
                                                                 _mm512_unpackhi_epi8(a, c)));
      n += (size_t)__builtin_popcount((uint32_t)(starts >> 32));
    }
    byte_words::store64((unsigned char *)(words + n), 0);
#pragma GCC unroll 4
    for (size_t j = 0; j < n; j += 4) {
      byte_words::store64((unsigned char *)(found + j),
                          forms[words[j]] | (uint64_t)forms[words[j + 1]] << 32);
      byte_words::store64((unsigned char *)(found + j + 2),
                          forms[words[j + 2]] | (uint64_t)forms[words[j + 3]] << 32);
    }
    const __m512i form_bytes = _mm512_set1_epi32(0xFFFFFF);
    for (size_t j = 0; j < n; j += 16) {
      const __mmask16 in = (__mmask16)_bzhi_u32(0xFFFF, (unsigned)(n - j < 16 ? n - j : 16));
      const __m512i f = _mm512_maskz_loadu_epi32(in, found + j);
      const __mmask16 none = _mm512_mask_testn_epi32_mask(in, f, f);
      uint64_t keep = _mm512_test_epi8_mask(f, form_bytes);
      if (__builtin_expect(none != 0, 0)) {
        // A stop: the characters before it, and the input up to it.
        const unsigned k = (unsigned)__builtin_ctz(none);
        keep = _bzhi_u64(keep, 4 * k);
        const unsigned len = (unsigned)__builtin_popcountll(keep);
        _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, f));
        o += len;
        const size_t at = j + k;
        size_t w = 0;
        while (w + 1 < windows && first_of[w + 1] <= at) ++w;
        p += 64 * w + (size_t)_tzcnt_u64(_pdep_u64(1ull << (at - first_of[w]), starts_of[w]));
        return false;
      }
      const unsigned len = (unsigned)__builtin_popcountll(keep);
      _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, f));
      o += len;
    }
    p += 64 * windows + carry;
    return true;
  }
};

}  // namespace double_byte_to_utf8
}  // namespace

#endif
