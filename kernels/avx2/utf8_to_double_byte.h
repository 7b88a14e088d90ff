/*
 * The AVX2 steps from UTF-8 to a double-byte encoding: a block of eight
 * windows of 64 bytes on a grid, each checked whole with masks of its
 * bytes as the AVX-512 steps check theirs (utf8_steps::take_from_window,
 * the leads of overlong forms among what stops the block), and decoded at
 * every byte as if a character began there, 16 bytes to a register in
 * 16-bit lanes; the code points of the bytes where characters do begin are
 * then looked up, four into one store, and the forms packed eight at a
 * time (a shuffle from a table by which of them are ASCII) into a buffer
 * copied out exactly. A window of ASCII that a block starts with is copied
 * as it is, and a call begins as the AVX-512 steps' do.
 *
 * Measured on Zen 5 (a module, interleaved, best of 21): 3.2 cycles a
 * character of Chinese verse and 3.0 of the mixed text of manual pages,
 * from 3.3 and 3.9 for the block of eight three-byte sequences that this
 * replaces, which fell back to a character at a time at every line's end.
 * The forms written two bytes at a time, each store moved by the length of
 * the form before, made every lookup wait for the one before (a third of
 * the speed); the lookups one by one, each tested for a form, ran at four
 * fifths.
 */
#ifndef KERNELS_AVX2_UTF8_TO_DOUBLE_BYTE_H
#define KERNELS_AVX2_UTF8_TO_DOUBLE_BYTE_H

#include <stddef.h>
#include <stdint.h>

#include "kernels/avx2/byte_blocks.h"
#include "kernels/generic/utf8_to_double_byte.h"

namespace {
namespace utf8_to_double_byte {
namespace avx2_windows {

// The bits of the bytes of two halves of a window where a compare holds.
KERNEL_INLINE uint64_t mask_of(__m256i low, __m256i high) {
  return (uint64_t)(uint32_t)_mm256_movemask_epi8(low) |
         (uint64_t)(uint32_t)_mm256_movemask_epi8(high) << 32;
}

// The code points of the characters that would begin at each of the 16
// bytes at p, were it a lead (two bytes more are read): a lead from 0xC0
// takes one continuation, from 0xE0 two.
KERNEL_INLINE __m256i code_points_at(const unsigned char *p) {
  const __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)p));
  const __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(p + 1)));
  const __m256i b2 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(p + 2)));
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i c2 =
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1F)), 6),
                      _mm256_and_si256(b1, low6));
  // Bit 4 of a lead from 0xE0 is 0 below 0xF0, the only leads here, so
  // shifted once more it leaves the 16 bits.
  const __m256i c3 = _mm256_or_si256(_mm256_slli_epi16(c2, 6), _mm256_and_si256(b2, low6));
  const __m256i two = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xBF));
  const __m256i three = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(b0, c2, two), c3, three);
}

// For each set of eight forms, by which of them are ASCII (bit i for form
// i), the shuffle that keeps the one byte of those and both of the others.
struct pack_shuffles {
  alignas(16) unsigned char of[256][16];
  constexpr pack_shuffles() : of() {
    for (unsigned m = 0; m < 256; ++m) {
      unsigned n = 0;
      for (unsigned i = 0; i < 8; ++i) {
        of[m][n++] = (unsigned char)(2 * i);
        if ((m >> i & 1) == 0) of[m][n++] = (unsigned char)(2 * i + 1);
      }
      while (n < 16) of[m][n++] = 0x80;
    }
  }
};
inline constexpr pack_shuffles kPackShuffles;

// Where character c (counted from 0) of the block begins, from the starts
// of its windows.
KERNEL_INLINE size_t offset_of_character(const uint64_t *starts_of, size_t c) {
  for (size_t k = 0;; ++k) {
    const size_t here = (size_t)_mm_popcnt_u64(starts_of[k]);
    if (c < here) return 64 * k + (size_t)_tzcnt_u64(_pdep_u64(1ull << c, starts_of[k]));
    c -= here;
  }
}

