/*
 * The AVX-512 steps from a double-byte encoding to code points: batches
 * of up to eight windows of 64 bytes on a fixed grid, whatever their mix
 * of ASCII and pairs, in three passes with no branch on what a window
 * holds. Which of the bytes of 0x80 and above are leads follows from the
 * parity of their position in their run, with a one-bit carry from the
 * window before for a pair that it began (so the next window's position
 * never waits for this one's results). A run of odd length ends in a lead
 * whose trail is below 0x80, the byte after the run, which is then no
 * ASCII character.
 *
 * The first pass squeezes (VBMI2) each window's pairs into keys of the
 * pair table, one after another across the batch, and the first byte of
 * each character into a list of its own, where a byte from 0x80 is a
 * lead. The second looks the keys up with scalar loads, four results
 * merged into one 64-bit store. The third spreads the results back among
 * the ASCII characters (VPEXPANDW), 32 characters at a time, widens them
 * and stores them, masked only where the batch ends, after a test for a
 * pair that the table does not map (0) or NUL where the kernel stops at
 * it: the characters before it are written, and the kernel ends there.
 *
 * Gathers run at about one element a cycle on this kind of processor and
 * take the load ports that the scalar loads use. The keys of a batch go
 * together, so that text that is mostly ASCII looks up no more than its
 * pairs. Measured on this kind of processor (Zen 5): four windows at once
 * with 32 lookups each and a branch on windows of ASCII alone ran Chinese
 * verse two fifths slower and mixed text three fifths; batches of four
 * windows a tenth slower than of eight, of sixteen no faster; four keys
 * taken from one 64-bit load by shifts a tenth slower.
 */
#ifndef KERNELS_AVX512_DOUBLE_BYTE_TO_CODE_POINTS_H
#define KERNELS_AVX512_DOUBLE_BYTE_TO_CODE_POINTS_H

#include "kernels/generic/double_byte_to_code_points.h"

namespace {
namespace double_byte_to_code_points {

// The starts of "NI-" and "IL-" among the 64 bytes at q, which
// restoration must see (see may_begin_escape). v holds the 64 bytes.
KERNEL_INLINE uint64_t window_escapes(__m512i v, const unsigned char *q) {
  const __m512i v1 = _mm512_loadu_si512(q + 1), v2 = _mm512_loadu_si512(q + 2);
  return ((_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('N')) &
           _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('I'))) |
          (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('I')) &
           _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('L')))) &
         _mm512_cmpeq_epi8_mask(v2, _mm512_set1_epi8('-'));
}

// The ASCII bytes of the 64 at q that a kernel of the variant stops at:
// NUL where it stops, and the starts of escapes. v holds the 64 bytes.
template <unsigned V>
KERNEL_INLINE uint64_t window_stops(__m512i v, const unsigned char *q) {
  uint64_t stops = 0;
  if (stops_at_nul(V)) stops |= _mm512_testn_epi8_mask(v, v);
  if (stops_at_escapes(V)) stops |= window_escapes(v, q);
  return stops;
}

// 64 ASCII characters, the bytes of v, widened and stored.
KERNEL_INLINE void widen_64(__m512i v, unsigned char *o) {
  __builtin_prefetch(o + 1024, 1, 3);
  _mm512_storeu_si512(o, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(v)));
  _mm512_storeu_si512(o + 64, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 1)));
  _mm512_storeu_si512(o + 128, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 2)));
  _mm512_storeu_si512(o + 192, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(v, 3)));
}

// Windows alone: the loop takes no other step where it has them.
struct avx512_steps : scalar_steps {
  // A window is 64 bytes plus the two after it, for a pair that it begins
  // in its last byte and for the test of 'N' and 'I' against the two bytes
  // that follow; its characters take up to 256 bytes of room. The windows
  // go on to the end of what the kernel converts.
  static constexpr size_t window_bytes = 64, window_input = 67, window_room = 256;
  // The windows of a batch.
  static constexpr size_t batch_windows = 8;

  // Windows of ASCII alone, widened up to the first that is not.
  template <unsigned V>
  static KERNEL_INLINE void ascii_windows(const unsigned char *&p, const unsigned char *p_end,
                                          unsigned char *&o, const unsigned char *o_end) {
    while ((size_t)(p_end - p) >= window_input && (size_t)(o_end - o) >= window_room) {
      const __m512i v = _mm512_loadu_si512(p);
      if ((_mm512_movepi8_mask(v) | window_stops<V>(v, p)) != 0) break;
      widen_64(v, o);
      p += 64;
      o += 256;
    }
  }

