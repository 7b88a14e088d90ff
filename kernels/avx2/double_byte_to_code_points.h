/*
 * The AVX2 steps from a double-byte encoding to code points: batches of
 * up to eight windows of 64 bytes on a fixed grid, whatever their mix, in
 * three passes with no branch on what a window holds, as the AVX-512
 * kernel has them (leads by their place in their run of bytes from 0x80,
 * double_byte_steps.h, with a one-bit carry between windows). Without
 * instructions that compress and expand, the first pass squeezes the key
 * of every character, ASCII too, one after another across the batch: the
 * byte of an ASCII character, the two bytes of a pair as they lie, eight
 * 16-bit lanes at a time with PSHUFB and a table of controls by their
 * flags. The second looks every key up with scalar loads, four results
 * merged into one 64-bit store (an ASCII key, below 0x80, is no pair);
 * the third takes ASCII keys for themselves, tests for a pair the table
 * does not map (0) or NUL where the kernel stops at it, and widens and
 * stores sixteen characters at a time, the batch's last sixteen over the
 * ones before, so that nothing is written beyond them.
 *
 * Measured on this kind of processor (Zen 5, the AVX2 kernel forced):
 * runs of ASCII and runs of pairs apart, the pairs gathered eight at a
 * time, ran Chinese verse a tenth slower and mixed text two and a half
 * times as slow, from a branch at every change between them; the keys
 * gathered eight at a time in the last pass, verse half as slow again;
 * each lookup stored alone a twentieth slower, two merged no faster.
 */
#ifndef KERNELS_AVX2_DOUBLE_BYTE_TO_CODE_POINTS_H
#define KERNELS_AVX2_DOUBLE_BYTE_TO_CODE_POINTS_H

#include "kernels/generic/double_byte_to_code_points.h"

namespace {
namespace double_byte_to_code_points {

// The code points of the eight keys at p, from one gather of the pair
// table (32 bits read at each key: the entry and the next, which the
// table has after its last).
KERNEL_INLINE __m256i gather_eight(const uint16_t *table, const unsigned char *p) {
  const __m256i keys = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p));
  return _mm256_and_si256(_mm256_i32gather_epi32((const int *)table, keys, 2),
                          _mm256_set1_epi32(0xFFFF));
}

// For each byte of eight flags, the PSHUFB control that moves the 16-bit
// lanes flagged to the front of eight, in order, and zeros the rest.
struct lane_squeeze_table {
  alignas(16) unsigned char control[256][16];
};
constexpr lane_squeeze_table make_lane_squeeze_table() {
  lane_squeeze_table t{};
  for (unsigned flags = 0; flags < 256; ++flags) {
    unsigned k = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if ((flags >> lane & 1) != 0) {
        t.control[flags][2 * k] = (unsigned char)(2 * lane);
        t.control[flags][2 * k + 1] = (unsigned char)(2 * lane + 1);
        ++k;
      }
    for (; k < 8; ++k) t.control[flags][2 * k] = t.control[flags][2 * k + 1] = 0x80;
  }
  return t;
}
constexpr lane_squeeze_table kLaneSqueeze = make_lane_squeeze_table();

// Which of the 64 bytes at q are from 0x80 (a bit for each).
KERNEL_INLINE uint64_t high_bytes(__m256i lo, __m256i hi) {
  return (uint64_t)(uint32_t)_mm256_movemask_epi8(lo) | (uint64_t)(uint32_t)_mm256_movemask_epi8(hi)
                                                            << 32;
}

// The starts of "NI-" and "IL-" among the 32 bytes at q (v), which
// restoration must see (see may_begin_escape).
KERNEL_INLINE uint32_t escapes_32(__m256i v, const unsigned char *q) {
  const __m256i v1 = _mm256_loadu_si256((const __m256i *)(q + 1));
  const __m256i v2 = _mm256_loadu_si256((const __m256i *)(q + 2));
  const __m256i ni = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('N')),
                                      _mm256_cmpeq_epi8(v1, _mm256_set1_epi8('I')));
  const __m256i il = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('I')),
                                      _mm256_cmpeq_epi8(v1, _mm256_set1_epi8('L')));
  return (uint32_t)_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_or_si256(ni, il), _mm256_cmpeq_epi8(v2, _mm256_set1_epi8('-'))));
}

// The bytes of the 64 at q that the variant stops at where they are
// ASCII: NUL where it stops there, and the starts of escapes.
template <unsigned V>
KERNEL_INLINE uint64_t stops_64(__m256i lo, __m256i hi, const unsigned char *q) {
  uint64_t stops = 0;
  if (stops_at_nul(V)) {
    const __m256i zero = _mm256_setzero_si256();
    stops |= high_bytes(_mm256_cmpeq_epi8(lo, zero), _mm256_cmpeq_epi8(hi, zero));
  }
  if (stops_at_escapes(V))
    stops |= (uint64_t)escapes_32(lo, q) | (uint64_t)escapes_32(hi, q + 32) << 32;
  return stops;
}

