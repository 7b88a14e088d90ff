/*
 * The AVX2 windows of the kernels from a double-byte encoding with
 * four-byte codes, for code points and UTF-8 alike: 32 bytes at a time on
 * a fixed grid, whatever their mix of ASCII, pairs and four-byte codes.
 *
 * The bytes are classified as the AVX-512 windows classify them (leads
 * by their runs' parity, the first bytes of four-byte codes by their
 * chains' parity, a carry of up to three bytes; BMI2 for both parities).
 * Each byte's value as the first byte of a character is made in vectors,
 * eight at a time: the byte itself for ASCII, and the four bytes from it
 * (one shuffle of sixteen) turned into a pointer by two multiply-adds and
 * into a code point by arithmetic; the pairs' code points, and the few
 * four-byte codes of the BMP, are looked up one by one and stored over
 * them. The values of the characters are then squeezed together with a
 * permutation of eight lanes from a table of 256 (AVX2 has no compress),
 * which the shape's Emit writes exactly.
 */
#ifndef KERNELS_AVX2_FOUR_BYTE_FORMS_WINDOWS_H
#define KERNELS_AVX2_FOUR_BYTE_FORMS_WINDOWS_H

#include "kernels/generic/four_byte_forms_steps.h"

namespace {
namespace four_byte_forms_windows {

using namespace byte_words;

// For each set of eight lanes (a bit each), the indexes of those in it in
// order, then zeros: one byte each.
struct lane_orders {
  uint64_t order[256];
};
constexpr lane_orders build_lane_orders() {
  lane_orders t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned lane = 0; lane < 8; ++lane)
      if ((m >> lane & 1) != 0) t.order[m] |= (uint64_t)lane << (8 * k++);
  }
  return t;
}
inline constexpr lane_orders kLaneOrders = build_lane_orders();

// The lanes of v that `lanes` marks, moved down in order.
KERNEL_INLINE __m256i squeeze(__m256i v, unsigned lanes) {
  const __m256i order =
      _mm256_cvtepu8_epi32(_mm_cvtsi64_si128((long long)kLaneOrders.order[lanes]));
  return _mm256_permutevar8x32_epi32(v, order);
}

// The bytes of v from 0x81 to 0xFE and from 0x30 to 0x39 (a bit each).
KERNEL_INLINE uint32_t leads_in(__m256i v) {
  const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8((char)0x81));
  return (uint32_t)_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(0x7D)), d));
}
KERNEL_INLINE uint32_t digits_in(__m256i v) {
  const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8(0x30));
  return (uint32_t)_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d));
}

// The first bytes among the leads before a digit: in each chain of them
// two bytes apart, those at an even place.
KERNEL_INLINE uint32_t first_bytes(uint32_t before_digit) {
  constexpr uint32_t even = 0x55555555u, odd = ~even;
  return _pdep_u32((uint32_t)double_byte_steps::leads_of(_pext_u32(before_digit, even)), even) |
         _pdep_u32((uint32_t)double_byte_steps::leads_of(_pext_u32(before_digit, odd)), odd);
}

// The code points of the four-byte codes that would begin at each of the
// eight bytes at q (eleven bytes there), 0 where the bytes are not framed
// as one or the pointer has none; those of the BMP are left to a lookup,
// their pointers in *bmp_pointers and their lanes in *bmp.
KERNEL_INLINE __m256i four_byte_values(const four_byte_forms *f, const unsigned char *q,
                                       __m256i *bmp_pointers, unsigned *bmp) {
  const __m256i bytes =
      _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)q)),
                          _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6, 4, 5, 6,
                                           7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10));
  const __m256i offsets = _mm256_sub_epi8(bytes, _mm256_set1_epi32(0x30813081));
  const __m256i framed =
      _mm256_cmpeq_epi32(_mm256_min_epu8(offsets, _mm256_set1_epi32(0x097D097D)), offsets);
  const __m256i pointer = _mm256_madd_epi16(
      _mm256_maddubs_epi16(offsets, _mm256_set1_epi32(0x010A010A)), _mm256_set1_epi32(0x000104EC));
  // Unsigned comparisons of values below 2^31: signed ones.
  const __m256i in_bmp = _mm256_and_si256(
      framed, _mm256_cmpgt_epi32(_mm256_set1_epi32((int)f->bmp_pointers), pointer));
  const __m256i beyond = _mm256_sub_epi32(pointer, _mm256_set1_epi32((int)f->supplementary));
  const __m256i supplementary = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), beyond),
                      _mm256_cmpgt_epi32(beyond, _mm256_set1_epi32(0x10FFFF - 0x10000))),
      framed);
  *bmp_pointers = pointer;
  *bmp = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(in_bmp));
  return _mm256_and_si256(supplementary, _mm256_add_epi32(beyond, _mm256_set1_epi32(0x10000)));
}

