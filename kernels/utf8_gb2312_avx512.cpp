/*
 * The AVX-512 UTF-8 to GB2312 kernel: 64 bytes of input classified at
 * once; a block of ASCII copied whole, the ASCII a block starts with in one
 * masked store, and a run of eight three-byte sequences (Chinese) decoded
 * in one register into its code points as in the AVX2 kernel, their
 * entries loaded from the index one by one and stored together. Eight or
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
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/utf8_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(                                                              \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), \
    apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/utf8_gb2312_avx2_steps.h"

namespace {

using namespace utf8_gb2312;

struct avx512_isa {
  static constexpr size_t block_bytes = 64, block_room = 64;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *index, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m512i v64 = _mm512_loadu_si512(p);
    uint64_t stops = _mm512_movepi8_mask(v64);
    if (StopNul) stops |= _mm512_testn_epi8_mask(v64, v64);
    if (stops == 0) {
      _mm512_storeu_si512(o, v64);
      p += 64;
      o += 64;
      return true;
    }
    if ((p[0] & 0x80) == 0) {
      const size_t n = (size_t)_tzcnt_u64(stops);
      if (n == 0) return false;  // NUL
      _mm512_mask_storeu_epi8(o, (1ull << n) - 1, v64);
      p += n;
      o += n;
      return true;
    }
    const __m256i v = _mm512_castsi512_si256(v64);
    __m128i e;
    size_t chars;
    if (!eight_three_byte(index, p, v, &e, &chars)) return false;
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

}  // namespace

UTF8_GB2312_KERNEL(avx512, avx512_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
