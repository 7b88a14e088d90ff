/*
 * The AVX-512 windows of the kernels from a double-byte encoding with
 * four-byte codes, for code points and UTF-8 alike: 64 bytes on a fixed
 * grid, whatever their mix of ASCII, pairs and four-byte codes, up to
 * eight windows at once: the lookups wait on the second-level cache for
 * text of many characters, and a batch's results are read back only
 * after its stores (on Zen 5, text with a quarter of four-byte codes ran
 * a fifth slower in batches of four, a third slower in batches of two).
 *
 * Which bytes from 0x80 are leads follows from the parity of their place
 * in their run, as in the kernels from double bytes: a four-byte code is
 * a lead before a digit twice over, and a digit ends a run as a trail
 * below 0x80 does. A lead before a digit is the first or the third byte
 * of a four-byte code: in a chain of them two bytes apart, those at an
 * even place from the chain's start are first bytes (the same parity,
 * on each half of the window's bytes squeezed together). A character the
 * window ends inside leaves a carry of up to three bytes to the next.
 *
 * The pairs' two bytes are squeezed together (VBMI2) into keys of the
 * pair table, looked up with scalar loads, four results merged into one
 * 64-bit store. The four-byte codes' bytes are squeezed together the same
 * way, their pointers made with two multiply-adds, up to four of the BMP
 * looked up with scalar loads beside the pairs' (with a gather where a
 * window has more) and the others' code points made by arithmetic. The results are spread back
 * among the ASCII characters (VPEXPANDW, VPEXPANDD) as code points, sixteen at a time, which the
 * shape's Emit writes: exactly the characters up to the first that the
 * kernel leaves to the loop.
 *
 * A window without four-byte codes skips their steps; a window of ASCII
 * alone goes without the lookups' steps.
 *
 * The windows hand back (four_byte_forms_steps.h): the kernel from double
 * bytes of the set, twice as fast on text without four-byte codes, takes
 * the text to its first stop; from there a four-byte code with no other
 * in the 128 bytes from it goes one character at a time, else the windows
 * run, two in the first batch and then eight, and give the text back
 * after the first batch with a window without four-byte codes or a
 * window of ASCII. Measured on Zen 5 against the windows taking all the
 * text: Chinese verse with a four-byte code in every thousand characters
 * 0.70 -> 0.41 ns/char to UTF-8 and 0.40 -> 0.34 to code points, text
 * with a quarter of four-byte codes within a hundredth.
 */
#ifndef KERNELS_AVX512_FOUR_BYTE_FORMS_WINDOWS_H
#define KERNELS_AVX512_FOUR_BYTE_FORMS_WINDOWS_H

#include "kernels/generic/four_byte_forms_steps.h"

namespace {
namespace four_byte_forms_windows {

using namespace byte_words;

constexpr size_t kWindows = 8;
constexpr uint64_t kEven = 0x5555555555555555ull, kOdd = ~kEven;

// The bytes of v from 0x81 to 0xFE, and those from 0x30 to 0x39.
KERNEL_INLINE uint64_t leads_in(__m512i v) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8((char)0x81)),
                                _mm512_set1_epi8(0x7D));
}
KERNEL_INLINE uint64_t digits_in(__m512i v) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x30)), _mm512_set1_epi8(9));
}

// The first bytes among the leads before a digit (a bit for each): in
// each chain of them two bytes apart, those at an even place.
KERNEL_INLINE uint64_t first_bytes(uint64_t before_digit) {
  return _pdep_u64(double_byte_steps::leads_of(_pext_u64(before_digit, kEven)), kEven) |
         _pdep_u64(double_byte_steps::leads_of(_pext_u64(before_digit, kOdd)), kOdd);
}

// The 16-bit words at the characters marked in `at` (each even or odd,
// no two in one word), from the window's bytes v and their successors
// v1, squeezed together.
KERNEL_INLINE __m512i words_at(uint64_t at, __m512i v, __m512i v1) {
  const __mmask32 even = (__mmask32)_pext_u64(at, kEven);
  const __mmask32 odd = (__mmask32)_pext_u64(at, kOdd);
  return _mm512_maskz_compress_epi16(even | odd, _mm512_mask_blend_epi16(odd, v, v1));
}

// The lanes of v from lane k on, moved down to the first.
KERNEL_INLINE __m512i after(__m512i v, unsigned k) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm512_permutexvar_epi32(_mm512_add_epi32(lanes, _mm512_set1_epi32((int)k)), v);
}
KERNEL_INLINE unsigned popcount16(uint64_t bits) {
  return (unsigned)__builtin_popcount((uint32_t)bits & 0xFFFF);
}