// A block of Windows windows at p, v its first 32 bytes: false, with
// nothing written, where its first character is not the block's.
template <size_t Windows, bool StopNul>
KERNEL_INLINE bool convert_block(const uint16_t *forms, __m256i v, const unsigned char *&p,
                                 unsigned char *&o) {
  uint64_t starts_of[Windows];
  alignas(32) uint16_t points[64 * Windows + 16];
  size_t windows = Windows, bytes = 64 * Windows;
  uint64_t carry = 0;
  for (size_t k = 0; k < Windows; ++k) {
    const __m256i a = k == 0 ? v : _mm256_loadu_si256((const __m256i *)(p + 64 * k));
    const __m256i b = _mm256_loadu_si256((const __m256i *)(p + 64 * k + 32));
    // Signed, the bytes from 0x80 are below 0: continuations below -64,
    // leads from 0xC0 above -65, from 0xE0 above -33, from 0xF0 above -17.
    const uint64_t high = mask_of(a, b);
    const __m256i m65 = _mm256_set1_epi8(-65), m33 = _mm256_set1_epi8(-33),
                  m17 = _mm256_set1_epi8(-17);
    const uint64_t from_c0 = mask_of(_mm256_cmpgt_epi8(a, m65), _mm256_cmpgt_epi8(b, m65));
    uint64_t stops = high & mask_of(_mm256_cmpgt_epi8(a, m17), _mm256_cmpgt_epi8(b, m17));
    if (StopNul)
      stops |= mask_of(_mm256_cmpeq_epi8(a, _mm256_setzero_si256()),
                       _mm256_cmpeq_epi8(b, _mm256_setzero_si256()));
    // Overlong forms stop the block at their leads: C0 and C1, and E0
    // before a continuation below A0 (the next window's first byte after
    // the last).
    const __m256i fe = _mm256_set1_epi8((char)0xFE), c0 = _mm256_set1_epi8((char)0xC0),
                  e0 = _mm256_set1_epi8((char)0xE0), m96 = _mm256_set1_epi8(-96);
    const uint64_t below_a0 = mask_of(_mm256_cmpgt_epi8(m96, a), _mm256_cmpgt_epi8(m96, b)) >> 1 |
                              (uint64_t)(p[64 * k + 64] < 0xA0) << 63;
    stops |= mask_of(_mm256_cmpeq_epi8(_mm256_and_si256(a, fe), c0),
                     _mm256_cmpeq_epi8(_mm256_and_si256(b, fe), c0)) |
             (mask_of(_mm256_cmpeq_epi8(a, e0), _mm256_cmpeq_epi8(b, e0)) & below_a0);
    const utf8_steps::window_take t = utf8_steps::take_from_window(
        high & ~from_c0, high & from_c0,
        high & mask_of(_mm256_cmpgt_epi8(a, m33), _mm256_cmpgt_epi8(b, m33)), stops,
        k + 1 == Windows, &carry);
    starts_of[k] = t.starts;
    for (size_t q = 0; q < 64; q += 16)
      _mm256_store_si256((__m256i *)(points + 64 * k + q), code_points_at(p + 64 * k + q));
    if (t.ends_block) {
      windows = k + 1;
      bytes = 64 * k + t.end;
      if (__builtin_expect(t.drop_before, 0)) {
        // Never in the first window, whose carry is 0.
        uint64_t &before = starts_of[k == 0 ? 0 : k - 1];
        const unsigned lead_at = 63 - (unsigned)__builtin_clzll(before);
        before &= ~(1ull << lead_at);
        bytes = 64 * (k - 1) + lead_at;
      }
      break;
    }
  }
  // The forms of the characters, four at a time into one store: past the
  // last of a window, the bits run out and point at the next window's
  // first (or the zeros after the last), whose forms the next window
  // writes over.
  alignas(16) uint16_t entries[64 * Windows + 8];
  _mm256_store_si256((__m256i *)(points + 64 * windows), _mm256_setzero_si256());
  size_t chars = 0;
  for (size_t k = 0; k < windows; ++k) {
    const uint16_t *const at = points + 64 * k;
    uint64_t s = starts_of[k];
    for (size_t i = 0, n = (size_t)_mm_popcnt_u64(s); i < n; i += 4) {
      const size_t a0 = (size_t)_tzcnt_u64(s);
      s = _blsr_u64(s);
      const size_t a1 = (size_t)_tzcnt_u64(s);
      s = _blsr_u64(s);
      const size_t a2 = (size_t)_tzcnt_u64(s);
      s = _blsr_u64(s);
      const size_t a3 = (size_t)_tzcnt_u64(s);
      s = _blsr_u64(s);
      const uint64_t e = (uint64_t)forms[at[a0]] | (uint64_t)forms[at[a1]] << 16 |
                         (uint64_t)forms[at[a2]] << 32 | (uint64_t)forms[at[a3]] << 48;
      memcpy(entries + chars + i, &e, 8);
    }
    chars += (size_t)_mm_popcnt_u64(starts_of[k]);
  }
  _mm_storeu_si128((__m128i *)(entries + chars), _mm_setzero_si128());
  // Packed eight at a time into the buffer, each store past the last, up
  // to the first without a form.
  alignas(32) unsigned char buffer[128 * Windows + 16];
  unsigned char *b = buffer;
  for (size_t j = 0; j < chars; j += 8) {
    const __m128i e = _mm_load_si128((const __m128i *)(entries + j));
    unsigned lanes = chars - j >= 8 ? 0xFFu : _bzhi_u32(0xFFu, (unsigned)(chars - j));
    const unsigned missing =
        _pext_u32((unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(e, _mm_setzero_si128())), 0x5555) &
        lanes;
    if (__builtin_expect(missing != 0, 0)) {
      chars = j + (size_t)_tzcnt_u32(missing);
      bytes = offset_of_character(starts_of, chars);
      lanes = _bzhi_u32(lanes, _tzcnt_u32(missing));
    }
    const unsigned ascii = _pext_u32(
        (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(e, 8), _mm_setzero_si128())),
        0x5555);
    _mm_storeu_si128((__m128i *)b,
                     _mm_shuffle_epi8(e, _mm_load_si128((const __m128i *)kPackShuffles.of[ascii])));
    b += 2 * (size_t)_mm_popcnt_u32(lanes) - (size_t)_mm_popcnt_u32(ascii & lanes);
  }
  if (bytes == 0) return false;
  const size_t n = (size_t)(b - buffer);
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    _mm256_storeu_si256((__m256i *)(o + i), _mm256_load_si256((const __m256i *)(buffer + i)));
  if (i < n) byte_blocks::copy_exact_31(o + i, buffer + i, n - i);
  p += bytes;
  o += n;
  return true;
}

}  // namespace avx2_windows

