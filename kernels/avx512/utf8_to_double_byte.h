/*
 * The AVX-512 steps from UTF-8 to a double-byte encoding: a block of eight
 * windows of 64 bytes, each checked whole with masks of its bytes, its
 * characters decoded 32 at a time in 16-bit lanes, their forms looked up
 * one by one into a buffer and written together. A window of ASCII that a
 * block starts with is copied as it is.
 *
 * The windows lie on a grid from the block's start, and a window's
 * structure waits only for the masks of the one before (the continuations
 * that its last leads still expect), never for its decoding: only the
 * block's end, where the last window gives back the character it cuts,
 * decides where the next block begins. The three passes (decode every
 * window, look up every character, pack every form) keep the lookups, the
 * largest cost, in one loop of loads that overlap.
 *
 * Whatever the loop must see stops the block exactly before it: a byte
 * the structure does not expect (a continuation without its lead, a lead
 * without its continuations, a lead of four bytes or more, NUL where it
 * stops the kernel), and a code point without a form, to which an
 * overlong form is turned (U+FFFF, which no table has). The block then
 * converts what came before and nothing more, so that the loop meets that
 * character first.
 *
 * A call begins in the common steps and single windows (shape::run's
 * lead-in): where the target lacks many characters of a text, every call
 * ends soon after it begins, and a block of eight did the work of
 * hundreds of characters for a few (Big5 from simplified Chinese ran at a
 * third of the speed of the steps this replaces).
 *
 * Measured on Zen 5 (a module, interleaved, best of 21): 1.9 cycles a
 * character of Chinese verse and of the mixed text of manual pages, from
 * 3.4 and 3.5 for the block of eight three-byte sequences that this
 * replaces, which fell back to a character at a time at every line's end.
 * Blocks of four and of sixteen windows were slower than eight on both;
 * slower too were lookups of the characters beyond ASCII alone (squeezed
 * with VPCOMPRESSW, spread back with VPEXPANDW), lookups and packing in
 * one loop 32 at a time (each packing load waited for the lookups'
 * stores), and a block that ends before a window of ASCII.
 */
#ifndef KERNELS_AVX512_UTF8_TO_DOUBLE_BYTE_H
#define KERNELS_AVX512_UTF8_TO_DOUBLE_BYTE_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/generic/utf8_to_double_byte.h"

namespace {
namespace utf8_to_double_byte {
namespace avx512_windows {

// The 64 bytes of v moved down by N places, the first N of next after them.
template <int N>
KERNEL_INLINE __m512i bytes_after(__m512i v, __m512i next) {
  return _mm512_alignr_epi8(_mm512_alignr_epi64(next, v, 2), v, N);
}

// The code points of 32 characters from their first, second and third
// bytes (zero-extended to 16 bits): a lead from 0xC0 takes one
// continuation, from 0xE0 two; an overlong form becomes U+FFFF.
KERNEL_INLINE __m512i code_points(__m512i b0, __m512i b1, __m512i b2, __mmask32 two,
                                  __mmask32 three, __mmask32 overlong) {
  const __m512i low6 = _mm512_set1_epi16(0x3F);
  const __m512i c2 =
      _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1F)), 6),
                      _mm512_and_si512(b1, low6));
  // Bit 4 of a lead from 0xE0 is 0 below 0xF0, the only leads here, so
  // shifted once more it leaves the 16 bits.
  const __m512i c3 = _mm512_or_si512(_mm512_slli_epi16(c2, 6), _mm512_and_si512(b2, low6));
  __m512i u = _mm512_mask_mov_epi16(b0, two, c2);
  u = _mm512_mask_mov_epi16(u, three, c3);
  return _mm512_mask_mov_epi16(u, overlong, _mm512_set1_epi16(-1));
}

// The code points of the characters that begin at the set bits of starts
// in the window v (next holds the 64 bytes after it, where the last
// character may end), from points on, in 32-lane stores: the lanes after
// the last character hold code points too (of no character), so that
// whatever reads a little beyond reads bytes that were written.
KERNEL_INLINE void decode_window(__m512i v, __m512i next, uint64_t starts, uint16_t *points) {
  const __m512i b0 = _mm512_maskz_compress_epi8(starts, v);
  const __m512i b1 = _mm512_maskz_compress_epi8(starts, bytes_after<1>(v, next));
  const __m512i b2 = _mm512_maskz_compress_epi8(starts, bytes_after<2>(v, next));
  const uint64_t two = _mm512_cmpge_epu8_mask(b0, _mm512_set1_epi8((char)0xC0));
  const uint64_t three = _mm512_cmpge_epu8_mask(b0, _mm512_set1_epi8((char)0xE0));
  // Overlong: the leads C0 and C1, and E0 before a continuation below A0.
  const uint64_t overlong =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(b0, _mm512_set1_epi8((char)0xFE)),
                             _mm512_set1_epi8((char)0xC0)) |
      (_mm512_cmpeq_epi8_mask(b0, _mm512_set1_epi8((char)0xE0)) &
       _mm512_cmplt_epu8_mask(b1, _mm512_set1_epi8((char)0xA0)));
  _mm512_storeu_si512(points, code_points(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(b0)),
                                          _mm512_cvtepu8_epi16(_mm512_castsi512_si256(b1)),
                                          _mm512_cvtepu8_epi16(_mm512_castsi512_si256(b2)),
                                          (__mmask32)two, (__mmask32)three, (__mmask32)overlong));
  if (_mm_popcnt_u64(starts) > 32)
    _mm512_storeu_si512(
        points + 32,
        code_points(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b0, 1)),
                    _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b1, 1)),
                    _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b2, 1)), (__mmask32)(two >> 32),
                    (__mmask32)(three >> 32), (__mmask32)(overlong >> 32)));
}