// The bytes from 0x80 among the 64 at q that a digit follows: a
// four-byte code's first and third, or a pair's trail before a digit.
KERNEL_INLINE uint64_t before_digits(const unsigned char *q) {
  return _mm512_movepi8_mask(_mm512_loadu_si512(q)) & digits_in(_mm512_loadu_si512(q + 1));
}
// What the classification of a window leaves for the lookups and the
// stores.
struct window_marks {
  uint64_t starts;  // the first byte of each character
  uint64_t pairs;   // the first byte of each pair
  uint64_t fours;   // the first byte of each four-byte code, framed or not
  uint64_t stops;   // ASCII characters that stop the kernel
};

// The pointers of up to four four-byte codes of the BMP that a window
// looks up with its pairs, and the lanes their code points go to.
struct bmp_lookups {
  alignas(16) uint32_t pointers[4];  // 0 beyond the window's
  __mmask16 lanes;                   // none where the window gathered them
};

// The code points of the four-byte codes whose first bytes are `fours`
// (up to sixteen), in order, but for the lanes of `later`; 0 for any the
// kernel leaves to the loop (not framed as a lead, a digit, a lead and a
// digit; an unassigned pointer; what the table has no code point for).
KERNEL_INLINE __m512i four_byte_code_points(const four_byte_forms *f, uint64_t fours, __m512i v,
                                            __m512i v1, __m512i v2, __m512i v3,
                                            bmp_lookups &later) {
  // Which are framed, by the bytes at each: a code that is not may share
  // a lane with the next (the one before it then reads that one's bytes),
  // but the kernel stops at it, so that none after it matters.
  const uint64_t framed = fours & leads_in(v) & leads_in(v2) & digits_in(v3);
  const __mmask16 lanes = (__mmask16)_pext_u64(framed, fours);
  // Each code's four bytes in a 32-bit lane, first byte lowest: framed
  // codes begin four bytes apart at least, in lanes of their own, and the
  // lane of the window's bytes from 0, 1, 2 or 3 on holds those of one
  // that begins there.
  const __mmask16 at1 = (__mmask16)_pext_u64(fours, 0x2222222222222222ull);
  const __mmask16 at2 = (__mmask16)_pext_u64(fours, 0x4444444444444444ull);
  const __mmask16 at3 = (__mmask16)_pext_u64(fours, 0x8888888888888888ull);
  const __mmask16 at0 = (__mmask16)_pext_u64(fours, 0x1111111111111111ull);
  const __m512i bytes = _mm512_maskz_compress_epi32(
      at0 | at1 | at2 | at3,
      _mm512_mask_blend_epi32(
          at3, _mm512_mask_blend_epi32(at2, _mm512_mask_blend_epi32(at1, v, v1), v2), v3));
  // (b0 - 0x81) * 10 + b1 - 0x30 and the same of b2 and b3, then the
  // first times 1260 plus the second.
  const __m512i offsets = _mm512_sub_epi8(bytes, _mm512_set1_epi32(0x30813081));
  const __m512i halves = _mm512_maddubs_epi16(offsets, _mm512_set1_epi32(0x010A010A));
  const __m512i pointer = _mm512_madd_epi16(halves, _mm512_set1_epi32(0x000104EC));
  const __mmask16 bmp =
      lanes & _mm512_cmplt_epu32_mask(pointer, _mm512_set1_epi32((int)f->bmp_pointers));
  // The few of the BMP a window has (Extension A among Chinese) are
  // looked up one by one with the pairs, after the whole batch is
  // classified: a gather of all sixteen took a quarter of the time of text
  // with a quarter of four-byte codes, and the lookups here, on the way
  // from the pointers to the store of the results, left the windows
  // waiting on the second-level cache one by one.
  __m512i looked_up = _mm512_setzero_si512();
  if (__builtin_expect(__builtin_popcount(bmp) <= 4, 1)) {
    _mm_store_si128(reinterpret_cast<__m128i *>(later.pointers),
                    _mm512_castsi512_si128(_mm512_maskz_compress_epi32(bmp, pointer)));
    later.lanes = bmp;
  } else {
    _mm_store_si128(reinterpret_cast<__m128i *>(later.pointers), _mm_setzero_si128());
    later.lanes = 0;
    looked_up = _mm512_and_si512(
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), bmp, pointer, f->code_points, 2),
        _mm512_set1_epi32(0xFFFF));
  }
  const __m512i beyond = _mm512_sub_epi32(pointer, _mm512_set1_epi32((int)f->supplementary));
  const __mmask16 supplementary =
      lanes & _mm512_cmple_epu32_mask(beyond, _mm512_set1_epi32(0x10FFFF - 0x10000));
  return _mm512_mask_add_epi32(looked_up, supplementary, beyond, _mm512_set1_epi32(0x10000));
}

