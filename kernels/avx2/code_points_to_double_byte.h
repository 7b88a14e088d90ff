/*
 * The AVX2 steps from code points to a double-byte encoding: blocks of
 * 256 characters tested with vectors, looked up with scalar loads and
 * packed with a shuffle table (convert_block); near the end of the
 * input or the room thirty-two ASCII characters narrowed at a time, and
 * the bytes of mixed groups gathered with one bit-extract (BMI2).
 */
#ifndef KERNELS_AVX2_CODE_POINTS_TO_DOUBLE_BYTE_H
#define KERNELS_AVX2_CODE_POINTS_TO_DOUBLE_BYTE_H

#include "kernels/generic/code_points_to_double_byte.h"

namespace {
namespace code_points_to_double_byte {

KERNEL_INLINE uint32_t bytes_equal(__m256i bytes, char c) {
  return (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)));
}

// Whether none of 32 narrowed ASCII characters at p may begin an escape.
// English has many a capital I and words with NI and IL, so the test with
// the two characters after each is made on the bytes at once; only the
// last two, whose followers lie beyond the 32, take the one-character test.
KERNEL_INLINE bool ascii_without_escape(__m256i bytes, const unsigned char *p,
                                        const unsigned char *p_end) {
  const uint32_t n = bytes_equal(bytes, 'N'), i = bytes_equal(bytes, 'I');
  if ((n | i) == 0) return true;
  const uint32_t l = bytes_equal(bytes, 'L'), dash = bytes_equal(bytes, '-');
  if (((n & i >> 1) | (i & l >> 1)) & dash >> 2 & 0x3FFFFFFFu) return false;
  for (size_t k = 30; k < 32; ++k)
    if ((n | i) >> k & 1 && may_begin_escape(load32(p + 4 * k), p + 4 * k, p_end)) return false;
  return true;
}

// The shuffle that packs eight entries (16 bytes) whose two-byte ones are
// the bits of its number: every first byte, and the second byte of each
// two-byte entry, in order.
struct pack_shuffles {
  alignas(16) unsigned char bytes[256][16];
};
constexpr pack_shuffles build_pack_shuffles() {
  pack_shuffles t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k) {
      t.bytes[m][n++] = (unsigned char)(2 * k);
      if (m >> k & 1) t.bytes[m][n++] = (unsigned char)(2 * k + 1);
    }
    while (n < 16) t.bytes[m][n++] = 0x80;
  }
  return t;
}
constexpr pack_shuffles kPackShuffles = build_pack_shuffles();

// Which of the eight characters at q may begin an escape (a bit for each),
// the test with the two characters after each made on the characters at
// once where the input holds them all.
KERNEL_INLINE uint32_t escapes_in_eight(__m256i v, const unsigned char *q,
                                        const unsigned char *p_end) {
  const __m256i n = _mm256_cmpeq_epi32(v, _mm256_set1_epi32('N'));
  const __m256i i = _mm256_cmpeq_epi32(v, _mm256_set1_epi32('I'));
  const __m256i n_or_i = _mm256_or_si256(n, i);
  if (_mm256_testz_si256(n_or_i, n_or_i)) return 0;
  if (p_end - q < 40) return (uint32_t)escape_bits(q, p_end, 8);
  const __m256i next = _mm256_loadu_si256((const __m256i *)(q + 4));
  const __m256i after = _mm256_loadu_si256((const __m256i *)(q + 8));
  const __m256i starts = _mm256_and_si256(
      _mm256_cmpeq_epi32(after, _mm256_set1_epi32('-')),
      _mm256_or_si256(_mm256_and_si256(n, _mm256_cmpeq_epi32(next, _mm256_set1_epi32('I'))),
                      _mm256_and_si256(i, _mm256_cmpeq_epi32(next, _mm256_set1_epi32('L')))));
  return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(starts));
}

KERNEL_INLINE uint32_t lanes32(__m256i m) {
  return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(m));
}

// Thirty-two ASCII characters at p to bytes: packs work within 128-bit
// halves; the permutation puts the four groups of eight back in order.
KERNEL_INLINE __m256i narrow_32(const unsigned char *p) {
  const __m256i a = _mm256_loadu_si256((const __m256i *)p);
  const __m256i b = _mm256_loadu_si256((const __m256i *)(p + 32));
  const __m256i c = _mm256_loadu_si256((const __m256i *)(p + 64));
  const __m256i d = _mm256_loadu_si256((const __m256i *)(p + 96));
  const __m256i words = _mm256_packs_epi32(a, b), words2 = _mm256_packs_epi32(c, d);
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words2),
                                     _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

