/*
 * The AVX-512 steps from code points to a double-byte encoding: blocks
 * of 256 characters tested with mask comparisons, looked up with scalar
 * loads (convert_block), and the one- and two-byte results of 32
 * entries at a time squeezed together in a register (VBMI2) and written
 * with a masked store of exactly their length, the output prefetched
 * for writing ahead of the stores. Near the end of the input or the
 * room, sixteen ASCII characters narrowed at a time and groups of eight
 * looked up as in the AVX2 kernel.
 *
 * Gathers run at about one element a cycle on this kind of processor
 * and take the load ports that the scalar loads use. Against the kernel
 * of two gathers in flight before it, these block lookups ran Chinese
 * verse about 1.7 times as fast on Zen 5, and mixed text about as fast.
 * A block with halves of 32 ASCII characters goes by halves instead
 * (convert_runs): those narrowed, the others' entries gathered sixteen at
 * a time, no staging buffer; on man pages with 71% ASCII that ran about 7%
 * faster than the block lookups, and Chinese text never takes it.
 * Tried and dropped: the characters from 0x80 squeezed into a list,
 * looked up alone and spread back (slower on verse: the list is read
 * back before its stores reach the cache), and groups of sixteen ASCII
 * characters narrowed into the staging buffer in place of their lookups
 * (no faster on mixed text, slower on verse); the lookups of every
 * block ended at the first group with an entry of 0, by a test of the
 * merged words or of each group's staging while the next was looked up
 * or packed (fewer wasted lookups at a character without a form, but 5
 * to 40% slower on text that has none: only the first block of a call
 * goes so), and the halves of the AVX2 kernel gathered eight at a time
 * beside the narrowed ones (slower on mixed text than its lookups).
 */
#ifndef KERNELS_AVX512_CODE_POINTS_TO_DOUBLE_BYTE_H
#define KERNELS_AVX512_CODE_POINTS_TO_DOUBLE_BYTE_H

#include "kernels/avx2/code_points_to_double_byte.h"

namespace {
namespace code_points_to_double_byte {

// Which of the sixteen characters at q may begin an escape (a bit for
// each): "NI-" or "IL-", tested with the two characters after each on all
// at once where the input holds them.
KERNEL_INLINE uint32_t escapes_in_sixteen(__m512i v, const unsigned char *q,
                                          const unsigned char *p_end) {
  const __mmask16 n = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('N'));
  const __mmask16 i = _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('I'));
  if ((n | i) == 0) return 0;
  if (p_end - q < 72) return (uint32_t)escape_bits(q, p_end, 16);
  const __m512i next = _mm512_loadu_si512(q + 4), after = _mm512_loadu_si512(q + 8);
  const __mmask16 dash = _mm512_cmpeq_epi32_mask(after, _mm512_set1_epi32('-'));
  return (uint32_t)(_mm512_mask_cmpeq_epi32_mask(n & dash, next, _mm512_set1_epi32('I')) |
                    _mm512_mask_cmpeq_epi32_mask(i & dash, next, _mm512_set1_epi32('L')));
}

// The AVX2 steps (their features are among these) but for the tests, the
// packing and the narrowing of ASCII.
struct avx512_steps : avx2_steps {
  static constexpr size_t ascii_width = 16;

  static constexpr size_t lanes = 16;

  // The halves of 32 characters are tested on their characters or'd
  // together, and their eight masks merged into two words, each of whose
  // four 16-bit fields is not 0 where its half holds a character from
  // 0x80.
  static KERNEL_INLINE void any_ascii_bmp(const unsigned char *p, block_tests *t) {
    const __m512i high = _mm512_set1_epi32((int)0xFFFFFF80);
    __m512i any = _mm512_setzero_si512();
    uint64_t fields[2];
#pragma GCC unroll 2
    for (size_t w = 0; w < 2; ++w) {
      __mmask16 m[4];
#pragma GCC unroll 4
      for (size_t h = 0; h < 4; ++h) {
        const unsigned char *q = p + 512 * w + 128 * h;
        const __m512i v = _mm512_or_si512(_mm512_loadu_si512(q), _mm512_loadu_si512(q + 64));
        m[h] = _mm512_test_epi32_mask(v, high);
        any = _mm512_or_si512(any, v);
      }
      fields[w] = _cvtmask64_u64(
          _mm512_kunpackd((__mmask64)_mm512_kunpackw((__mmask32)m[3], (__mmask32)m[2]),
                          (__mmask64)_mm512_kunpackw((__mmask32)m[1], (__mmask32)m[0])));
    }
    const uint64_t low = 0x7FFF7FFF7FFF7FFFull, top = 0x8000800080008000ull;
    const uint32_t halves = (uint32_t)_pext_u64((((fields[0] & low) + low) | fields[0]), top) |
                            (uint32_t)_pext_u64((((fields[1] & low) + low) | fields[1]), top) << 4;
    t->wide = (uint32_t)_pdep_u32(halves, 0x5555u) * 3u;
    t->ascii = halves == 0;
    t->bmp = _mm512_cmpgt_epu32_mask(any, _mm512_set1_epi32(0xFFFF)) == 0;
  }

