/*
 * The AVX-512 steps from UTF-8 to a double-byte encoding: 64 bytes of input classified at
 * once; a block of ASCII copied whole, the ASCII a block starts with in one
 * masked store, and a run of eight three-byte sequences (Chinese) decoded
 * in one register into its code points as in the AVX2 kernel, their
 * forms loaded from the table one by one and stored together. Eight or
 * none: the position of the next block is then known before the block is
 * decoded. What a block starts with otherwise is the common steps'.
 *
 * Measured on Zen 5 (interleaved, best of 400): windows of 64 bytes taking
 * any mix of ASCII and two- and three-byte sequences at once, squeezed
 * together (VBMI2) and written with masked stores, were a tenth faster on
 * Chinese verse but two fifths slower on the mixed text of manual pages,
 * where every short run of Chinese took a window whose position waited
 * for the last one's classification (about 40 cycles); windows that stop
 * before ASCII, or taken only for longer runs, were slower on both. Runs of
 * up to sixteen sequences of computed length were slower than the scalar
 * steps, and gathers of the entries no faster than loads one by one.
 */
#ifndef KERNELS_AVX512_UTF8_TO_DOUBLE_BYTE_H
#define KERNELS_AVX512_UTF8_TO_DOUBLE_BYTE_H

#include "kernels/avx2/utf8_to_double_byte.h"
#include "kernels/avx512/byte_blocks.h"

namespace {
namespace utf8_to_double_byte {

struct avx512_steps {
  static constexpr size_t block_bytes = 64, block_room = 64;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *forms, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v64 = _mm512_loadu_si512(p);
    const uint64_t nul = StopNul ? _mm512_testn_epi8_mask(v64, v64) : 0;
    if (const int ascii = byte_blocks::ascii_start_64(v64, _mm512_movepi8_mask(v64), nul, p, o);
        ascii >= 0)
      return ascii != 0;
    const __m256i v = _mm512_castsi512_si256(v64);
    __m128i e;
    size_t chars;
    if (!eight_three_byte(forms, p, v, &e, &chars)) return false;
    const uint64_t w0 = (uint64_t)_mm_cvtsi128_si64(e), w1 = (uint64_t)_mm_extract_epi64(e, 1);
    if (__builtin_expect(chars == 8, 1)) {
      store64(o, w0);
      store64(o + 8, w1);
      p += 24;
      o += 16;
      return true;
    }
    _mm_mask_storeu_epi8(o, (__mmask16)_bzhi_u32(~0u, (unsigned)(2 * chars)), e);
    p += 3 * chars;
    o += 2 * chars;
    return true;
  }
};

}  // namespace utf8_to_double_byte
}  // namespace

#endif