// The windows of a shape, whose Emit gives the room a window's characters
// take (window_room), writes 64 ASCII characters (ascii_64) and up to
// sixteen code points (characters(u, n, o): the first n of the lanes of
// u, the bytes written).
template <typename Emit>
struct steps {
  // A window is 64 bytes plus the three after it, for a four-byte code
  // that it begins in its last bytes.
  static constexpr bool hands_back = true;
  static constexpr size_t window_input = 67;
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
    // The table's address waits in memory between the batches' lookups,
    // as in the kernel from double bytes: held in a register through the
    // windows, the windows' values went to the stack.
    const uint16_t *volatile table_between_batches = table->pairs;
    const four_byte_forms *const f = table->four_byte;
    // A four-byte code alone, with no other in the 128 bytes from it, goes
    // one character at a time back to the kernel from double bytes: the
    // windows, which take two there, ran verse in GB 18030 a tenth slower.
    if ((size_t)(p_end - p) >= 129 && (before_digits(p) & ~0xFull) == 0 &&
        before_digits(p + 64) == 0) {
      const unsigned char *const past = p + 4;
      while (p < past) {
        if (!four_byte_forms_steps::convert_one<Target, StopNul>(table, p, p_end, o, o_end))
          return false;
      }
      return true;
    }
    unsigned carry = 0;  // the bytes of the next window that end a character
    size_t batch = 2;
    for (;;) {
      const size_t left = (size_t)(p_end - p), space = (size_t)(o_end - o);
      if (left < window_input || space < Emit::window_room) break;
      if (carry == 0) {
        const __m512i v = _mm512_loadu_si512(p);
        if (_mm512_movepi8_mask(v) == 0 && (!StopNul || _mm512_testn_epi8_mask(v, v) == 0)) {
          o = Emit::ascii_64(v, o);
          p += 64;
          return true;
        }
      }
      size_t nw = (left - 3) / 64;
      if (nw > space / Emit::window_room) nw = space / Emit::window_room;
      if (nw > batch) nw = batch;
      window_marks m[kWindows];
      alignas(64) uint16_t keys[kWindows][32];
      alignas(64) uint16_t codes[kWindows][64];
      alignas(64) uint32_t fours[kWindows][16];
      bmp_lookups bmp[kWindows];
      alignas(16) uint64_t looked_up[kWindows][2];
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        const __m512i v = _mm512_loadu_si512(q);
        const __m512i v1 = _mm512_loadu_si512(q + 1);  // each byte's successor
        const uint64_t skip = _bzhi_u64(~0ull, carry);
        const uint64_t raw_high = _mm512_movepi8_mask(v);
        const uint64_t leads = double_byte_steps::leads_of(raw_high & ~skip);
        uint64_t four = 0;
        if (f != nullptr) {
          const uint64_t before_digit = leads & digits_in(v1);
          if (before_digit != 0) {
            four = first_bytes(before_digit);
            const __m512i v2 = _mm512_loadu_si512(q + 2), v3 = _mm512_loadu_si512(q + 3);
            _mm512_store_si512(fours[w], four_byte_code_points(f, four, v, v1, v2, v3, bmp[w]));
          }
          // A lead before a digit is no pair's, first byte or third.
          m[w].pairs = leads & ~before_digit;
        } else {
          m[w].pairs = leads;
        }
        const uint64_t ascii = ~raw_high & ~skip & ~(leads << 1);
        m[w].starts = ascii | m[w].pairs | four;
        m[w].fours = four;
        m[w].stops = StopNul ? _mm512_testn_epi8_mask(v, v) & ascii : 0;
        _mm512_store_si512(keys[w], words_at(m[w].pairs, v, v1));
        // The last character's bytes in the next window: a pair's trail,
        // a four-byte code's last, or its last two or three.
        carry = (unsigned)(leads >> 63) + ((four >> 62) != 0 ? 2u : 0u);
      }
      // The lookups: all 32 keys of each window with pairs, those beyond
      // its pairs 0, so that the loop has no branch on their number.
      const uint16_t *const pairs = table_between_batches;
      for (size_t w = 0; w < nw; ++w) {
        if (m[w].fours != 0) {
          const uint16_t *const code_points = f->code_points;
          looked_up[w][0] = (uint64_t)code_points[bmp[w].pointers[0]] |
                            (uint64_t)code_points[bmp[w].pointers[1]] << 32;
          looked_up[w][1] = (uint64_t)code_points[bmp[w].pointers[2]] |
                            (uint64_t)code_points[bmp[w].pointers[3]] << 32;
        }
        if (m[w].pairs == 0) continue;
        // The last eight where there are more than 24 pairs: a window of
        // text with four-byte codes has fewer (a lane beyond a window's
        // pairs is never read).
        const size_t keys_looked_up = __builtin_popcountll(m[w].pairs) > 24 ? 32 : 24;
#pragma GCC unroll 8
        for (size_t k = 0; k < keys_looked_up; k += 4) {
          const uint16_t *const key = &keys[w][k];
          const uint64_t c = (uint64_t)pairs[key[0]] | (uint64_t)pairs[key[1]] << 16 |
                             (uint64_t)pairs[key[2]] << 32 | (uint64_t)pairs[key[3]] << 48;
          store64((unsigned char *)&codes[w][k], c);
        }
      }
      for (size_t w = 0; w < nw; ++w) {
        const unsigned char *q = p + 64 * w;
        const uint64_t starts = m[w].starts, pair_leads = m[w].pairs, four = m[w].fours;
        const __m512i c_lo = _mm512_load_si512(codes[w]);
        uint64_t bad = m[w].stops;
        if (pair_leads != 0) {
          const uint32_t unassigned =
              _mm512_testn_epi16_mask(c_lo, c_lo) &
              (uint32_t)_bzhi_u64(~0ull, (unsigned)__builtin_popcountll(pair_leads));
          bad |= _pdep_u64(unassigned & -unassigned, pair_leads);
        }
        __m512i f_lo = _mm512_setzero_si512();
        if (four != 0) {
          f_lo = _mm512_mask_expand_epi32(
              _mm512_load_si512(fours[w]), bmp[w].lanes,
              _mm512_castsi128_si512(_mm_insert_epi64(
                  _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&looked_up[w][0])),
                  (long long)looked_up[w][1], 1)));
          const uint32_t none = _mm512_testn_epi32_mask(f_lo, f_lo) &
                                (uint32_t)_bzhi_u64(~0ull, (unsigned)__builtin_popcountll(four));
          bad |= _pdep_u64(none & -none, four);
        }
        // The first character the loop must see, 64 if none.
        const unsigned end = bad == 0 ? 64u : (unsigned)_tzcnt_u64(bad);
        const uint64_t chars = end == 64 ? starts : starts & ((1ull << end) - 1);
        const unsigned n = (unsigned)__builtin_popcountll(chars);
        const __m512i first = _mm512_maskz_compress_epi8(starts, _mm512_loadu_si512(q));
        const uint64_t is_pair = _pext_u64(pair_leads, starts);
        const uint64_t is_four = _pext_u64(four, starts);
        // Sixteen characters at a time: ASCII and pairs as 16-bit values,
        // widened, then the four-byte codes' code points in their places;
        // the first 32 whatever their number (a group without characters
        // writes nothing), the rest where there are more.
        const __m512i u_lo = _mm512_mask_expand_epi16(
            _mm512_cvtepu8_epi16(_mm512_castsi512_si256(first)), (__mmask32)is_pair, c_lo);
        __m512i u0 = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(u_lo));
        __m512i u1 = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u_lo, 1));
        if (four != 0) {
          u0 = _mm512_mask_expand_epi32(u0, (__mmask16)is_four, f_lo);
          u1 = _mm512_mask_expand_epi32(u1, (__mmask16)(is_four >> 16),
                                        after(f_lo, popcount16(is_four)));
        }
        o = Emit::characters(u0, n < 16 ? n : 16, o);
        o = Emit::characters(u1, n < 16 ? 0 : n < 32 ? n - 16 : 16, o);
        if (n > 32) {
          const __m512i c_hi = _mm512_loadu_si512(&codes[w][__builtin_popcount((uint32_t)is_pair)]);
          const __m512i u_hi =
              _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(first, 1)),
                                       (__mmask32)(is_pair >> 32), c_hi);
          __m512i u2 = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(u_hi));
          __m512i u3 = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u_hi, 1));
          if (four != 0) {
            const unsigned before2 = (unsigned)__builtin_popcount((uint32_t)is_four);
            u2 = _mm512_mask_expand_epi32(u2, (__mmask16)(is_four >> 32), after(f_lo, before2));
            u3 = _mm512_mask_expand_epi32(u3, (__mmask16)(is_four >> 48),
                                          after(f_lo, before2 + popcount16(is_four >> 32)));
          }
          o = Emit::characters(u2, n < 48 ? n - 32 : 16, o);
          o = Emit::characters(u3, n < 48 ? 0 : n - 48, o);
        }
        if (end != 64) {
          p = q + end;
          return false;
        }
      }
      p += 64 * nw;
      bool hand_back = false;
      for (size_t w = 0; w < nw; ++w) hand_back |= m[w].fours == 0;
      if (hand_back) {
        p += carry;
        return true;
      }
      batch = kWindows;
    }
    p += carry;
    return false;
  }
};

}  // namespace four_byte_forms_windows
}  // namespace

#endif
