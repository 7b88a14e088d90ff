/*
 * The steps every UCS-4LE to GB2312 kernel is made of, and the scalar
 * reference for each: one character at a time, eight characters looked up
 * in the direct index and stored with their exact lengths, and the loop
 * that runs them. A kernel supplies its own ASCII narrowing and its way of
 * packing variable-length groups (an Isa type); everything here is inlined
 * into it, so each kernel is one function compiled for its instruction set.
 *
 * Index entries (gb2312_tables.h) hold a character's bytes as one 16-bit
 * little-endian word with bit 15 set; bit 7 tells a two-byte character.
 * Four entries side by side in a 64-bit word are four characters' bytes,
 * with the second byte of each one-byte character to be squeezed out.
 */
#ifndef UCS4_GB2312_COMMON_H
#define UCS4_GB2312_COMMON_H

#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "encodings/gb2312_tables.h"
#include "kernels/kernel_isa.h"

// Each kernel's file compiles these steps for its own instruction set (a
// target pragma before it includes this header): they have internal
// linkage, so that no file's copy of a step can stand in for another's.
namespace {
namespace ucs4_gb2312 {

KERNEL_INLINE uint32_t load32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
KERNEL_INLINE uint64_t load64(const unsigned char *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
KERNEL_INLINE void store32(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }
KERNEL_INLINE void store64(unsigned char *p, uint64_t v) { memcpy(p, &v, 8); }

// The characters where the restoring variant may stop (the first
// characters of "NI--" and "IL--"). A group that holds one looks at the
// characters after it (holds_escape) and, if it may begin an escape,
// leaves the group to convert_one, which stops before it.
constexpr uint32_t kStopN = 0x4E, kStopI = 0x49;

KERNEL_INLINE uint16_t entry(uint32_t u) {
  return u < 0x10000 ? gb2312_bmp_index.euc[u] : (uint16_t)0;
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

// One character, the reference of every kernel: false, with nothing
// written, when it is not the kernel's or does not fit.
template <bool Stop>
KERNEL_INLINE bool convert_one(const unsigned char *&p, const unsigned char *const p_end,
                               unsigned char *&o, unsigned char *const end) {
  const uint32_t u = load32(p);
  const uint16_t e = entry(u);
  if (!(e & 0x8000)) return false;
  if (Stop && may_begin_escape(u, p, p_end)) return false;
  const unsigned len = gb2312_index_length(e);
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
  return (has_lane16(w0, 0x804E804E804E804Eull) || has_lane16(w1, 0x804E804E804E804Eull) ||
          has_lane16(w0, 0x8049804980498049ull) || has_lane16(w1, 0x8049804980498049ull)) &&
         holds_escape(p, p_end, 8);
}

// Four entries packed with their second bytes only where they are two-byte
// characters; the byte length (4 to 8) in *len. Without a bit-extract
// instruction: each lane shifted into place by the lengths before it.
KERNEL_INLINE uint64_t pack_four_shifting(uint64_t w, unsigned *len) {
  uint64_t packed = 0;
  unsigned shift = 0;
  for (int k = 0; k < 4; ++k) {
    const uint64_t lane = (w >> (16 * k)) & 0xFFFF;
    const uint64_t two = (lane >> 7) & 1;
    packed |= (lane & (0xFF | (two * 0xFF00))) << shift;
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

// Eight characters through the direct index: false, with nothing written,
// unless all eight are the kernel's. The room must hold 16 bytes.
template <typename Isa, bool Stop>
KERNEL_INLINE bool lookup_eight(const unsigned char *&p, const unsigned char *p_end,
                                unsigned char *&o) {
  const uint64_t x0 = load64(p), x1 = load64(p + 8), x2 = load64(p + 16), x3 = load64(p + 24);
  if ((x0 | x1 | x2 | x3) & 0xFFFF0000FFFF0000ull) return false;  // beyond the index
  const uint16_t *const index = gb2312_bmp_index.euc;
  const uint64_t w0 = (uint64_t)index[(uint32_t)x0] | (uint64_t)index[x0 >> 32] << 16 |
                      (uint64_t)index[(uint32_t)x1] << 32 | (uint64_t)index[x1 >> 32] << 48;
  const uint64_t w1 = (uint64_t)index[(uint32_t)x2] | (uint64_t)index[x2 >> 32] << 16 |
                      (uint64_t)index[(uint32_t)x3] << 32 | (uint64_t)index[x3 >> 32] << 48;
  const uint64_t both = w0 & w1;
  if ((both & 0x8000800080008000ull) != 0x8000800080008000ull) return false;
  if (Stop && Isa::escape_in_eight(p, p_end, w0, w1)) return false;
  // No branch on the mix of lengths: mixed text would mispredict it, and
  // eight two-byte characters gained nothing from one of their own.
  unsigned n0, n1;
  const uint64_t a = Isa::pack_four(w0, &n0);
  const uint64_t b = Isa::pack_four(w1, &n1);
  store_exact_4_to_8(o, a, n0);
  store_exact_4_to_8(o + n0, b, n1);
  o += n0 + n1;
  p += 32;
  return true;
}

// Eight ASCII characters other than NUL (and 'N', 'I' when stopping) to
// eight bytes, without vector instructions; false, nothing written,
// otherwise.
template <bool Stop>
KERNEL_INLINE bool narrow_eight_ascii_scalar(const unsigned char *p, const unsigned char *p_end,
                                             unsigned char *o) {
  const uint64_t x0 = load64(p), x1 = load64(p + 8), x2 = load64(p + 16), x3 = load64(p + 24);
  if ((x0 | x1 | x2 | x3) & 0xFFFFFF80FFFFFF80ull) return false;
  if (has_zero32(x0) || has_zero32(x1) || has_zero32(x2) || has_zero32(x3)) return false;
  if (Stop) {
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

// Eight characters at a time through lookup_eight: the group of the
// kernels without a gather of their own.
template <bool Stop, typename Isa>
struct eight_at_a_time {
  static constexpr size_t chars = 8, room = 16;
  static KERNEL_INLINE bool convert(const unsigned char *&p, const unsigned char *p_end,
                                    unsigned char *&o) {
    return lookup_eight<Isa, Stop>(p, p_end, o);
  }
};

// The loop of every kernel: a run of ASCII as wide as the kernel narrows
// it (if it has such a step), else a group of characters as the kernel
// converts them (Isa::group), else one at a time up to the character that
// stops the kernel.
template <typename Isa, bool Stop>
KERNEL_INLINE size_t run(const unsigned char *in, size_t chars, unsigned char *out, size_t room,
                         size_t *written) {
  constexpr size_t W = Isa::ascii_width;
  using Group = typename Isa::template group<Stop>;
  const unsigned char *p = in;
  const unsigned char *const p_end = in + 4 * chars;
  unsigned char *o = out;
  unsigned char *const o_end = out + room;
  for (;;) {
    const size_t left = (size_t)(p_end - p) / 4;
    const size_t space = (size_t)(o_end - o);
    // A glance at the first and the last spares the attempt in Chinese
    // text and after a lone newline.
    if (W != 0 && left >= W && space >= W && load32(p) < 0x80 && load32(p + 4 * (W - 1)) < 0x80 &&
        Isa::template narrow_ascii<Stop>(p, p_end, o)) {
      p += 4 * W;
      o += W;
      continue;
    }
    if (left >= Group::chars && space >= Group::room) {
      if (Group::convert(p, p_end, o)) continue;
      // Something in the group needs care: one at a time up to it.
      size_t k = 0;
      while (k < Group::chars && convert_one<Stop>(p, p_end, o, o_end)) ++k;
      if (k < Group::chars) break;
      continue;
    }
    if (left == 0 || !convert_one<Stop>(p, p_end, o, o_end)) break;
  }
  *written = (size_t)(o - out);
  return (size_t)(p - in) / 4;
}

}  // namespace ucs4_gb2312
}  // namespace

// A kernel's two variants from its Isa type, as the table expects them.
#define UCS4_GB2312_KERNEL(name, Isa)                                                           \
  namespace {                                                                                   \
  size_t name##_convert(const unsigned char *in, size_t chars, unsigned char *out, size_t room, \
                        size_t *written) {                                                      \
    return ucs4_gb2312::run<Isa, false>(in, chars, out, room, written);                         \
  }                                                                                             \
  size_t name##_convert_stopping(const unsigned char *in, size_t chars, unsigned char *out,     \
                                 size_t room, size_t *written) {                                \
    return ucs4_gb2312::run<Isa, true>(in, chars, out, room, written);                          \
  }                                                                                             \
  }                                                                                             \
  extern const ucs4_gb2312_kernel ucs4_gb2312_##name##_kernel = {name##_convert,                \
                                                                 name##_convert_stopping};

#endif