// Two bytes more of input than a block takes: every byte of a window is
// decoded as if a character began there.
template <size_t Windows>
struct avx2_window_steps {
  static constexpr size_t block_bytes = 64 * Windows + 2, block_room = 64 * Windows;
  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *forms, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m256i a = _mm256_loadu_si256((const __m256i *)p);
    const __m256i b = _mm256_loadu_si256((const __m256i *)(p + 32));
    uint64_t stops = avx2_windows::mask_of(a, b);
    if (StopNul)
      stops |= avx2_windows::mask_of(_mm256_cmpeq_epi8(a, _mm256_setzero_si256()),
                                     _mm256_cmpeq_epi8(b, _mm256_setzero_si256()));
    if (stops == 0) {
      _mm256_storeu_si256((__m256i *)o, a);
      _mm256_storeu_si256((__m256i *)(o + 32), b);
      p += 64;
      o += 64;
      return true;
    }
    return avx2_windows::convert_block<Windows, StopNul>(forms, a, p, o);
  }
};

// As the AVX-512 steps: the first bytes of a call in the common steps, the
// next in windows one at a time, the rest in blocks of eight.
struct avx2_first_windows : avx2_window_steps<1> {
  using lead_in = byte_loop::scalar_steps;
  static constexpr size_t lead_in_bytes = 64;
};
struct avx2_steps : avx2_window_steps<8> {
  using lead_in = avx2_first_windows;
  static constexpr size_t lead_in_bytes = 256;
};

}  // namespace utf8_to_double_byte
}  // namespace

#endif
