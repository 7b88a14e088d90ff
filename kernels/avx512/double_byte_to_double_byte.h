/*
 * The AVX-512 steps from a double-byte encoding to another: windows of 64
 * bytes on a fixed grid, whatever their mix of ASCII and pairs, up to
 * four of them at once, classified and looked up as the kernel to code
 * points does (kernels/avx512/double_byte_to_code_points.h: leads by the
 * parity of their place in a run of bytes from 0x80, a one-bit carry for
 * a pair that the window before began, keys squeezed together and
 * looked up with scalar loads). As a run's output lies where its input
 * does, the target's two bytes of each pair are spread back over the
 * pairs' places among the ASCII bytes as they are (VPEXPANDB), and the
 * window is written with one masked store of exactly the bytes of the
 * characters up to the first that the kernel leaves to the loop; the
 * second byte of a pair begun in a window's last byte goes after it.
 */
#ifndef KERNELS_AVX512_DOUBLE_BYTE_TO_DOUBLE_BYTE_H
#define KERNELS_AVX512_DOUBLE_BYTE_TO_DOUBLE_BYTE_H

#include "kernels/avx2/double_byte_to_double_byte.h"
#include "kernels/avx512/double_byte_to_code_points.h"

namespace {
namespace double_byte_to_double_byte {

constexpr size_t kWindows = 4;

struct avx512_steps : avx2_steps {
  // A window is 64 bytes plus the five after it: for a pair that it
  // begins in its last byte, for the test of 'N' and 'I' against the two
  // bytes that follow, and so that no character it may stop at is near
  // enough the end for a four-byte code to be cut there (see
  // may_begin_escape). Its characters take its 64 bytes of room and one
  // more. The windows go on to the end of what the kernel converts.
  static constexpr size_t window_input = 69, window_room = 65;

  template <unsigned V>
  static KERNEL_INLINE void windows(const uint16_t *table, const unsigned char *&p,
                                    const unsigned char *p_end, unsigned char *&o,
                                    const unsigned char *o_end) {
    // As in the kernel to code points: the table's address in memory
    // between the batches.
    const uint16_t *volatile table_between_batches = table;
    uint64_t carry = 0;  // the first byte of the next window ends a pair
    for (;;) {
      const size_t left = (size_t)(p_end - p), space = (size_t)(o_end - o);
      if (left < window_input || space < window_room) break;
      if (carry == 0) {
        // A window of ASCII alone (English text is nothing else) is copied.
        const __m512i v = _mm512_loadu_si512(p);
        if (_mm512_movepi8_mask(v) == 0 && double_byte_to_code_points::window_stops<V>(v, p) == 0) {
          _mm512_storeu_si512(o, v);
          p += 64;
          o += 64;
          continue;
        }
      }
      size_t nw = (left - 5) / 64;
      if (nw > (space - 1) / 64) nw = (space - 1) / 64;
      if (nw > kWindows) nw = kWindows;
      struct {
        uint64_t leads, ascii, stops, carried;
      } m[kWindows];
      alignas(64) uint16_t keys[kWindows][32];
      alignas(64) uint16_t forms[kWindows][32];
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        const __m512i v = _mm512_loadu_si512(q);
        const __m512i v1 = _mm512_loadu_si512(q + 1);  // each byte's successor
        const uint64_t high = _mm512_movepi8_mask(v) & ~carry;
        const uint64_t leads = double_byte_steps::leads_of(high);
        const uint64_t ascii = ~_mm512_movepi8_mask(v) & ~carry & ~(leads << 1);
        m[w] = {leads, ascii, double_byte_to_code_points::window_stops<V>(v, q) & ascii, carry};
        const __mmask32 even = (__mmask32)_pext_u64(leads, 0x5555555555555555ull);
        const __mmask32 odd = (__mmask32)_pext_u64(leads, 0xAAAAAAAAAAAAAAAAull);
        const __m512i words = _mm512_mask_blend_epi16(odd, v, v1);
        _mm512_store_si512(keys[w], _mm512_maskz_compress_epi16(even | odd, words));
        carry = leads >> 63;
      }
      const uint16_t *const lookup = table_between_batches;
      for (size_t w = 0; w < nw; ++w) {
        if (m[w].leads == 0) continue;  // ASCII alone: nothing to look up
#pragma GCC unroll 8
        for (size_t k = 0; k < 32; k += 4) {
          const uint16_t *const key = &keys[w][k];
          const uint64_t c = (uint64_t)lookup[key[0]] | (uint64_t)lookup[key[1]] << 16 |
                             (uint64_t)lookup[key[2]] << 32 | (uint64_t)lookup[key[3]] << 48;
          store64((unsigned char *)&forms[w][k], c);
        }
      }
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        unsigned char *const ow = o + 64 * w;
        const uint64_t leads = m[w].leads;
        const __m512i f = _mm512_load_si512(forms[w]);
        const unsigned pairs = (unsigned)__builtin_popcountll(leads);
        const uint32_t unassigned =
            _mm512_testn_epi16_mask(f, f) & (uint32_t)_bzhi_u64(~0ull, pairs);
        // The first character the loop must see, 64 if none.
        const uint64_t bad = m[w].stops | _pdep_u64(unassigned & -unassigned, leads);
        const unsigned end = bad == 0 ? 64u : (unsigned)_tzcnt_u64(bad);
        // The pairs' bytes in their places, the ASCII as it is; the byte a
        // pair begun in the window before ended is that window's.
        const __m512i out = _mm512_mask_expand_epi8(_mm512_loadu_si512(q), leads | leads << 1, f);
        const uint64_t stored = _bzhi_u64(~0ull, end) & ~m[w].carried;
        _mm512_mask_storeu_epi8(ow, stored, out);
        if (end != 64) {
          p = q + end;
          o = ow + end;
          return;
        }
        // The second byte of a pair that begins in the last byte.
        if (leads >> 63) ow[64] = (unsigned char)(forms[w][pairs - 1] >> 8);
      }
      // The next batch begins after a pair the last window began.
      p += 64 * nw + carry;
      o += 64 * nw + carry;
      carry = 0;
    }
    // Near the end of the input or the room, one character at a time.
    const uint16_t *const tail = table_between_batches;
    while (p != p_end && convert_one<V>(tail, p, p_end, o, o_end)) {
    }
  }
};

}  // namespace double_byte_to_double_byte
}  // namespace

#endif
