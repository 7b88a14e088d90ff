/*
 * The AVX-512 steps from a double-byte encoding to UTF-8: up to 32
 * characters at a time, whatever their mix of ASCII and pairs. The bytes
 * of a 64-byte window are classified with mask comparisons; which of the
 * bytes of 0x80 and above are leads follows from the parity of their
 * position in their run (double_byte_steps.h), and a run of odd length
 * ends in a lead whose trail is the byte below 0x80 after it, where a
 * table's trails go below 0x80. The characters' bytes are
 * squeezed together (VBMI2), the code points of the pairs loaded from the
 * table one by one, and the UTF-8 forms made in registers, squeezed
 * together and written with one masked store for each sixteen characters;
 * the ASCII a window starts with goes in one masked store of its own.
 *
 * Measured on Zen 5 (interleaved, best of 400) against the AVX2 kernel's
 * block step (ASCII, or up to eight pairs of three-byte forms): a tenth
 * faster on Chinese verse, which Chinese text needs most, and two fifths
 * slower on the mixed text of manual pages, where each short run of
 * Chinese takes a window whose position waits for the last one's
 * classification (mixed text stays some six times as fast as iconv(3)).
 * A gather of the code points (the rows a Chinese text touches stay in the
 * first-level cache) ran a fifth slower than loads one by one; runs of up
 * to sixteen pairs alone in place of the window, windows taken only for
 * longer runs of pairs, and windows that stop before the ASCII ran slower.
 */
#ifndef KERNELS_AVX512_DOUBLE_BYTE_TO_UTF8_H
#define KERNELS_AVX512_DOUBLE_BYTE_TO_UTF8_H

#include "kernels/avx512/byte_blocks.h"
#include "kernels/generic/double_byte_to_utf8.h"

namespace {
namespace double_byte_to_utf8 {

// The code points of sixteen pairs (in the 16-bit lanes of w).
KERNEL_INLINE __m256i codes(const uint16_t *pairs, __m256i w) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(byte_blocks::eight_entries(pairs, _mm256_castsi256_si128(w))),
      byte_blocks::eight_entries(pairs, _mm256_extracti128_si256(w, 1)), 1);
}

// Writes the UTF-8 forms of the first n of sixteen characters (code points
// in u, those of pairs in `wide`) exactly, squeezed together (VBMI2) in one
// masked store; the bytes written.
KERNEL_INLINE unsigned store_forms(__m256i u16, __mmask16 wide, unsigned n, unsigned char *o) {
  const __m512i u = _mm512_cvtepu16_epi32(u16);
  const __mmask16 three = wide & _mm512_cmpge_epu32_mask(u, _mm512_set1_epi32(0x800));
  const __m512i low6 = _mm512_and_si512(u, _mm512_set1_epi32(0x3F));
  const __m512i three_forms = _mm512_or_si512(
      _mm512_set1_epi32(0x8080E0),
      _mm512_or_si512(
          _mm512_or_si512(_mm512_srli_epi32(u, 12),
                          _mm512_slli_epi32(_mm512_and_si512(u, _mm512_set1_epi32(0xFC0)), 2)),
          _mm512_slli_epi32(low6, 16)));
  const __m512i two_forms =
      _mm512_or_si512(_mm512_set1_epi32(0x80C0),
                      _mm512_or_si512(_mm512_srli_epi32(u, 6), _mm512_slli_epi32(low6, 8)));
  const __m512i forms =
      _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(u, wide, two_forms), three, three_forms);
  // One byte of each lane, the second of a pair's, the third of a form of
  // three bytes.
  const uint64_t keep = _bzhi_u64(0x1111111111111111ull | _pdep_u64(wide, 0x2222222222222222ull) |
                                      _pdep_u64(three, 0x4444444444444444ull),
                                  4ull * n);
  const unsigned len = (unsigned)__builtin_popcountll(keep);
  _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, len), _mm512_maskz_compress_epi8(keep, forms));
  return len;
}

struct avx512_steps : byte_blocks::avx512_start<avx512_steps> {
  // A window is 64 bytes, and the one after it for the trail of a lead in
  // its last byte; up to 32 characters of three bytes come out of it. The
  // ASCII a window starts with goes in one masked store: a window of the
  // mixed text of manual pages, taking its ASCII too, ran a fifth slower.
  static constexpr size_t block_bytes = 65, block_room = 96;

  static KERNEL_INLINE bool rest_of_block(const uint16_t *pairs, __m512i v, uint64_t high,
                                          uint64_t nul, const unsigned char *&p,
                                          unsigned char *&o) {
    const __m512i v1 = _mm512_loadu_si512(p + 1);  // each byte's successor
    // Leads: in each run of bytes from 0x80, those at an even offset from
    // its start; each takes the byte after it, from 0x80 or not. A lead the
    // table has no pair of with that byte (a lead alone before ASCII) stops
    // the step as any unassigned pair does.
    const uint64_t leads = double_byte_steps::leads_of(high);
    const uint64_t starts = (~high & ~(leads << 1)) | leads;
    const uint64_t bad = starts & ~((~high & ~nul) | leads);
    uint64_t chars = _bzhi_u64(starts, (unsigned)_tzcnt_u64(bad));
    // At most 32, the lanes of one register of 16-bit values.
    const uint64_t past = _pdep_u64(1ull << 32, chars);
    if (past != 0) chars &= past - 1;
    if (chars == 0) return false;
    const unsigned last = 63 - (unsigned)__builtin_clzll(chars);
    unsigned end = last + 1 + (unsigned)(leads >> last & 1);
    // Each character's first byte and the byte after it, in order: the
    // pair as a 16-bit lane, its lead low.
    const __m512i a =
        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_compress_epi8(chars, v)));
    const __m512i b =
        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_compress_epi8(chars, v1)));
    const __m512i w = _mm512_or_si512(a, _mm512_slli_epi16(b, 8));
    const __mmask32 wide = (__mmask32)_pext_u64(leads, chars);
    const __m256i c_lo = codes(pairs, _mm512_castsi512_si256(w));
    const __m256i c_hi = codes(pairs, _mm512_extracti64x4_epi64(w, 1));
    const __m512i u =
        _mm512_mask_mov_epi16(a, wide, _mm512_inserti64x4(_mm512_castsi256_si512(c_lo), c_hi, 1));
    unsigned n = (unsigned)__builtin_popcountll(chars);
    const uint32_t unassigned = _mm512_testn_epi16_mask(u, u) & wide;
    if (__builtin_expect(unassigned != 0, 0)) {
      // Rare, and apart: the next window's position must not wait for the
      // loads from the table, as it would if this were a conditional move.
      n = (unsigned)_tzcnt_u32(unassigned);
      if (n == 0) return false;
      end = (unsigned)_tzcnt_u64(_pdep_u64(1ull << n, chars));
    }
    const unsigned len =
        store_forms(_mm512_castsi512_si256(u), (__mmask16)wide, n < 16 ? n : 16, o);
    if (n > 16)
      o += len +
           store_forms(_mm512_extracti64x4_epi64(u, 1), (__mmask16)(wide >> 16), n - 16, o + len);
    else
      o += len;
    p += end;
    return true;
  }
};

}  // namespace double_byte_to_utf8
}  // namespace

#endif
