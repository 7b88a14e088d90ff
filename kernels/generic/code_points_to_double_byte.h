/*
 * Code points (UCS-4LE words) to a double-byte encoding: the steps every
 * kernel of this shape is made of, and the scalar reference for each: one
 * character at a time, eight characters looked up in the table of forms
 * and stored with their exact lengths, a block of characters looked up at
 * once, and the loop that runs them. A folder supplies its own ASCII
 * narrowing, its tests of a block and its way of packing variable-length
 * results (a Steps type); everything here is inlined into its kernel, so
 * each kernel is one function compiled for its instruction set.
 *
 * The forms (double_byte_table) hold a character's bytes as one 16-bit
 * little-endian word, first byte low and second byte high, the second 0
 * for a one-byte character; 0 means the character is not the kernel's,
 * but for NUL, whose entry is its byte. Entries side by side are the
 * characters' bytes with the zero second bytes to be squeezed out.
 */
#ifndef KERNELS_GENERIC_CODE_POINTS_TO_DOUBLE_BYTE_H
#define KERNELS_GENERIC_CODE_POINTS_TO_DOUBLE_BYTE_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "encodings/double_byte_table.h"
#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"

// Internal linkage: each folder's kernels.cpp compiles these steps for its
// own instruction set, and no copy of a step can stand in for another's.
namespace {
namespace code_points_to_double_byte {

using namespace byte_words;

// The characters where the restoring variant may stop (the first
// characters of "NI--" and "IL--"). A group that holds one looks at the
// characters after it (holds_escape) and, if it may begin an escape,
// leaves the group to convert_one, which stops before it.
constexpr uint32_t kStopN = 0x4E, kStopI = 0x49;

KERNEL_INLINE uint16_t entry(const uint16_t *index, uint32_t u) {
  return u < 0x10000 ? index[u] : (uint16_t)0;
}

// Whether some 16-bit lane of w equals v (v in every lane of lanes).
KERNEL_INLINE bool has_lane16(uint64_t w, uint64_t lanes) {
  const uint64_t x = w ^ lanes;
  return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0;
}
// Whether some 32-bit lane of x is zero.
KERNEL_INLINE bool has_zero32(uint64_t x) {
  return ((x - 0x0000000100000001ull) & ~x & 0x8000000080000000ull) != 0;
}

// Whether escape restoration must see the character at p: an 'N' before
// "I-" or an 'I' before "L-", or one of their beginnings that the end of
// the input cuts, which the next call may continue. (Restoration gives any
// other 'N' or 'I' back as it stands, with no trace.)
KERNEL_INLINE bool may_begin_escape(uint32_t u, const unsigned char *p,
                                    const unsigned char *p_end) {
  if (u != kStopN && u != kStopI) return false;
  if (p_end - p < 8) return true;
  if (load32(p + 4) != (u == kStopN ? 0x49u : 0x4Cu)) return false;
  if (p_end - p < 12) return true;
  return load32(p + 8) == 0x2Du;
}

// Whether any of n characters at p may begin an escape: the precise test,
// for a group whose quick test found an 'N' or an 'I' in it.
KERNEL_INLINE bool holds_escape(const unsigned char *p, const unsigned char *p_end, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (may_begin_escape(load32(p + 4 * i), p + 4 * i, p_end)) return true;
  return false;
}

// Which of n characters at p (n up to 64) may begin an escape, a bit for
// each: the precise test one by one.
KERNEL_INLINE uint64_t escape_bits(const unsigned char *p, const unsigned char *p_end, size_t n) {
  uint64_t bits = 0;
  for (size_t i = 0; i < n; ++i)
    if (may_begin_escape(load32(p + 4 * i), p + 4 * i, p_end)) bits |= 1ull << i;
  return bits;
}

// One character, the reference of every kernel: false, with nothing
// written, when it is not the kernel's or does not fit.
template <unsigned V>
KERNEL_INLINE bool convert_one(const uint16_t *index, const unsigned char *&p,
                               const unsigned char *const p_end, unsigned char *&o,
                               unsigned char *const end) {
  const uint32_t u = load32(p);
  const uint16_t e = entry(index, u);
  if (e == 0 && (u != 0 || stops_at_nul(V))) return false;
  if (stops_at_escapes(V) && may_begin_escape(u, p, p_end)) return false;
  const unsigned len = e > 0xFF ? 2u : 1u;
  if ((size_t)(end - o) < len) return false;
  o[0] = (unsigned char)e;
  if (len == 2) o[1] = (unsigned char)(e >> 8);
  p += 4;
  o += len;
  return true;
}

// Whether any of the eight characters at p, whose index entries are w0
// and w1, may begin an escape: a test of the entries for 'N' and 'I' and
// the precise test where one is found. Without vector instructions.
KERNEL_INLINE bool escape_in_eight_scalar(const unsigned char *p, const unsigned char *p_end,
                                          uint64_t w0, uint64_t w1) {
  return (has_lane16(w0, 0x004E004E004E004Eull) || has_lane16(w1, 0x004E004E004E004Eull) ||
          has_lane16(w0, 0x0049004900490049ull) || has_lane16(w1, 0x0049004900490049ull)) &&
         holds_escape(p, p_end, 8);
}

// A bit in the lowest byte of each 16-bit lane whose second byte is not 0.
KERNEL_INLINE uint64_t two_byte_lanes(uint64_t w) {
  const uint64_t second = (w >> 8) & 0x00FF00FF00FF00FFull;
  return ((second + 0x00FF00FF00FF00FFull) >> 8) & 0x0001000100010001ull;
}

// Four entries packed with their second bytes only where they are two-byte
// characters; the byte length (4 to 8) in *len. Without a bit-extract
// instruction: each lane shifted into place by the lengths before it.
KERNEL_INLINE uint64_t pack_four_shifting(uint64_t w, unsigned *len) {
  uint64_t packed = 0;
  unsigned shift = 0;
  for (int k = 0; k < 4; ++k) {
    const uint64_t lane = (w >> (16 * k)) & 0xFFFF;
    const uint64_t two = lane > 0xFF ? 1 : 0;
    packed |= lane << shift;
    shift += (unsigned)(8 + 8 * two);
  }
  *len = shift / 8;
  return packed;
}

// Writes a group's 4 to 8 bytes, exactly: two four-byte stores that
// overlap where the group is shorter than 8.
KERNEL_INLINE void store_exact_4_to_8(unsigned char *o, uint64_t packed, unsigned len) {
  store32(o, (uint32_t)packed);
  store32(o + len - 4, (uint32_t)(packed >> (8 * (len - 4))));
}

// Writes exactly the first n (0 to 16) of the 16 bytes at b.
KERNEL_INLINE void store_exact_0_to_16(unsigned char *o, const unsigned char *b, unsigned n) {
  if (n >= 8) {
    store64(o, load64(b));
    store64(o + n - 8, load64(b + n - 8));
  } else if (n >= 4) {
    store32(o, load32(b));
    store32(o + n - 4, load32(b + n - 4));
  } else {
    for (unsigned k = 0; k < n; ++k) o[k] = b[k];
  }
}

// Whether every entry of eight characters whose entries are w0 and w1 is
// the kernel's: an entry of 0 only for NUL, and that only where NUL does
// not stop the kernel.
template <unsigned V>
KERNEL_INLINE bool eight_entries_ok(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t w0,
                                    uint64_t w1) {
  if (!has_lane16(w0, 0) && !has_lane16(w1, 0)) return true;
  if (stops_at_nul(V)) return false;
  const uint64_t x[4] = {x0, x1, x2, x3};
  for (int k = 0; k < 8; ++k) {
    const uint64_t w = k < 4 ? w0 : w1;
    if (((w >> (16 * (k % 4))) & 0xFFFF) == 0 && (uint32_t)(x[k / 2] >> (32 * (k % 2))) != 0)
      return false;
  }
  return true;
}

// Eight characters through the direct index: false, with nothing written,
// unless all eight are the kernel's. The room must hold 16 bytes.
template <typename Steps, unsigned V>
KERNEL_INLINE bool lookup_eight(const uint16_t *index, const unsigned char *&p,
                                const unsigned char *p_end, unsigned char *&o) {
  const uint64_t x0 = load64(p), x1 = load64(p + 8), x2 = load64(p + 16), x3 = load64(p + 24);
  if ((x0 | x1 | x2 | x3) & 0xFFFF0000FFFF0000ull) return false;  // beyond the index
  const uint64_t w0 = (uint64_t)index[(uint32_t)x0] | (uint64_t)index[x0 >> 32] << 16 |
                      (uint64_t)index[(uint32_t)x1] << 32 | (uint64_t)index[x1 >> 32] << 48;
  const uint64_t w1 = (uint64_t)index[(uint32_t)x2] | (uint64_t)index[x2 >> 32] << 16 |
                      (uint64_t)index[(uint32_t)x3] << 32 | (uint64_t)index[x3 >> 32] << 48;
  if (!eight_entries_ok<V>(x0, x1, x2, x3, w0, w1)) return false;
  if (stops_at_escapes(V) && Steps::escape_in_eight(p, p_end, w0, w1)) return false;
  // No branch on the mix of lengths: mixed text would mispredict it, and
  // eight two-byte characters gained nothing from one of their own.
  unsigned n0, n1;
  const uint64_t a = Steps::pack_four(w0, &n0);
  const uint64_t b = Steps::pack_four(w1, &n1);
  store_exact_4_to_8(o, a, n0);
  store_exact_4_to_8(o + n0, b, n1);
  o += n0 + n1;
  p += 32;
  return true;
}

// Eight ASCII characters (and when stopping, none NUL, 'N' or 'I') to
// eight bytes, without vector instructions; false, nothing written,
// otherwise.
template <unsigned V>
KERNEL_INLINE bool narrow_eight_ascii_scalar(const unsigned char *p, const unsigned char *p_end,
                                             unsigned char *o) {
  const uint64_t x0 = load64(p), x1 = load64(p + 8), x2 = load64(p + 16), x3 = load64(p + 24);
  if ((x0 | x1 | x2 | x3) & 0xFFFFFF80FFFFFF80ull) return false;
  if (stops_at_nul(V) && (has_zero32(x0) || has_zero32(x1) || has_zero32(x2) || has_zero32(x3)))
    return false;
  if (stops_at_escapes(V)) {
    bool n_or_i = false;
    for (uint64_t x : {x0, x1, x2, x3})
      n_or_i |= has_zero32(x ^ 0x0000004E0000004Eull) || has_zero32(x ^ 0x0000004900000049ull);
    if (n_or_i && holds_escape(p, p_end, 8)) return false;
  }
  const uint64_t y0 = (x0 | x0 >> 24) & 0xFFFF, y1 = (x1 | x1 >> 24) & 0xFFFF;
  const uint64_t y2 = (x2 | x2 >> 24) & 0xFFFF, y3 = (x3 | x3 >> 24) & 0xFFFF;
  store64(o, y0 | y1 << 16 | y2 << 32 | y3 << 48);
  return true;
}

// Block lookups, for the kernels with vector tests (Steps::block_chars not
// 0). A block's characters are first tested with vectors: all below
// U+10000, and which of them stop the kernel whatever their entry (NUL
// where it stops, an escape's beginning). Then each is looked up with a
// scalar load (which on this kind of processor outruns a gather, and
// shares no unit with the vector tests), four entries merged into one
// 64-bit store into a staging buffer; entries of 0 other than NUL's are
// found from the merged words at once; and the bytes of the characters up
// to the first that stops are squeezed out of the staging buffer in
// vectors (Steps::pack) and stored exactly.
constexpr size_t kBlock = 256;

struct block_tests {
  uint64_t stops[kBlock / 64];  // a bit for each character that stops the block
  uint32_t wide;                // a bit for each 16 characters with one from 0x80
  bool ascii;                   // all below 0x80
  bool bmp;                     // all below 0x10000
};

// The first character of a block that the bits of stops mark, kBlock if
// none.
KERNEL_INLINE size_t first_stop(const uint64_t *stops) {
  for (size_t w = 0; w < kBlock / 64; ++w)
    if (stops[w] != 0) return 64 * w + (size_t)__builtin_ctzll(stops[w]);
  return kBlock;
}

// The tests of a block, from the folder's tests of `lanes` characters at
// a time: whether all are ASCII and all of the BMP, and which sixteens
// hold a character from 0x80 (any_ascii_bmp), and
// which stop the kernel whatever their entry (lane_stops). Where neither
// NUL nor escapes stop the kernel, only characters from U+10000 do, and
// the first settles whether the block has any.
template <typename Steps, unsigned V>
KERNEL_INLINE void test_block(const unsigned char *p, const unsigned char *p_end, block_tests *t) {
  constexpr size_t L = Steps::lanes;
  Steps::any_ascii_bmp(p, t);
  if (V == KERNEL_PLAIN && t->bmp) {
    for (uint64_t &s : t->stops) s = 0;
    return;
  }
  for (size_t w = 0; w < kBlock / 64; ++w) {
    uint64_t stops = 0;
#pragma GCC unroll 8
    for (size_t j = 0; j < 64 / L; ++j) {
      const unsigned char *q = p + 256 * w + 4 * L * j;
      stops |= (uint64_t)Steps::template lane_stops<V>(q, p_end) << (L * j);
    }
    t->stops[w] = stops;
  }
}

// Which of the 64 characters at p are NUL, a bit for each.
template <typename Steps>
KERNEL_INLINE uint64_t nul_bits(const unsigned char *p) {
  constexpr size_t L = Steps::lanes;
  uint64_t bits = 0;
  for (size_t j = 0; j < 64 / L; ++j) bits |= (uint64_t)Steps::nul_lanes(p + 4 * L * j) << (L * j);
  return bits;
}

// The entries of the four characters at q, all below U+10000, merged into
// one word, first character lowest.
KERNEL_INLINE uint64_t four_entries(const uint16_t *index, const unsigned char *q) {
  return (uint64_t)index[load32(q)] | (uint64_t)index[load32(q + 4)] << 16 |
         (uint64_t)index[load32(q + 8)] << 32 | (uint64_t)index[load32(q + 12)] << 48;
}
// The same of any four characters, by their low 16 bits: for those from
// U+10000 after the first stop, whose entries are never used.
KERNEL_INLINE uint64_t four_entries_low(const uint16_t *index, const unsigned char *q) {
  return (uint64_t)index[load16(q)] | (uint64_t)index[load16(q + 4)] << 16 |
         (uint64_t)index[load16(q + 8)] << 32 | (uint64_t)index[load16(q + 12)] << 48;
}

// The first block of a call, packed by the folder's packing that finds
// the entries of 0 as it goes (pack_to_stop): after a character without a
// form the next
// is often near (text in a script the encoding lacks), so the lookups go
// 32 characters at a time and end at the first 32 with an entry of 0, and
// a stop does not cost the lookups of the rest of the block, which the
// next call would make again. The later blocks of a call look up all at
// once, which is faster where nothing stops them.
template <typename Steps, unsigned V>
KERNEL_INLINE bool convert_first_block(const uint16_t *index, const block_tests &t, size_t tested,
                                       const unsigned char *&p, unsigned char *&o) {
  const size_t fours = (tested + 3) / 4;
  alignas(64) uint64_t staging[kBlock / 4];
  size_t looked = 0;
  while (looked < fours) {
    uint64_t zero_lanes = 0;
    if (t.bmp && looked + 8 <= fours) {
      // A whole 32 of the BMP in one stretch, unrolled: after each
      // character without a form the next call's text goes through here,
      // and a loop of its own counted for each four cost that text about
      // 3% of its time.
#pragma GCC unroll 8
      for (size_t k = looked; k < looked + 8; ++k) {
        const uint64_t w = four_entries(index, p + 16 * k);
        staging[k] = w;
        zero_lanes |= (w - 0x0001000100010001ull) & ~w;
      }
      looked += 8;
    } else {
      const size_t to = looked + 8 < fours ? looked + 8 : fours;
      for (size_t k = looked; k < to; ++k) {
        const uint64_t w =
            t.bmp ? four_entries(index, p + 16 * k) : four_entries_low(index, p + 16 * k);
        staging[k] = w;
        zero_lanes |= (w - 0x0001000100010001ull) & ~w;
      }
      looked = to;
    }
    if ((zero_lanes & 0x8000800080008000ull) != 0) break;
  }
  // Lookups that NULs ended leave the rest to the next block.
  const size_t limit = 4 * looked < tested ? 4 * looked : tested;
  const size_t n = Steps::template pack_to_stop<V>(staging, p, limit, o);
  p += 4 * n;
  return n < limit || (n == tested && n != kBlock);
}

// A block of kBlock characters at p, converted up to the first that stops
// the kernel: true if one does (every one that stops the block stops the
// kernel). The room must hold 2 * kBlock bytes. The first block of a call
// may go its own way (convert_first_block).
template <typename Steps, unsigned V>
KERNEL_INLINE bool convert_block(const uint16_t *index, const unsigned char *&p,
                                 const unsigned char *p_end, unsigned char *&o, bool first) {
  block_tests t;
  test_block<Steps, V>(p, p_end, &t);
  const size_t tested = first_stop(t.stops);
  if (tested == kBlock && t.ascii) {
    Steps::narrow_block(p, o);
    p += 4 * kBlock;
    o += kBlock;
    return false;
  }
  // A block whose ASCII comes in runs takes the folder's own way where it
  // has one: the runs narrowed, the rest looked up without the staging
  // buffer.
  if constexpr (Steps::by_runs) {
    if (Steps::runs_pay(t.wide)) return Steps::template convert_runs<V>(index, t, tested, p, o);
  }
  if (first) return convert_first_block<Steps, V>(index, t, tested, p, o);
  // Only up to the first character that the tests stop at, in fours.
  const size_t fours = (tested + 3) / 4;
  alignas(64) uint64_t staging[kBlock / 4];
  if (t.bmp && fours == kBlock / 4) {
    // The whole block, each character an index position as it stands.
#pragma GCC unroll 8
    for (size_t k = 0; k < kBlock / 4; ++k) staging[k] = four_entries(index, p + 16 * k);
  } else if (t.bmp) {
#pragma GCC unroll 4
    for (size_t k = 0; k < fours; ++k) staging[k] = four_entries(index, p + 16 * k);
  } else {
    // Characters from U+10000 (after the first stop) are looked up by
    // their low 16 bits.
    for (size_t k = 0; k < fours; ++k) {
      const uint64_t x0 = load64(p + 16 * k), x1 = load64(p + 16 * k + 8);
      staging[k] = (uint64_t)index[(uint16_t)x0] | (uint64_t)index[(uint16_t)(x0 >> 32)] << 16 |
                   (uint64_t)index[(uint16_t)x1] << 32 |
                   (uint64_t)index[(uint16_t)(x1 >> 32)] << 48;
    }
  }
  if constexpr (Steps::packs_to_stop) {
    // The folder's packing finds the entries of 0 as it goes.
    const size_t n = Steps::template pack_to_stop<V>(staging, p, tested, o);
    p += 4 * n;
    return n != kBlock;
  }
  for (size_t k = fours; k < (fours + 15) / 16 * 16; ++k) staging[k] = 1;  // not 0: no stop
  // The bits are or'd as they come: an array of them read back as one
  // vector would wait for their stores.
  uint64_t z[kBlock / 64] = {};
  uint64_t any_zero = 0;
  for (size_t w = 0; w < (fours + 15) / 16; ++w) {
    z[w] = Steps::zero_group(staging + 16 * w);
    any_zero |= z[w];
  }
  if (any_zero != 0) {
    // NUL's entry is its byte (where NUL stops, it stops before this).
    for (size_t w = 0; w < kBlock / 64; ++w)
      if (z[w] != 0) t.stops[w] |= z[w] & (stops_at_nul(V) ? ~0ull : ~nul_bits<Steps>(p + 256 * w));
  }
  const size_t n = tested == 0 ? 0 : first_stop(t.stops);
  if (n != 0) {
    o += Steps::pack(staging, n, o);
    p += 4 * n;
  }
  return n != kBlock;
}

// The loop of every kernel: a block where the kernel has block lookups,
// a run of ASCII as wide as the kernel narrows it (if it has such a step),
// else eight characters through the table, else one at a time up to the
// character that stops the kernel. The
// input's last bytes, where they are no whole character, are left alone
// (but for the test of a cut escape).
template <typename Steps, unsigned V>
KERNEL_INLINE size_t run(const double_byte_table *table, const unsigned char *in, size_t bytes,
                         unsigned char *out, size_t room, size_t *written) {
  constexpr size_t W = Steps::ascii_width;
  const uint16_t *const index = table->forms;
  const unsigned char *p = in;
  const unsigned char *const p_end = in + bytes;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  bool first = true;
  for (;;) {
    const size_t left = (size_t)(p_end - p) / 4;
    const size_t space = (size_t)(o_end - o);
    if constexpr (Steps::block_chars != 0) {
      if (left >= kBlock && space >= 2 * kBlock) {
        if (convert_block<Steps, V>(index, p, p_end, o, first)) break;
        first = false;
        continue;
      }
    }
    // A glance at the first and the last spares the attempt in Chinese
    // text and after a lone newline.
    if (W != 0 && left >= W && space >= W && load32(p) < 0x80 && load32(p + 4 * (W - 1)) < 0x80 &&
        Steps::template narrow_ascii<V>(p, p_end, o)) {
      p += 4 * W;
      o += W;
      continue;
    }
    if (left >= 8 && space >= 16) {
      if (lookup_eight<Steps, V>(index, p, p_end, o)) continue;
      // Something in the eight needs care: one at a time up to it.
      size_t k = 0;
      while (k < 8 && convert_one<V>(index, p, p_end, o, o_end)) ++k;
      if (k < 8) break;
      continue;
    }
    if (left == 0 || !convert_one<V>(index, p, p_end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in);
}

// The steps without vector instructions: the scalar kernel's, eight
// ASCII characters narrowed at a time in general-purpose registers.
struct scalar_steps {
  static constexpr size_t block_chars = 0;
  static constexpr bool by_runs = false;
  static constexpr bool packs_to_stop = false;
  static constexpr size_t ascii_width = 8;
  template <unsigned V>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    return narrow_eight_ascii_scalar<V>(p, p_end, o);
  }
  static KERNEL_INLINE bool escape_in_eight(const unsigned char *p, const unsigned char *p_end,
                                            uint64_t w0, uint64_t w1) {
    return escape_in_eight_scalar(p, p_end, w0, w1);
  }
  static KERNEL_INLINE uint64_t pack_four(uint64_t w, unsigned *len) {
    return pack_four_shifting(w, len);
  }
};

}  // namespace code_points_to_double_byte
}  // namespace

#endif
