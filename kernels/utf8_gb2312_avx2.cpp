/*
 * The AVX2 UTF-8 to GB2312 kernel: 32 bytes of input classified at once.
 * A block of ASCII is copied whole, the ASCII a block starts with exactly;
 * a run of up to eight three-byte sequences (Chinese) is decoded in one
 * register into its code points, whose entries are loaded from the index
 * one by one (a gather of a table larger than the first-level cache ran
 * slower than scalar loads on Zen 3) and stored together, exactly as long
 * as the run. What a block starts with otherwise (a two-byte sequence,
 * anything that needs care) is the common steps'.
 */
#include <immintrin.h>

#include "kernels/utf8_gb2312_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#include "kernels/utf8_gb2312_avx2_steps.h"

namespace {

using namespace utf8_gb2312;

// Copies exactly n bytes (1 to 31) from p to o.
KERNEL_INLINE void copy_exact_31(unsigned char *o, const unsigned char *p, size_t n) {
  if (n >= 16) {
    _mm_storeu_si128((__m128i *)o, _mm_loadu_si128((const __m128i *)p));
    _mm_storeu_si128((__m128i *)(o + n - 16), _mm_loadu_si128((const __m128i *)(p + n - 16)));
  } else if (n >= 8) {
    store64(o, load64(p));
    store64(o + n - 8, load64(p + n - 8));
  } else {
    copy_up_to_8(o, p, n);
  }
}

struct avx2_isa {
  static constexpr size_t block_bytes = 32, block_room = 32;

  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *index, const unsigned char *&p,
                                  unsigned char *&o) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)p);
    uint32_t stops = (uint32_t)_mm256_movemask_epi8(v);
    if (StopNul)
      stops |= (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    if (stops == 0) {
      _mm256_storeu_si256((__m256i *)o, v);
      p += 32;
      o += 32;
      return true;
    }
    if ((p[0] & 0x80) == 0) {
      const size_t n = (size_t)_tzcnt_u32(stops);
      if (n == 0) return false;  // NUL
      copy_exact_31(o, p, n);
      p += n;
      o += n;
      return true;
    }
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
    if (chars <= 4) {
      store_prefix(o, w0, 2 * chars);
    } else {
      store64(o, w0);
      store_prefix(o + 8, w1, 2 * (chars - 4));
    }
    p += 3 * chars;
    o += 2 * chars;
    return true;
  }
};

}  // namespace

UTF8_GB2312_KERNEL(avx2, avx2_isa)

#if defined(__clang__)
#pragma clang attribute pop
#endif