// The keys of the characters that start at the eight positions of each
// 128-bit lane of words (flags0 for the low lane, flags1 for the high
// one), moved to the front of their lane.
KERNEL_INLINE __m256i squeeze_two_groups(__m256i words, unsigned flags0, unsigned flags1) {
  const __m256i control = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128((const __m128i *)kLaneSqueeze.control[flags0])),
      _mm_load_si128((const __m128i *)kLaneSqueeze.control[flags1]), 1);
  return _mm256_shuffle_epi8(words, control);
}

// The keys of the characters of the 32 bytes at q that start where starts
// has a bit, stored one after another from k: an ASCII character's byte,
// a pair's two bytes as they lie (its trail the byte after the lead).
// Each group's store takes eight lanes, over what the next one stores, so
// they go in their order.
KERNEL_INLINE void squeeze_keys_32(__m256i v, const unsigned char *q, uint32_t starts,
                                   uint16_t *k) {
  const __m256i v1 = _mm256_loadu_si256((const __m256i *)(q + 1));
  // The byte after each one from 0x80, 0 after ASCII.
  const __m256i trails = _mm256_and_si256(v1, _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
  // Positions 0-7 and 16-23, and 8-15 and 24-31, as 16-bit lanes.
  const __m256i lo = _mm256_unpacklo_epi8(v, trails), hi = _mm256_unpackhi_epi8(v, trails);
  const __m256i a = squeeze_two_groups(lo, starts & 0xFF, starts >> 16 & 0xFF);
  const __m256i b = squeeze_two_groups(hi, starts >> 8 & 0xFF, starts >> 24);
  _mm_storeu_si128((__m128i *)k, _mm256_castsi256_si128(a));
  _mm_storeu_si128((__m128i *)(k + __builtin_popcount(starts & 0xFF)), _mm256_castsi256_si128(b));
  _mm_storeu_si128((__m128i *)(k + __builtin_popcount(starts & 0xFFFF)),
                   _mm256_extracti128_si256(a, 1));
  _mm_storeu_si128((__m128i *)(k + __builtin_popcount(starts & 0xFFFFFF)),
                   _mm256_extracti128_si256(b, 1));
}

// 32 ASCII characters, the bytes of v, widened and stored.
KERNEL_INLINE void widen_32(__m256i v, unsigned char *o) {
  const __m128i a = _mm256_castsi256_si128(v), b = _mm256_extracti128_si256(v, 1);
  _mm256_storeu_si256((__m256i *)o, _mm256_cvtepu8_epi32(a));
  _mm256_storeu_si256((__m256i *)(o + 32), _mm256_cvtepu8_epi32(_mm_srli_si128(a, 8)));
  _mm256_storeu_si256((__m256i *)(o + 64), _mm256_cvtepu8_epi32(b));
  _mm256_storeu_si256((__m256i *)(o + 96), _mm256_cvtepu8_epi32(_mm_srli_si128(b, 8)));
}

// The code points of the sixteen characters whose keys are at k and whose
// lookups are at c: an ASCII key is its own; and which of them the loop
// must see (two bits each): a pair the table does not map, and NUL where
// the variant stops at it.
template <unsigned V>
KERNEL_INLINE __m256i codes_16(const uint16_t *k, const uint16_t *c, uint32_t *bad) {
  const __m256i key = _mm256_loadu_si256((const __m256i *)k);
  const __m256i looked_up = _mm256_loadu_si256((const __m256i *)c);
  const __m256i ascii = _mm256_cmpeq_epi16(_mm256_min_epu16(key, _mm256_set1_epi16(0x7F)), key);
  const __m256i u = _mm256_blendv_epi8(looked_up, key, ascii);
  const uint32_t zero =
      (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi16(u, _mm256_setzero_si256()));
  *bad = stops_at_nul(V) ? zero : zero & ~(uint32_t)_mm256_movemask_epi8(ascii);
  return u;
}

// Sixteen code points of u widened and stored.
KERNEL_INLINE void store_16(__m256i u, unsigned char *o) {
  _mm256_storeu_si256((__m256i *)o, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(u)));
  _mm256_storeu_si256((__m256i *)(o + 32), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(u, 1)));
}

struct avx2_steps : scalar_steps {
  // A window is 64 bytes plus the two after it, for a pair that it begins
  // in its last byte and for the test of 'N' and 'I' against the two bytes
  // that follow; its characters take up to 256 bytes of room.
  static constexpr size_t window_bytes = 64, window_input = 67, window_room = 256;
  // The windows of a batch.
  static constexpr size_t batch_windows = 8;

