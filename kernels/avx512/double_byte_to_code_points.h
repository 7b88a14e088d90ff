/*
 * The AVX-512 steps from a double-byte encoding to code points: windows
 * of 64 bytes on a fixed grid, whatever their mix of ASCII and pairs,
 * up to four of them at once. The bytes are classified with mask
 * comparisons; which of the bytes of 0x80 and above are leads follows
 * from the parity of their position in their run, with a one-bit carry
 * from the window before for a pair that it began (so the next window's
 * position never waits for this one's results). A run of odd length ends
 * in a lead whose trail is below 0x80, the byte after the run, which is
 * then no ASCII character. The pairs' two bytes
 * are squeezed together (VBMI2) into keys of the pair table, which are
 * looked up with scalar loads, four results merged into one 64-bit
 * store; the results are then spread back among the ASCII characters
 * (VPEXPANDW), widened, and written with masked stores of exactly the
 * characters up to the first that the kernel leaves to the loop.
 *
 * Gathers run at about one element a cycle on this kind of processor
 * and take the load ports that the scalar loads use. Four windows at
 * once put the lookups of one window between the merged stores of
 * another's results and their reading back as a vector (two ran as
 * fast, one slower).
 */
#ifndef KERNELS_AVX512_DOUBLE_BYTE_TO_CODE_POINTS_H
#define KERNELS_AVX512_DOUBLE_BYTE_TO_CODE_POINTS_H

#include "kernels/generic/double_byte_to_code_points.h"

