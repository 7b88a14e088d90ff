/*
 * The AVX2 GB2312 to UCS-4LE kernel: windows of 32 bytes on a fixed grid,
 * with a one-bit carry from the window before for a pair that it began.
 * A window of pairs alone (Chinese text) is sixteen keys of the pair table
 * read as they lie, looked up with scalar loads, four results merged into
 * one 64-bit word, and widened in vectors; a window of ASCII alone is
 * widened; any other mix goes through its characters in order, the leads
 * found from the parity of their position in their run of bytes from 0x80,
 * each character looked up as if it were a pair and the ASCII byte chosen
 * without a branch where it is not.
 */
#include <immintrin.h>

#include "kernels/gb2312_decode_index.h"
#include "kernels/gb2312_ucs4_kernels.h"

// Everything from here on is compiled for the kernel's instruction set.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt,prfchw"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt,prfchw")
#endif
#include "kernels/gb2312_ucs4_common.h"

namespace {

struct avx2_isa {
  // A window is 32 bytes plus the two after it, for a pair that it begins
  // in its last byte and for the test of 'N' and 'I' against the two bytes
  // that follow; its characters take up to 128 bytes of room.
  static constexpr size_t window_bytes = 32, window_input = 35, window_room = 128;
  static constexpr size_t ascii_width = 0, ascii_chunk = 1, pair_group = 0;

  template <unsigned V>
  static KERNEL_INLINE bool windows(const uint16_t *table, const unsigned char *&p,
                                    const unsigned char *p_end, unsigned char *&o,
                                    unsigned char *o_end) {
    uint32_t carry = 0;  // the first byte of this window ends a pair
    while (p_end - p >= (ptrdiff_t)window_input && o_end - o >= (ptrdiff_t)window_room) {
      const __m256i v = _mm256_loadu_si256((const __m256i *)p);
      const uint32_t top = (uint32_t)_mm256_movemask_epi8(v);
      const uint32_t high = top & ~carry, ascii = ~top & ~carry;
      uint32_t stops = 0;
      if (stops_at_nul(V))
        stops |= (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
      if (stops_at_escapes(V)) {
        // "NI-" and "IL-": what restoration must see (see may_begin_escape).
        const __m256i v1 = _mm256_loadu_si256((const __m256i *)(p + 1));
        const __m256i v2 = _mm256_loadu_si256((const __m256i *)(p + 2));
        const __m256i ni = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('N')),
                                            _mm256_cmpeq_epi8(v1, _mm256_set1_epi8('I')));
        const __m256i il = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('I')),
                                            _mm256_cmpeq_epi8(v1, _mm256_set1_epi8('L')));
        stops |= (uint32_t)_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_or_si256(ni, il), _mm256_cmpeq_epi8(v2, _mm256_set1_epi8('-'))));
      }
      stops &= ascii;
      __builtin_prefetch(o + 512, 1, 3);
      if ((high | carry) == 0xFFFFFFFFu) {
        // Sixteen pairs from the byte after the carry; the last one of an
        // odd grid ends in the next window, which carries it again.
        const unsigned char *q = p + carry;
        uint64_t c[4];
        uint64_t zero = 0;
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
          const uint64_t x = gb2312_ucs4::load64(q + 8 * k);
          c[k] = (uint64_t)table[(uint16_t)x] | (uint64_t)table[(uint16_t)(x >> 16)] << 16 |
                 (uint64_t)table[(uint16_t)(x >> 32)] << 32 | (uint64_t)table[x >> 48] << 48;
          zero |= (c[k] - 0x0001000100010001ull) & ~c[k];
        }
        if ((zero & 0x8000800080008000ull) == 0) {
          const __m128i lo = _mm_set_epi64x((long long)c[1], (long long)c[0]);
          const __m128i hi = _mm_set_epi64x((long long)c[3], (long long)c[2]);
          _mm256_storeu_si256((__m256i *)o, _mm256_cvtepu16_epi32(lo));
          _mm256_storeu_si256((__m256i *)(o + 32), _mm256_cvtepu16_epi32(hi));
          o += 64;
          p += 32;
          continue;
        }
      } else if (top == 0 && stops == 0) {
        // Thirty-two ASCII characters.
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
          _mm256_storeu_si256((__m256i *)(o + 32 * k),
                              _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(p + 8 * k))));
        o += 128;
        p += 32;
        continue;
      }
      // Any other mix, in order up to the first ASCII character that stops
      // the kernel or the first pair the table does not map.
      const uint32_t leads = (uint32_t)gb2312_ucs4::leads_of(high);
      const uint32_t limit = stops == 0 ? ~0u : (stops & -stops) - 1;
      uint32_t left = (ascii | leads) & limit;
      while (left != 0) {
        const unsigned i = (unsigned)__builtin_ctz(left);
        const uint32_t u = table[gb2312_ucs4::load16(p + i)];
        const bool lead = (leads >> i & 1) != 0;
        if (lead && u == 0) {
          p += i;
          return true;
        }
        gb2312_ucs4::store32(o, lead ? u : p[i]);
        o += 4;
        left &= left - 1;
      }
      if (stops != 0) {
        p += (unsigned)__builtin_ctz(stops);
        return true;
      }
      carry = leads >> 31;
      p += 32;
    }
    p += carry;
    return false;
  }
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *) {
    return 1;
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *, unsigned char *) {}
  static KERNEL_INLINE size_t pairs(const uint16_t *, const unsigned char *&, unsigned char *&) {
    return 0;
  }
};

}  // namespace

GB2312_UCS4_KERNEL(avx2, avx2_isa, gb2312_pairs.ucs4)

#if defined(__clang__)
#pragma clang attribute pop
#endif