// Where character c (counted from 0) of the block begins, from the starts
// of its windows.
KERNEL_INLINE size_t offset_of(const uint64_t *starts_of, size_t c) {
  for (size_t k = 0;; ++k) {
    const size_t here = (size_t)_mm_popcnt_u64(starts_of[k]);
    if (c < here) return 64 * k + (size_t)_tzcnt_u64(_pdep_u64(1ull << c, starts_of[k]));
    c -= here;
  }
}

// A block of Windows windows at p, v its first: false, with nothing
// written, where its first character is not the block's.
template <size_t Windows, bool StopNul>
KERNEL_INLINE bool convert_block(const uint16_t *forms, __m512i v, const unsigned char *&p,
                                 unsigned char *&o) {
  alignas(64) uint16_t points[64 * Windows + 64];
  alignas(64) uint16_t entries[64 * Windows + 64];
  uint64_t starts_of[Windows];
  size_t chars = 0, bytes = 64 * Windows;
  uint64_t carry = 0;  // continuations the last window's leads expect
  for (size_t k = 0; k < Windows; ++k) {
    const bool last = k + 1 == Windows;
    const __m512i next = last ? v : _mm512_loadu_si512(p + 64 * (k + 1));
    uint64_t stops = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xF0));
    if (StopNul) stops |= _mm512_testn_epi8_mask(v, v);
    const utf8_steps::window_take t = utf8_steps::take_from_window(
        _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8((char)0xC0)),
        _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xC0)),
        _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xE0)), stops, last, &carry);
    starts_of[k] = t.starts;
    decode_window(v, next, t.starts, points + chars);
    chars += (size_t)_mm_popcnt_u64(t.starts);
    if (t.ends_block) {
      bytes = 64 * k + t.end;
      if (__builtin_expect(t.drop_before, 0)) {
        // Never in the first window, whose carry is 0.
        uint64_t &before = starts_of[k == 0 ? 0 : k - 1];
        const unsigned lead_at = 63 - (unsigned)__builtin_clzll(before);
        before &= ~(1ull << lead_at);
        --chars;
        bytes = 64 * (k - 1) + lead_at;
      }
      break;
    }
    v = next;
  }
  memset(points + chars, 0, 8);
  // The lookups go four at a time, past the last character into lanes
  // that were written.
  for (size_t j = 0; j < chars; j += 4) {
    const uint64_t e = (uint64_t)forms[points[j]] | (uint64_t)forms[points[j + 1]] << 16 |
                       (uint64_t)forms[points[j + 2]] << 32 | (uint64_t)forms[points[j + 3]] << 48;
    memcpy(entries + j, &e, 8);
  }
  unsigned char *out = o;
  for (size_t j = 0; j < chars; j += 32) {
    const size_t left = chars - j;
    __mmask32 lanes = left >= 32 ? ~0u : _bzhi_u32(~0u, (unsigned)left);
    __m512i e = _mm512_maskz_loadu_epi16(lanes, entries + j);
    const __mmask32 missing = _mm512_mask_testn_epi16_mask(lanes, e, e);
    if (__builtin_expect(missing != 0, 0)) {
      // Up to the first without a form (or overlong).
      chars = j + (size_t)_tzcnt_u32(missing);
      bytes = offset_of(starts_of, chars);
      lanes = _bzhi_u32(lanes, _tzcnt_u32(missing));
      e = _mm512_maskz_mov_epi16(lanes, e);
    }
    // ASCII's forms are one byte, the high one 0; no other form has a 0.
    const uint64_t nonzero = _mm512_test_epi8_mask(e, e);
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, (unsigned)_mm_popcnt_u64(nonzero)),
                            _mm512_maskz_compress_epi8(nonzero, e));
    out += _mm_popcnt_u64(nonzero);
  }
  if (bytes == 0) return false;
  p += bytes;
  o = out;
  return true;
}

}  // namespace avx512_windows

template <size_t Windows>
struct avx512_window_steps {
  static constexpr size_t block_bytes = 64 * Windows, block_room = 64 * Windows;
  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *forms, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v = _mm512_loadu_si512(p);
    uint64_t stops = _mm512_movepi8_mask(v);
    if (StopNul) stops |= _mm512_testn_epi8_mask(v, v);
    if (stops == 0) {
      _mm512_storeu_si512(o, v);
      p += 64;
      o += 64;
      return true;
    }
    return avx512_windows::convert_block<Windows, StopNul>(forms, v, p, o);
  }
};

// The first bytes of a call in the common steps, the next in windows one
// at a time, the rest in blocks of eight (see shape::run).
struct avx512_first_windows : avx512_window_steps<1> {
  using lead_in = byte_loop::scalar_steps;
  static constexpr size_t lead_in_bytes = 64;
};
struct avx512_steps : avx512_window_steps<8> {
  using lead_in = avx512_first_windows;
  static constexpr size_t lead_in_bytes = 256;
};

}  // namespace utf8_to_double_byte
}  // namespace

#endif
