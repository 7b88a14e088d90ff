/*
 * The AVX2 steps from a double-byte encoding to UTF-8, by windows of 64
 * bytes (double_byte_to_utf8.h), up to eight a block, classified as the
 * AVX-512 steps do (kernels/avx512/double_byte_to_utf8.h) with two loads
 * of 32. The words where characters start are squeezed together with a
 * shuffle for each eight bytes, each word's UTF-8 form is loaded from the
 * table one by one, and the forms are packed four to each half of a
 * register with a shuffle that their lengths choose, sixteen bytes stored
 * of each half, which what follows overwrites; the last forms of a block
 * go one by one, so that nothing is written beyond what is taken.
 *
 * Measured on Zen 5 (interleaved, best of 21, the AVX2 kernels forced)
 * against the kernel before (ASCII by blocks of 32, runs of up to eight
 * pairs at a time): two fifths faster on Chinese verse, nearly twice as
 * fast on the mixed text of manual pages. Forms written one 32-bit store
 * each ran a half slower; a gather of the forms, a sixth slower on verse,
 * and forms put together in registers rather than through the array were
 * no faster.
 */
#ifndef KERNELS_AVX2_DOUBLE_BYTE_TO_UTF8_H
#define KERNELS_AVX2_DOUBLE_BYTE_TO_UTF8_H

#include "kernels/generic/double_byte_to_utf8.h"

namespace {
namespace double_byte_to_utf8 {

// For each set of eight 16-bit words (a bit each), the shuffle that puts
// the bytes of those in the set first, in order.
struct word_squeeze {
  alignas(16) unsigned char word_bytes[256][16];
};
constexpr word_squeeze make_word_squeeze() {
  word_squeeze t{};
  for (unsigned set = 0; set < 256; ++set) {
    unsigned k = 0;
    for (unsigned i = 0; i < 8; ++i)
      if ((set >> i & 1) != 0) {
        t.word_bytes[set][k++] = (unsigned char)(2 * i);
        t.word_bytes[set][k++] = (unsigned char)(2 * i + 1);
      }
    while (k < 16) t.word_bytes[set][k++] = 0x80;
  }
  return t;
}
constexpr word_squeeze squeeze = make_word_squeeze();

// For four forms of a table of UTF-8 forms, by which are of two bytes or
// more (a bit each) and which of three (four bits above), the shuffle that
// puts their bytes together, in order, and their number.
struct forms_squeeze {
  alignas(16) unsigned char bytes[256][16];
  unsigned char length[256];
};
constexpr forms_squeeze make_forms_squeeze() {
  forms_squeeze t{};
  for (unsigned set = 0; set < 256; ++set) {
    unsigned k = 0;
    for (unsigned i = 0; i < 4; ++i)
      for (unsigned j = 0; j < 1 + (set >> i & 1) + (set >> (i + 4) & 1); ++j)
        t.bytes[set][k++] = (unsigned char)(4 * i + j);
    t.length[set] = (unsigned char)k;
    while (k < 16) t.bytes[set][k++] = 0x80;
  }
  return t;
}
constexpr forms_squeeze form_squeeze = make_forms_squeeze();

struct avx2_steps {
  static constexpr size_t windows_per_block = 8, read_past = 1;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint32_t *forms, const unsigned char *q, size_t windows,
                                  bool whole, const unsigned char *&p, unsigned char *&o) {
    if (whole) {
      const __m256i v0 = _mm256_loadu_si256((const __m256i *)q);
      const __m256i v1 = _mm256_loadu_si256((const __m256i *)(q + 32));
      const __m256i any = _mm256_or_si256(v0, v1);
      if (_mm256_movemask_epi8(any) == 0 &&
          (!StopNul || _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v0, v1),
                                                              _mm256_setzero_si256())) == 0)) {
        _mm256_storeu_si256((__m256i *)o, v0);
        _mm256_storeu_si256((__m256i *)(o + 32), v1);
        p += 64;
        o += 64;
        return true;
      }
    }
    constexpr size_t most = windows_per_block;
    alignas(32) uint16_t words[64 * most + 16];
    alignas(32) uint32_t found[64 * most + 8];
    uint64_t starts_of[most];
    size_t first_of[most];
    uint64_t carry = 0;
    size_t n = 0;
    for (size_t w = 0; w < windows; ++w) {
      const unsigned char *const b = q + 64 * w;
      const uint64_t high =
          ((uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_loadu_si256((const __m256i *)b)) |
           (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_loadu_si256((const __m256i *)(b + 32)))
               << 32) &
          ~carry;
      if (w != 0 && high == 0 && carry == 0 && whole) {
        windows = w;
        break;
      }
      const uint64_t leads = double_byte_steps::leads_of(high);
      const uint64_t starts = ~(high | carry | leads << 1) | leads;
      carry = leads >> 63;
      starts_of[w] = starts;
      first_of[w] = n;
      // Eight bytes at a time, each with its successor as a word, those
      // where characters start squeezed together by a shuffle.
      for (size_t g = 0; g < 64; g += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(b + g));
        const __m128i next = _mm_loadu_si128((const __m128i *)(b + g + 1));
        const unsigned first = (unsigned)(starts >> g) & 0xFF,
                       second = (unsigned)(starts >> (g + 8)) & 0xFF;
        _mm_storeu_si128(
            (__m128i *)(words + n),
            _mm_shuffle_epi8(_mm_unpacklo_epi8(v, next),
                             _mm_load_si128((const __m128i *)squeeze.word_bytes[first])));
        n += (size_t)__builtin_popcount(first);
        _mm_storeu_si128(
            (__m128i *)(words + n),
            _mm_shuffle_epi8(_mm_unpackhi_epi8(v, next),
                             _mm_load_si128((const __m128i *)squeeze.word_bytes[second])));
        n += (size_t)__builtin_popcount(second);
      }
    }
    byte_words::store64((unsigned char *)(words + n), 0);