  template <unsigned V>
  static KERNEL_INLINE void windows(const uint16_t *table, const unsigned char *&p,
                                    const unsigned char *p_end, unsigned char *&o,
                                    const unsigned char *o_end) {
    // Each list has room for a vector beyond its batch's entries, which
    // holds zeros: the last step of a pass reads up to there.
    alignas(64) unsigned char firsts[64 * batch_windows + 32];
    alignas(64) uint16_t keys[32 * batch_windows + 32];
    alignas(64) uint16_t codes[32 * batch_windows + 32];
    uint64_t carry = 0;  // the first byte of the next window ends a pair
    ascii_windows<V>(p, p_end, o, o_end);
    for (;;) {
      const size_t left = (size_t)(p_end - p), space = (size_t)(o_end - o);
      if (left < window_input || space < window_room) break;
      size_t nw = (left - 3) / 64;
      if (nw > space / window_room) nw = space / window_room;
      if (nw > batch_windows) nw = batch_windows;
      const uint64_t carry_in = carry;
      size_t chars = 0, pairs = 0;
      uint64_t escapes = 0;
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        const __m512i v = _mm512_loadu_si512(q);
        const __m512i v1 = _mm512_loadu_si512(q + 1);  // each byte's successor
        const uint64_t high = _mm512_movepi8_mask(v);
        const uint64_t leads = double_byte_steps::leads_of(high & ~carry);
        const uint64_t ascii = ~high & ~carry & ~(leads << 1);
        const uint64_t starts = ascii | leads;
        if (stops_at_escapes(V)) escapes |= window_escapes(v, q) & ascii;
        _mm512_storeu_si512(firsts + chars, _mm512_maskz_compress_epi8(starts, v));
        // The key of a pair that starts at an even byte is that 16-bit
        // word of the window; at an odd byte, the word of its successors.
        const __mmask32 even = (__mmask32)_pext_u64(leads, 0x5555555555555555ull);
        const __mmask32 odd = (__mmask32)_pext_u64(leads, 0xAAAAAAAAAAAAAAAAull);
        const __m512i words = _mm512_mask_blend_epi16(odd, v, v1);
        _mm512_storeu_si512(keys + pairs, _mm512_maskz_compress_epi16(even | odd, words));
        chars += (size_t)__builtin_popcountll(starts);
        pairs += (size_t)__builtin_popcountll(leads);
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
      _mm256_storeu_si256((__m256i *)(firsts + chars), _mm256_setzero_si256());
      _mm512_storeu_si512(keys + pairs, _mm512_setzero_si512());
      _mm512_storeu_si512(codes + pairs, _mm512_setzero_si512());
#pragma GCC unroll 4
      for (size_t k = 0; k < pairs; k += 4) {
        const uint64_t c = (uint64_t)table[keys[k]] | (uint64_t)table[keys[k + 1]] << 16 |
                           (uint64_t)table[keys[k + 2]] << 32 | (uint64_t)table[keys[k + 3]] << 48;
        store64((unsigned char *)(codes + k), c);
      }
      const uint16_t *c = codes;
      for (size_t j = 0; j < chars; j += 32) {
        const __m256i f = _mm256_loadu_si256((const __m256i *)(firsts + j));
        const size_t rest = chars - j;
        const uint32_t lim = rest >= 32 ? ~0u : (1u << rest) - 1;
        const __mmask32 pm = _mm256_movepi8_mask(f);
        const __m512i u =
            _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(f), pm, _mm512_loadu_si512(c));
        const uint32_t bad = stops_at_nul(V) ? _mm512_testn_epi16_mask(u, u) & lim
                                             : _mm512_mask_testn_epi16_mask(pm, u, u);
        unsigned char *const out = o + 4 * j;
        if (bad != 0) {
          // The characters before the first that the loop must see.
          const unsigned e = (unsigned)_tzcnt_u32(bad);
          const uint32_t before = _bzhi_u32(~0u, e);
          _mm512_mask_storeu_epi32(out, (__mmask16)before,
                                   _mm512_cvtepu16_epi32(_mm512_castsi512_si256(u)));
          _mm512_mask_storeu_epi32(out + 64, (__mmask16)(before >> 16),
                                   _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u, 1)));
          p += carry_in + j + e + (size_t)(c - codes) + (size_t)__builtin_popcount(pm & before);
          o = out + 4 * e;
          return;
        }
        c += __builtin_popcount(pm);
        __builtin_prefetch(out + 1024, 1, 3);
        _mm512_mask_storeu_epi32(out, (__mmask16)lim,
                                 _mm512_cvtepu16_epi32(_mm512_castsi512_si256(u)));
        _mm512_mask_storeu_epi32(out + 64, (__mmask16)(lim >> 16),
                                 _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u, 1)));
      }
      p += 64 * nw;
      o += 4 * chars;
      // After a batch of ASCII alone (English text is nothing else),
      // whole windows of it go without the passes: a test of every
      // window cost mixed text a tenth.
      if (pairs == 0) ascii_windows<V>(p, p_end, o, o_end);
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