namespace {
namespace double_byte_to_code_points {

constexpr size_t kWindows = 4;

// What the classification of a window leaves for the lookups and the
// stores.
struct window_marks {
  uint64_t starts;  // the first byte of each character
  uint64_t leads;   // the first byte of each pair
  uint64_t stops;   // ASCII characters that stop the kernel
};

// The ASCII bytes of the 64 at q that the kernel stops at: NUL where it
// stops, and "NI-" and "IL-", which restoration must see (see
// may_begin_escape). v holds the 64 bytes.
template <unsigned V>
KERNEL_INLINE uint64_t window_stops(__m512i v, const unsigned char *q) {
  uint64_t stops = 0;
  if (stops_at_nul(V)) stops |= _mm512_testn_epi8_mask(v, v);
  if (stops_at_escapes(V)) {
    const __m512i v1 = _mm512_loadu_si512(q + 1), v2 = _mm512_loadu_si512(q + 2);
    stops |= ((_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('N')) &
               _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('I'))) |
              (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('I')) &
               _mm512_cmpeq_epi8_mask(v1, _mm512_set1_epi8('L')))) &
             _mm512_cmpeq_epi8_mask(v2, _mm512_set1_epi8('-'));
  }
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

  template <unsigned V>
  static KERNEL_INLINE void windows(const uint16_t *table, const unsigned char *&p,
                                    const unsigned char *p_end, unsigned char *&o,
                                    const unsigned char *o_end) {
    // The table's address waits in memory between the batches' lookups and
    // for the last characters: held in a register through the windows,
    // the windows' values went to the stack, and the kernel that stops at
    // escapes ran a fifth slower than with the address a constant.
    const uint16_t *volatile table_between_batches = table;
    uint64_t carry = 0;  // the first byte of the next window ends a pair
    for (;;) {
      const size_t left = (size_t)(p_end - p), space = (size_t)(o_end - o);
      if (left < window_input || space < window_room) break;
      if (carry == 0) {
        // A window of ASCII alone (English text is nothing else) goes
        // without the lookups' steps.
        const __m512i v = _mm512_loadu_si512(p);
        if (_mm512_movepi8_mask(v) == 0 && window_stops<V>(v, p) == 0) {
          widen_64(v, o);
          p += 64;
          o += 256;
          continue;
        }
      }
      size_t nw = (left - 3) / 64;
      if (nw > space / window_room) nw = space / window_room;
      if (nw > kWindows) nw = kWindows;
      window_marks m[kWindows];
      alignas(64) uint16_t keys[kWindows][32];
      alignas(64) uint16_t codes[kWindows][64];
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        const __m512i v = _mm512_loadu_si512(q);
        const __m512i v1 = _mm512_loadu_si512(q + 1);  // each byte's successor
        const uint64_t high = _mm512_movepi8_mask(v) & ~carry;
        const uint64_t leads = double_byte_steps::leads_of(high);
        const uint64_t ascii = ~_mm512_movepi8_mask(v) & ~carry & ~(leads << 1);
        const uint64_t stops = window_stops<V>(v, q);
        m[w] = {ascii | leads, leads, stops & ascii};
        // The key of a pair that starts at an even byte is that 16-bit
        // word of the window; at an odd byte, the word of its successors.
        const __mmask32 even = (__mmask32)_pext_u64(leads, 0x5555555555555555ull);
        const __mmask32 odd = (__mmask32)_pext_u64(leads, 0xAAAAAAAAAAAAAAAAull);
        const __m512i words = _mm512_mask_blend_epi16(odd, v, v1);
        _mm512_store_si512(keys[w], _mm512_maskz_compress_epi16(even | odd, words));
        carry = leads >> 63;
      }
      // The lookups: all 32 keys of each window, those beyond its pairs 0,
      // so that the loop has no branch on the number of pairs. Each key is
      // a load of its own: four taken from one 64-bit load by shifts held
      // registers for the shifts' counts, which the table's address needs,
      // and the window's values went to the stack (a tenth slower).
      const uint16_t *const pairs = table_between_batches;
      for (size_t w = 0; w < nw; ++w) {
        if (m[w].leads == 0) continue;  // ASCII alone: nothing to look up
#pragma GCC unroll 8
        for (size_t k = 0; k < 32; k += 4) {
          const uint16_t *const key = &keys[w][k];
          const uint64_t c = (uint64_t)pairs[key[0]] | (uint64_t)pairs[key[1]] << 16 |
                             (uint64_t)pairs[key[2]] << 32 | (uint64_t)pairs[key[3]] << 48;
          store64((unsigned char *)&codes[w][k], c);
        }
      }
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        const uint64_t starts = m[w].starts, leads = m[w].leads;
        if (leads == 0 && starts == ~0ull && m[w].stops == 0) {
          // 64 ASCII characters.
          const __m512i v = _mm512_loadu_si512(q);
          widen_64(v, o);
          o += 256;
          continue;
        }
        const __m512i c_lo = _mm512_load_si512(codes[w]);
        const uint32_t unassigned =
            _mm512_testn_epi16_mask(c_lo, c_lo) &
            (uint32_t)_bzhi_u64(~0ull, (unsigned)__builtin_popcountll(leads));
        // The first character the loop must see, 64 if none.
        const uint64_t bad = m[w].stops | _pdep_u64(unassigned & -unassigned, leads);
        const unsigned end = bad == 0 ? 64u : (unsigned)_tzcnt_u64(bad);
        const uint64_t chars = end == 64 ? starts : starts & ((1ull << end) - 1);
        const unsigned n = (unsigned)__builtin_popcountll(chars);
        const __m512i first = _mm512_maskz_compress_epi8(starts, _mm512_loadu_si512(q));
        const uint64_t is_pair = _pext_u64(leads, starts);
        const __m512i u_lo = _mm512_mask_expand_epi16(
            _mm512_cvtepu8_epi16(_mm512_castsi512_si256(first)), (__mmask32)is_pair, c_lo);
        const uint64_t stored = _bzhi_u64(~0ull, n);
        __builtin_prefetch(o + 1024, 1, 3);
        _mm512_mask_storeu_epi32(o, (__mmask16)stored,
                                 _mm512_cvtepu16_epi32(_mm512_castsi512_si256(u_lo)));
        _mm512_mask_storeu_epi32(o + 64, (__mmask16)(stored >> 16),
                                 _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u_lo, 1)));
        if (n > 32) {
          const __m512i c_hi = _mm512_loadu_si512(&codes[w][__builtin_popcount((uint32_t)is_pair)]);
          const __m512i u_hi =
              _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(first, 1)),
                                       (__mmask32)(is_pair >> 32), c_hi);
          _mm512_mask_storeu_epi32(o + 128, (__mmask16)(stored >> 32),
                                   _mm512_cvtepu16_epi32(_mm512_castsi512_si256(u_hi)));
          _mm512_mask_storeu_epi32(o + 192, (__mmask16)(stored >> 48),
                                   _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u_hi, 1)));
        }
        o += 4 * (size_t)n;
        if (end != 64) {
          p = q + end;
          return;
        }
      }
      p += 64 * nw;
      carry = m[nw - 1].leads >> 63;
    }
    p += carry;
    // Near the end of the input or the room, one character at a time.
    const uint16_t *const tail_pairs = table_between_batches;
    while (p != p_end && convert_one<V>(tail_pairs, p, p_end, o, o_end)) {
    }
  }
};

}  // namespace double_byte_to_code_points
}  // namespace

#endif
