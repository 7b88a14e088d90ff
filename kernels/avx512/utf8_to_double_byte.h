/*
 * The AVX-512 steps from UTF-8 to a double-byte encoding: 64 bytes of
 * input classified at once; a block of ASCII copied whole, the ASCII a
 * block starts with in one masked store, and a run of eight three-byte
 * sequences (Chinese) decoded in one register into its code points as
 * in the AVX2 kernel, their forms loaded from the table one by one and
 * stored together. Eight or none: the position of the next block is
 * then known before the block is decoded. What a block starts with
 * otherwise is the common steps'.
 *
 * Measured on Zen 5 (interleaved, best of 400): windows of 64 bytes
 * taking any mix of ASCII and two- and three-byte sequences at once,
 * squeezed together (VBMI2) and written with masked stores, were a
 * tenth faster on Chinese verse but two fifths slower on the mixed text
 * of manual pages, where every short run of Chinese took a window whose
 * position waited for the last one's classification (about 40 cycles);
 * windows that stop before ASCII, or taken only for longer runs, were
 * slower on both. Runs of up to sixteen sequences of computed length
 * were slower than the scalar steps, and gathers of the entries no
 * faster than loads one by one.
 */
#ifndef KERNELS_AVX512_UTF8_TO_DOUBLE_BYTE_H
#define KERNELS_AVX512_UTF8_TO_DOUBLE_BYTE_H

#include "kernels/avx2/utf8_to_double_byte.h"
#include "kernels/avx512/byte_blocks.h"

namespace {
namespace utf8_to_double_byte {

struct avx512_steps : byte_blocks::avx512_start<avx512_steps> {
  static KERNEL_INLINE bool rest_of_block(const uint16_t *forms, __m512i v, uint64_t, uint64_t,
                                          const unsigned char *&p, unsigned char *&o) {
    return convert_three_byte_block<avx512_steps>(forms, _mm512_castsi512_si256(v), p, o);
  }
  static KERNEL_INLINE void store_forms(unsigned char *o, __m128i e, size_t chars) {
    _mm_mask_storeu_epi8(o, (__mmask16)_bzhi_u32(~0u, (unsigned)(2 * chars)), e);
  }
};

}  // namespace utf8_to_double_byte
}  // namespace

#endif