// The windows of a shape, whose Emit gives the room a window's characters
// take (window_room), writes 32 ASCII characters (ascii_32) and the
// characters of a window exactly (characters(values, n, o): the first n
// code points of `values`, which has 32 lanes).
template <typename Emit>
struct steps {
  // A window is 32 bytes plus the three after it, for a four-byte code
  // that it begins in its last bytes, and the eight after those that the
  // values of its last bytes read.
  static constexpr bool hands_back = true;
  static constexpr size_t window_input = 43;
  template <typename Target, bool StopNul>
  static KERNEL_INLINE size_t two_byte_kernel(KERNEL_PARAMETERS) {
    return Emit::template two_byte_kernel<StopNul>(KERNEL_ARGUMENTS);
  }
  template <typename Target>
  static constexpr size_t window_room = Emit::window_room;

  template <typename Target, bool StopNul>
  static KERNEL_INLINE bool windows(const double_byte_table *table, const unsigned char *&p,
                                    const unsigned char *p_end, unsigned char *&o,
                                    const unsigned char *o_end) {
    const uint16_t *const pairs = table->pairs;
    const four_byte_forms *const f = table->four_byte;
    unsigned carry = 0;  // the bytes of the next window that end a character
    alignas(32) uint32_t values[32];
    alignas(32) uint32_t pointers[32];
    while ((size_t)(p_end - p) >= window_input && (size_t)(o_end - o) >= Emit::window_room) {
      const __m256i v = _mm256_loadu_si256((const __m256i *)p);
      const __m256i v1 = _mm256_loadu_si256((const __m256i *)(p + 1));
      const uint32_t raw_high = (uint32_t)_mm256_movemask_epi8(v);
      const uint32_t skip = (uint32_t)_bzhi_u32(~0u, carry);
      uint32_t nul = 0;
      if (StopNul)
        nul = (uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
      if (carry == 0 && raw_high == 0 && nul == 0) {
        o = Emit::ascii_32(v, o);
        p += 32;
        return true;
      }
      const uint32_t leads = (uint32_t)double_byte_steps::leads_of(raw_high & ~skip);
      uint32_t four = 0, pair_leads = leads;
      if (f != nullptr) {
        const uint32_t before_digit = leads & digits_in(v1);
        pair_leads = leads & ~before_digit;
        if (before_digit != 0) four = first_bytes(before_digit);
      }
      const uint32_t ascii = ~raw_high & ~skip & ~(leads << 1);
      const uint32_t starts = ascii | pair_leads | four;
      // Each byte's value: itself, or where a four-byte code begins, its
      // code point.
      unsigned bmp = 0;
#pragma GCC unroll 4
      for (unsigned g = 0; g < 4; ++g) {
        __m256i value = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(p + 8 * g)));
        if (four != 0) {
          const unsigned lanes = four >> (8 * g) & 0xFF;
          __m256i at;
          unsigned in_bmp;
          const __m256i cp = four_byte_values(f, p + 8 * g, &at, &in_bmp);
          const __m256i is_four =
              _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_set1_epi32((int)lanes),
                                                  _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
                                 _mm256_setzero_si256());
          value = _mm256_blendv_epi8(value, cp, is_four);
          _mm256_store_si256((__m256i *)&pointers[8 * g], at);
          bmp |= (in_bmp & lanes) << (8 * g);
        }
        _mm256_store_si256((__m256i *)&values[8 * g], value);
      }
      for (uint32_t b = bmp; b != 0; b &= b - 1) {
        const unsigned i = (unsigned)_tzcnt_u32(b);
        values[i] = f->code_points[pointers[i]];
      }
      for (uint32_t b = pair_leads; b != 0; b &= b - 1) {
        const unsigned i = (unsigned)_tzcnt_u32(b);
        values[i] = pairs[load16(p + i)];
      }
      // The first character the loop must see: NUL where it stops, a pair
      // or a four-byte code without a code point.
      uint32_t bad = nul & ascii;
      uint32_t none = 0;
#pragma GCC unroll 4
      for (unsigned g = 0; g < 4; ++g)
        none |= (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
                    _mm256_load_si256((const __m256i *)&values[8 * g]), _mm256_setzero_si256())))
                << (8 * g);
      bad |= none & (pair_leads | four);
      const unsigned end = bad == 0 ? 32u : (unsigned)_tzcnt_u32(bad);
      const uint32_t chars = end == 32 ? starts : starts & ((1u << end) - 1);
      alignas(32) uint32_t squeezed[40];
      unsigned n = 0;
#pragma GCC unroll 4
      for (unsigned g = 0; g < 4; ++g) {
        const unsigned lanes = chars >> (8 * g) & 0xFF;
        _mm256_storeu_si256((__m256i *)&squeezed[n],
                            squeeze(_mm256_load_si256((const __m256i *)&values[8 * g]), lanes));
        n += (unsigned)__builtin_popcount(lanes);
      }
      o = Emit::characters(squeezed, n, o);
      if (end != 32) {
        p += end;
        return false;
      }
      p += 32;
      // The last character's bytes in the next window: a pair's trail,
      // a four-byte code's last, or its last two or three.
      carry = (leads >> 31) + ((four >> 30) != 0 ? 2u : 0u);
      // A window without four-byte codes: the text goes back to the
      // kernel from double bytes.
      if (four == 0) {
        p += carry;
        return true;
      }
    }
    p += carry;
    return false;
  }
};

}  // namespace four_byte_forms_windows
}  // namespace

#endif