  // (The test of a run of ASCII of the kernel between double bytes.)
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    // Signed: bytes from 0x80 are below 0, and NUL below 1.
    __m256i bad = _mm256_cmpgt_epi8(_mm256_set1_epi8(stops_at_nul(V) ? 1 : 0), v);
    if (stops_at_escapes(V))
      bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('N')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('I'))));
    return (uint32_t)_mm256_movemask_epi8(bad);
  }

  // Windows of ASCII alone, widened up to the first that is not.
  template <unsigned V>
  static KERNEL_INLINE void ascii_windows(const unsigned char *&p, const unsigned char *p_end,
                                          unsigned char *&o, const unsigned char *o_end) {
    while ((size_t)(p_end - p) >= window_input && (size_t)(o_end - o) >= window_room) {
      const __m256i lo = _mm256_loadu_si256((const __m256i *)p);
      const __m256i hi = _mm256_loadu_si256((const __m256i *)(p + 32));
      if ((high_bytes(lo, hi) | stops_64<V>(lo, hi, p)) != 0) break;
      __builtin_prefetch(o + 1024, 1, 3);
      widen_32(lo, o);
      widen_32(hi, o + 128);
      p += 64;
      o += 256;
    }
  }

  template <unsigned V>
  static KERNEL_INLINE void windows(const uint16_t *table, const unsigned char *&p,
                                    const unsigned char *p_end, unsigned char *&o,
                                    const unsigned char *o_end) {
    // The keys of a batch's characters and their lookups, with room for
    // the last squeeze's eight lanes and the last lookups' four.
    alignas(32) uint16_t keys[64 * batch_windows + 8];
    alignas(32) uint16_t codes[64 * batch_windows + 8];
    uint64_t carry = 0;  // the first byte of the next window ends a pair
    ascii_windows<V>(p, p_end, o, o_end);
    for (;;) {
      const size_t left = (size_t)(p_end - p), space = (size_t)(o_end - o);
      if (left < window_input || space < window_room) break;
      size_t nw = (left - 3) / 64;
      if (nw > space / window_room) nw = space / window_room;
      if (nw > batch_windows) nw = batch_windows;
      const uint64_t carry_in = carry;
      size_t chars = 0;
      uint64_t any_leads = 0, escapes = 0;
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        const __m256i lo = _mm256_loadu_si256((const __m256i *)q);
        const __m256i hi = _mm256_loadu_si256((const __m256i *)(q + 32));
        const uint64_t high = high_bytes(lo, hi);
        const uint64_t leads = double_byte_steps::leads_of(high & ~carry);
        const uint64_t ascii = ~high & ~carry & ~(leads << 1);
        const uint64_t starts = ascii | leads;
        if (stops_at_escapes(V)) escapes |= stops_64<KERNEL_STOPS_AT_ESCAPES>(lo, hi, q) & ascii;
        squeeze_keys_32(lo, q, (uint32_t)starts, keys + chars);
        squeeze_keys_32(hi, q + 32, (uint32_t)(starts >> 32),
                        keys + chars + (size_t)__builtin_popcount((uint32_t)starts));
        chars += (size_t)__builtin_popcountll(starts);
        any_leads |= leads;
        carry = leads >> 63;
      }
      if (stops_at_escapes(V) && escapes != 0) {
        // Where an escape may begin, one character at a time up to it
        // (the test of the window is exact: the kernel ends there).
        p += carry_in;
        while (convert_one<V>(table, p, p_end, o, o_end)) {
        }
        return;
      }
      _mm_storeu_si128((__m128i *)(keys + chars), _mm_setzero_si128());
#pragma GCC unroll 4
      for (size_t k = 0; k < chars; k += 4) {
        const uint64_t c = (uint64_t)table[keys[k]] | (uint64_t)table[keys[k + 1]] << 16 |
                           (uint64_t)table[keys[k + 2]] << 32 | (uint64_t)table[keys[k + 3]] << 48;
        store64((unsigned char *)(codes + k), c);
      }
      // Sixteen characters at a time, the last sixteen of the batch over
      // those before them where their number is no multiple of sixteen (a
      // window has at least 31).
      for (size_t j = 0;; j += 16) {
        if (j + 16 > chars) {
          if (j == chars) break;
          j = chars - 16;
        }
        uint32_t bad;
        const __m256i u = codes_16<V>(keys + j, codes + j, &bad);
        unsigned char *const out = o + 4 * j;
        if (bad != 0) {
          // The characters before the first that the loop must see.
          const unsigned e = (unsigned)__builtin_ctz(bad) / 2;
          alignas(32) uint16_t found[16];
          _mm256_store_si256((__m256i *)found, u);
          for (unsigned k = 0; k < e; ++k) store32(out + 4 * k, found[k]);
          p += carry_in;
          for (size_t k = 0; k < j + e; ++k) p += keys[k] < 0x80 ? 1 : 2;
          o = out + 4 * e;
          return;
        }
        __builtin_prefetch(out + 1024, 1, 3);
        store_16(u, out);
      }
      p += 64 * nw;
      o += 4 * chars;
      // After a batch of ASCII alone (English text is nothing else),
      // whole windows of it go without the passes.
      if (any_leads == 0) ascii_windows<V>(p, p_end, o, o_end);
    }
    p += carry;
    // Near the end of the input or the room, one character at a time.
    while (p != p_end && convert_one<V>(table, p, p_end, o, o_end)) {
    }
  }
};

}  // namespace double_byte_to_code_points
}  // namespace

#endif