#pragma GCC unroll 4
    for (size_t j = 0; j < n; j += 4) {
      byte_words::store64((unsigned char *)(found + j),
                          forms[words[j]] | (uint64_t)forms[words[j + 1]] << 32);
      byte_words::store64((unsigned char *)(found + j + 2),
                          forms[words[j + 2]] | (uint64_t)forms[words[j + 3]] << 32);
    }
    // Eight forms at a time squeezed together by a shuffle in each half,
    // sixteen bytes stored of each, which what comes after overwrites: while
    // sixteen forms more follow, none of them 0 (no character). Then the
    // rest up to the first 0, each form as four bytes, which the next three
    // overwrite, and the last three exactly: nothing is written beyond what
    // is taken.
    size_t k = 0;
    if (n >= 24) {
      __m256i f = _mm256_load_si256((const __m256i *)found);
      __m256i next = _mm256_load_si256((const __m256i *)(found + 8));
      const __m256i zero = _mm256_setzero_si256();
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_min_epu32(f, next), zero)) == 0) {
        for (; k + 24 <= n; k += 8) {
          const __m256i after = _mm256_load_si256((const __m256i *)(found + k + 16));
          if (__builtin_expect(_mm256_movemask_epi8(_mm256_cmpeq_epi32(after, zero)) != 0, 0))
            break;
          const unsigned two = (unsigned)_mm256_movemask_ps(
              _mm256_castsi256_ps(_mm256_cmpgt_epi32(f, _mm256_set1_epi32(0x1FFFFFF))));
          const unsigned three = (unsigned)_mm256_movemask_ps(
              _mm256_castsi256_ps(_mm256_cmpgt_epi32(f, _mm256_set1_epi32(0x2FFFFFF))));
          const unsigned first = (two & 0xF) | (three & 0xF) << 4,
                         second = two >> 4 | (three & 0xF0);
          const __m256i packed = _mm256_shuffle_epi8(
              f, _mm256_inserti128_si256(
                     _mm256_castsi128_si256(
                         _mm_load_si128((const __m128i *)form_squeeze.bytes[first])),
                     _mm_load_si128((const __m128i *)form_squeeze.bytes[second]), 1));
          _mm_storeu_si128((__m128i *)o, _mm256_castsi256_si128(packed));
          o += form_squeeze.length[first];
          _mm_storeu_si128((__m128i *)o, _mm256_extracti128_si256(packed, 1));
          o += form_squeeze.length[second];
          f = next;
          next = after;
        }
      }
    }
    size_t taken = k;
    while (taken < n && found[taken] != 0) ++taken;
    for (; k + 3 < taken; ++k) {
      const uint32_t f = found[k];
      byte_words::store32(o, f);
      o += f >> 24;
    }
    for (; k < taken; ++k) {
      const uint32_t f = found[k];
      const size_t len = f >> 24;
      if (len == 1) {
        o[0] = (unsigned char)f;
      } else {
        byte_words::store16(o, (uint16_t)f);
        if (len == 3) o[2] = (unsigned char)(f >> 16);
      }
      o += len;
    }
    if (__builtin_expect(k < n, 0)) {
      size_t w = 0;
      while (w + 1 < windows && first_of[w + 1] <= k) ++w;
      p += 64 * w + (size_t)_tzcnt_u64(_pdep_u64(1ull << (k - first_of[w]), starts_of[w]));
      return false;
    }
    p += 64 * windows + carry;
    return true;
  }
};

}  // namespace double_byte_to_utf8
}  // namespace

#endif