  // Runs: a block with at least this many halves of 32 ASCII characters
  // goes half by half, each narrowed or gathered.
  static constexpr bool by_runs = true;
  static constexpr int kAsciiHalves = 3;
  static KERNEL_INLINE bool runs_pay(uint32_t wide) {
    return __builtin_popcount(~(wide | wide >> 1) & 0x5555u) >= kAsciiHalves;
  }

  // The entries of the sixteen characters of v, by gather: each lane reads
  // the 32 bits at its entry, so the last position read is 0xFFFE, whose
  // entry is that of U+FFFF (0, as every noncharacter's); characters from
  // U+10000, beyond the stop, read there too.
  static KERNEL_INLINE __m256i gather_sixteen(const uint16_t *index, __m512i v) {
    const __m512i at = _mm512_min_epu32(v, _mm512_set1_epi32(0xFFFE));
    return _mm512_cvtepi32_epi16(_mm512_i32gather_epi32(at, (const void *)index, 2));
  }

  // The block by halves of 32 characters up to the first that the tests
  // stop at (tested): a half of ASCII narrowed, any other half's entries
  // gathered, tested for 0 and squeezed as pack does. True if a character
  // stops the kernel.
  template <unsigned V>
  static KERNEL_INLINE bool convert_runs(const uint16_t *index, const block_tests &t, size_t tested,
                                         const unsigned char *&p, unsigned char *&o) {
#pragma GCC unroll 2
    for (size_t base = 0; base < tested; base += 32) {
      const size_t c = tested - base < 32 ? tested - base : 32;
      const unsigned char *const q = p + 4 * base;
      const __m512i a = _mm512_loadu_si512(q), b = _mm512_loadu_si512(q + 64);
      __builtin_prefetch(o + 512, 1, 3);
      if ((t.wide >> (base / 16) & 3u) == 0) {
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm512_cvtepi32_epi8(a)), _mm512_cvtepi32_epi8(b), 1);
        _mm256_mask_storeu_epi8(o, (__mmask32)_bzhi_u32(~0u, (unsigned)c), bytes);
        o += c;
        continue;
      }
      const __m512i e = _mm512_inserti64x4(_mm512_castsi256_si512(gather_sixteen(index, a)),
                                           gather_sixteen(index, b), 1);
      uint32_t zero = _mm512_testn_epi16_mask(e, e) & _bzhi_u32(~0u, (unsigned)c);
      if (zero != 0 && !stops_at_nul(V))
        zero &= ~((uint32_t)_mm512_testn_epi32_mask(a, a) | (uint32_t)_mm512_testn_epi32_mask(b, b)
                                                                << 16);
      const size_t m = zero != 0 ? (size_t)__builtin_ctz(zero) : c;
      const uint64_t keep = (0x5555555555555555ull | _mm512_test_epi8_mask(e, e)) &
                            _bzhi_u64(~0ull, (unsigned)(2 * m));
      const unsigned len = (unsigned)__builtin_popcountll(keep);
      _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, e));
      o += len;
      if (m != 32) {
        p += 4 * (base + m);
        return true;
      }
    }
    p += 4 * tested;
    return tested != kBlock;
  }

  template <unsigned V>
  static KERNEL_INLINE uint32_t lane_stops(const unsigned char *q, const unsigned char *p_end) {
    const __m512i v = _mm512_loadu_si512(q);
    uint32_t s = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0xFFFF));
    if (stops_at_nul(V)) s |= _mm512_testn_epi32_mask(v, v);
    if (stops_at_escapes(V)) s |= escapes_in_sixteen(v, q, p_end);
    return s;
  }
  static KERNEL_INLINE uint32_t nul_lanes(const unsigned char *q) {
    const __m512i v = _mm512_loadu_si512(q);
    return _mm512_testn_epi32_mask(v, v);
  }

  // Which of 64 entries of the staging buffer are 0, a bit for each.
  static KERNEL_INLINE uint64_t zero_group(const uint64_t *staging) {
    const __m512i a = _mm512_load_si512(staging);
    const __m512i b = _mm512_load_si512(staging + 8);
    return (uint64_t)_mm512_testn_epi16_mask(a, a) | (uint64_t)_mm512_testn_epi16_mask(b, b) << 32;
  }

  static KERNEL_INLINE void narrow_block(const unsigned char *p, unsigned char *o) {
#pragma GCC unroll 16
    for (size_t k = 0; k < kBlock; k += 16)
      _mm_storeu_si128((__m128i *)(o + k), _mm512_cvtepi32_epi8(_mm512_loadu_si512(p + 4 * k)));
  }

  // The bytes of the first n entries of the staging buffer: 32 entries at
  // a time, every first byte and each second byte that is not 0, squeezed
  // together and stored with a mask of their length.
  static KERNEL_INLINE size_t pack(const uint64_t *staging, size_t n, unsigned char *o) {
    const unsigned char *const start = o;
#pragma GCC unroll 8
    for (size_t k = 0; k < kBlock; k += 32) {
      if (k >= n) break;
      const __m512i e = _mm512_load_si512(staging + k / 4);
      uint64_t keep = 0x5555555555555555ull | _mm512_test_epi8_mask(e, e);
      if (n - k < 32) keep &= (1ull << (2 * (n - k))) - 1;
      const __m512i packed = _mm512_maskz_compress_epi8(keep, e);
      const unsigned len = (unsigned)__builtin_popcountll(keep);
      __builtin_prefetch(o + 512, 1, 3);
      _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), packed);
      o += len;
    }
    return (size_t)(o - start);
  }

  // The bytes of the first n entries of the staging buffer up to the
  // first of 0 that is no NUL's: 32 entries at a time, each tested for 0
  // as pack squeezes them (entries beyond n are never read as they
  // stand). The characters done.
  static constexpr bool packs_to_stop = true;
  template <unsigned V>
  static KERNEL_INLINE size_t pack_to_stop(const uint64_t *staging, const unsigned char *p,
                                           size_t n, unsigned char *&o) {
#pragma GCC unroll 8
    for (size_t k = 0; k < kBlock; k += 32) {
      if (k >= n) break;
      const size_t c = n - k < 32 ? n - k : 32;
      const __m512i e = _mm512_load_si512(staging + k / 4);
      uint32_t zero = _mm512_testn_epi16_mask(e, e) & _bzhi_u32(~0u, (unsigned)c);
      if (zero != 0 && !stops_at_nul(V)) {
        const __m512i a = _mm512_loadu_si512(p + 4 * k), b = _mm512_loadu_si512(p + 4 * k + 64);
        zero &= ~((uint32_t)_mm512_testn_epi32_mask(a, a) | (uint32_t)_mm512_testn_epi32_mask(b, b)
                                                                << 16);
      }
      const size_t m = zero != 0 ? (size_t)__builtin_ctz(zero) : c;
      const uint64_t keep = (0x5555555555555555ull | _mm512_test_epi8_mask(e, e)) &
                            _bzhi_u64(~0ull, (unsigned)(2 * m));
      const unsigned len = (unsigned)__builtin_popcountll(keep);
      __builtin_prefetch(o + 512, 1, 3);
      _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, e));
      o += len;
      if (m != 32) return k + m;
    }
    return n;
  }

  template <unsigned V>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    const __m512i v = _mm512_loadu_si512(p);
    if (_mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x7F)) != 0) return false;
    if (stops_at_nul(V) && _mm512_testn_epi32_mask(v, v) != 0) return false;
    if (stops_at_escapes(V) && escapes_in_sixteen(v, p, p_end) != 0) return false;
    _mm_storeu_si128((__m128i *)o, _mm512_cvtepi32_epi8(v));
    return true;
  }
  static KERNEL_INLINE bool escape_in_eight(const unsigned char *p, const unsigned char *p_end,
                                            uint64_t, uint64_t) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    const __mmask8 n = _mm256_cmpeq_epi32_mask(v, _mm256_set1_epi32('N'));
    const __mmask8 i = _mm256_cmpeq_epi32_mask(v, _mm256_set1_epi32('I'));
    return (n | i) != 0 && holds_escape(p, p_end, 8);
  }
};

}  // namespace code_points_to_double_byte
}  // namespace

#endif