struct avx2_steps {
  static constexpr size_t block_chars = kBlock;
  static constexpr size_t ascii_width = 32;

  static constexpr size_t lanes = 8;

  static constexpr bool by_runs = false;
  // The entries of 0 of every block are found in a pass of their own, and
  // those of the first of a call (convert_first_block) as pack_to_stop
  // squeezes them: eight at a time, each group stored exactly (a store
  // that overruns could be left beyond the last, where a group stops).
  static constexpr bool packs_to_stop = false;
  template <unsigned V>
  static KERNEL_INLINE size_t pack_to_stop(const uint64_t *staging, const unsigned char *p,
                                           size_t n, unsigned char *&o) {
    const __m128i high = _mm_set1_epi16((short)0xFF00), zero = _mm_setzero_si128();
    for (size_t k = 0; k < n; k += 8) {
      const unsigned c = n - k < 8 ? (unsigned)(n - k) : 8u;
      const __m128i e = _mm_load_si128((const __m128i *)(staging + k / 4));
      const __m128i z = _mm_cmpeq_epi16(e, zero);
      uint32_t zeros = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(z, z)) & ((1u << c) - 1);
      if (zeros != 0 && !stops_at_nul(V))
        zeros &= ~lanes32(_mm256_cmpeq_epi32(_mm256_loadu_si256((const __m256i *)(p + 4 * k)),
                                             _mm256_setzero_si256()));
      const unsigned m = zeros != 0 ? (unsigned)__builtin_ctz(zeros) : c;
      const __m128i one = _mm_cmpeq_epi16(_mm_and_si128(e, high), zero);
      const uint32_t two =
          ~(uint32_t)_mm_movemask_epi8(_mm_packs_epi16(one, one)) & ((1u << m) - 1);
      alignas(16) unsigned char bytes[16];
      _mm_store_si128(
          (__m128i *)bytes,
          _mm_shuffle_epi8(e, _mm_load_si128((const __m128i *)kPackShuffles.bytes[two])));
      const unsigned len = m + (unsigned)__builtin_popcount(two);
      store_exact_0_to_16(o, bytes, len);
      o += len;
      if (m != 8) return k + m;
    }
    return n;
  }

  static KERNEL_INLINE void any_ascii_bmp(const unsigned char *p, block_tests *t) {
    __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (size_t j = 0; j < kBlock / 8; ++j)
      any = _mm256_or_si256(any, _mm256_loadu_si256((const __m256i *)(p + 32 * j)));
    t->ascii = _mm256_testz_si256(any, _mm256_set1_epi32((int)0xFFFFFF80)) != 0;
    t->bmp = _mm256_testz_si256(any, _mm256_set1_epi32((int)0xFFFF0000)) != 0;
    t->wide = t->ascii ? 0u : ~0u;
  }
  template <unsigned V>
  static KERNEL_INLINE uint32_t lane_stops(const unsigned char *q, const unsigned char *p_end) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)q), zero = _mm256_setzero_si256();
    uint32_t s = ~lanes32(_mm256_cmpeq_epi32(_mm256_srli_epi32(v, 16), zero)) & 0xFFu;
    if (stops_at_nul(V)) s |= lanes32(_mm256_cmpeq_epi32(v, zero));
    if (stops_at_escapes(V)) s |= escapes_in_eight(v, q, p_end);
    return s;
  }
  static KERNEL_INLINE uint32_t nul_lanes(const unsigned char *q) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)q);
    return lanes32(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()));
  }

  // Which of 64 entries of the staging buffer are 0, a bit for each.
  static KERNEL_INLINE uint64_t zero_group(const uint64_t *staging) {
    const __m256i z = _mm256_setzero_si256();
    uint64_t bits = 0;
#pragma GCC unroll 4
    for (size_t j = 0; j < 4; ++j) {
      const __m256i e =
          _mm256_cmpeq_epi16(_mm256_load_si256((const __m256i *)(staging + 4 * j)), z);
      const uint32_t m = (uint32_t)_mm_movemask_epi8(
          _mm_packs_epi16(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1)));
      bits |= (uint64_t)m << (16 * j);
    }
    return bits;
  }

  static KERNEL_INLINE void narrow_block(const unsigned char *p, unsigned char *o) {
#pragma GCC unroll 8
    for (size_t k = 0; k < kBlock; k += 32)
      _mm256_storeu_si256((__m256i *)(o + k), narrow_32(p + 4 * k));
  }

  // The bytes of the first n entries of the staging buffer, squeezed
  // together eight entries at a time with the shuffle of their mix of
  // lengths; each store of 16 bytes is overwritten beyond its length by
  // the next (a store of at least as many bytes as it overruns by), and
  // the last is exact.
  static KERNEL_INLINE size_t pack(const uint64_t *staging, size_t n, unsigned char *o) {
    const unsigned char *const start = o;
    const __m256i high = _mm256_set1_epi16((short)0xFF00);
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
      const __m256i e = _mm256_load_si256((const __m256i *)(staging + k / 4));
      const __m256i one = _mm256_cmpeq_epi16(_mm256_and_si256(e, high), _mm256_setzero_si256());
      const uint32_t two = ~(uint32_t)_mm_movemask_epi8(_mm_packs_epi16(
                               _mm256_castsi256_si128(one), _mm256_extracti128_si256(one, 1))) &
                           0xFFFFu;
      const __m128i a =
          _mm_shuffle_epi8(_mm256_castsi256_si128(e),
                           _mm_load_si128((const __m128i *)kPackShuffles.bytes[two & 0xFF]));
      const __m128i b =
          _mm_shuffle_epi8(_mm256_extracti128_si256(e, 1),
                           _mm_load_si128((const __m128i *)kPackShuffles.bytes[two >> 8]));
      const unsigned len_a = 8 + (unsigned)__builtin_popcount(two & 0xFF);
      const unsigned len_b = 8 + (unsigned)__builtin_popcount(two >> 8);
      __builtin_prefetch(o + 512, 1, 3);
      _mm_storeu_si128((__m128i *)o, a);
      if (k + 32 <= n) {
        _mm_storeu_si128((__m128i *)(o + len_a), b);
      } else {
        alignas(16) unsigned char last[16];
        _mm_store_si128((__m128i *)last, b);
        store_exact_0_to_16(o + len_a, last, len_b);
      }
      o += len_a + len_b;
    }
    if (k < n) {
      // Fewer than sixteen left, from a group that stops early: eight at a
      // time, exactly.
      const __m128i high8 = _mm_set1_epi16((short)0xFF00);
      for (; k < n; k += 8) {
        const unsigned c = n - k < 8 ? (unsigned)(n - k) : 8u;
        const __m128i e = _mm_load_si128((const __m128i *)(staging + k / 4));
        const __m128i one = _mm_cmpeq_epi16(_mm_and_si128(e, high8), _mm_setzero_si128());
        const uint32_t two =
            ~(uint32_t)_mm_movemask_epi8(_mm_packs_epi16(one, one)) & 0xFFu & ((1u << c) - 1);
        alignas(16) unsigned char bytes[16];
        _mm_store_si128(
            (__m128i *)bytes,
            _mm_shuffle_epi8(e, _mm_load_si128((const __m128i *)kPackShuffles.bytes[two])));
        const unsigned len = c + (unsigned)__builtin_popcount(two);
        store_exact_0_to_16(o, bytes, len);
        o += len;
      }
    }
    return (size_t)(o - start);
  }

  template <unsigned V>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    const __m256i a = _mm256_loadu_si256((const __m256i *)p);
    const __m256i b = _mm256_loadu_si256((const __m256i *)(p + 32));
    const __m256i c = _mm256_loadu_si256((const __m256i *)(p + 64));
    const __m256i d = _mm256_loadu_si256((const __m256i *)(p + 96));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, _mm256_set1_epi32((int)0xFFFFFF80))) return false;
    const __m256i bytes = narrow_32(p);
    if (stops_at_nul(V)) {
      const __m256i nul = _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256());
      if (!_mm256_testz_si256(nul, nul)) return false;
    }
    if (stops_at_escapes(V) && !ascii_without_escape(bytes, p, p_end)) return false;
    _mm256_storeu_si256((__m256i *)o, bytes);
    return true;
  }
  // The test of eight characters for an escape's beginning made on the
  // characters at once, with the two after each where the input holds
  // them all (mixed text has its capital I and N, and words with NI and
  // IL, in most groups).
  static KERNEL_INLINE bool escape_in_eight(const unsigned char *p, const unsigned char *p_end,
                                            uint64_t, uint64_t) {
    return escapes_in_eight(_mm256_loadu_si256((const __m256i *)p), p, p_end) != 0;
  }
  static KERNEL_INLINE uint64_t pack_four(uint64_t w, unsigned *len) {
    const uint64_t two = two_byte_lanes(w);
    *len = 4 + (unsigned)__builtin_popcountll(two);
    return _pext_u64(w, 0x00FF00FF00FF00FFull | two * 0xFF00);
  }
};

}  // namespace code_points_to_double_byte
}  // namespace

#endif
