/*
 * UTF-8's byte forms, for everything that reads or writes UTF-8 itself:
 * the descriptor's reader and writer, the fast paths and their kernels.
 * The forms are those of the Unicode standard's table of well-formed byte
 * sequences: the shortest form of each scalar value, no encoded
 * surrogates, nothing above U+10FFFF, no 0xC0, 0xC1 or 0xF5 to 0xFF.
 */
#ifndef UTF8_FORM_H
#define UTF8_FORM_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

/* Whether a code point has a UTF-8 form: the scalar values, U+0000 to
 * U+10FFFF without the surrogates. */
inline constexpr bool utf8_has_form(uint32_t u) {
  return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

/* The bytes of the shortest form of a code point up to U+10FFFF: 1 to 4. */
inline constexpr int utf8_form_length(uint32_t u) {
  return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

/* The shortest form of a Unicode scalar value: 1 to 4 bytes in mb. */
inline int ucs4_to_utf8(uint32_t u, unsigned char mb[4]) {
  const int n = utf8_form_length(u);
  if (n == 1) {
    mb[0] = (unsigned char)u;
    return 1;
  }
  // The lead carries the length in its high bits and the highest bits of
  // the value; each continuation byte six bits below it.
  static constexpr unsigned char lead_bits[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (int i = n - 1; i > 0; --i) {
    mb[i] = (unsigned char)(0x80 | (u & 0x3F));
    u >>= 6;
  }
  mb[0] = (unsigned char)(lead_bits[n] | u);
  return n;
}

/* The length of the sequence a first byte begins: 1 for ASCII, 2 to 4 for
 * a lead byte, 0 for a byte that begins no well-formed sequence (a
 * continuation byte, 0xC0, 0xC1, 0xF5..0xFF). */
inline constexpr int utf8_lead_length(unsigned b0) {
  return b0 < 0x80 ? 1 : b0 < 0xC2 ? 0 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : b0 < 0xF5 ? 4 : 0;
}

/* The range the byte after a lead byte must lie in: 0x80..0xBF, narrower
 * for the four leads whose full range would admit overlong forms (E0, F0),
 * surrogates (ED) or values above U+10FFFF (F4). */
inline constexpr unsigned utf8_second_byte_min(unsigned b0) {
  return b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
}
inline constexpr unsigned utf8_second_byte_max(unsigned b0) {
  return b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
}

/* The code point of a well-formed sequence of len bytes (len as
 * utf8_lead_length gives it for the first). */
inline constexpr uint32_t utf8_decode(const unsigned char *s, int len) {
  if (len == 1) return s[0];
  uint32_t u = s[0] & (0x7Fu >> len);
  for (int i = 1; i < len; ++i) u = u << 6 | (s[i] & 0x3Fu);
  return u;
}

/* One well-formed sequence or one maximal ill-formed subpart at s, of the
 * left bytes there (at least one): its length, with its code point in *u;
 * or with *error EILSEQ the length of the subpart (the longest start of a
 * well-formed sequence, or else the single byte), so that what follows is
 * read again from the byte that broke the sequence; or 0 with *error
 * EINVAL where every byte left begins a well-formed sequence that the end
 * of the input cuts. *error is left alone for a sequence. */
inline int utf8_read_sequence(const unsigned char *s, size_t left, uint32_t *u, int *error) {
  const int len = utf8_lead_length(s[0]);
  if (len == 0) {
    *error = EILSEQ;
    return 1;
  }
  unsigned lo = utf8_second_byte_min(s[0]), hi = utf8_second_byte_max(s[0]);
  for (int i = 1; i < len; ++i) {
    if ((size_t)i == left) {
      *error = EINVAL;
      return 0;
    }
    if (s[i] < lo || s[i] > hi) {
      *error = EILSEQ;
      return i;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  *u = utf8_decode(s, len);
  return len;
}

#endif
