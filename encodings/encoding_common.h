/*
 * Steps shared by the encodings: packing the bytes of a multibyte character
 * into its internal code and back, writing such a code, what a lead byte
 * before a byte that cannot follow it amounts to, the reader and the
 * writer's first step of a double-byte encoding, the ASCII hexadecimal
 * digit values, and the slots that every descriptor shares.
 */
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include "encodings/encoding_traits.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "iconv_engine/generic_iconv.h"
#include "platform/icv_assert.h"

/* Packs up to four bytes, most significant first. */
inline uint32_t mb_to_inc(const unsigned char *mb, size_t len) {
  ICV_ASSERT(len <= 4);
  uint32_t inc = 0;
  for (size_t i = 0; i < len; ++i) inc = (inc << 8) | mb[i];
  return inc;
}

/* The reverse of mb_to_inc: the bytes from the most significant non-zero
 * byte down to the lowest (the code 0 is the single byte 0x00). Returns the
 * number of bytes, 1 to 4. */
inline int inc_to_mb(uint32_t inc, unsigned char mb[4]) {
  int n = (inc >> 24) ? 4 : (inc >> 16) ? 3 : (inc >> 8) ? 2 : 1;
  for (int i = 0; i < n; ++i) mb[i] = (unsigned char)(inc >> (8 * (n - 1 - i)));
  return n;
}

/* Writes the bytes of a packed code (inc_to_mb), all or nothing: the number
 * written, or 0 with E2BIG when they do not fit. */
int32_t output_packed_inc(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                          size_t outbytesleft);

/* The length of the illegal sequence that a lead byte makes with a byte that
 * cannot be its trail. An ASCII byte is text of its own: a stray lead must
 * not take a newline, quote, backslash or digit with it, so the lead alone is
 * illegal and the byte is read again. Any other byte joins the lead in one
 * illegal sequence, so that a policy that discards or escapes it covers
 * both. */
inline int32_t illegal_lead_length(unsigned next) { return next < 0x80 ? 1 : 2; }

constexpr bool is_ascii_byte(unsigned b) { return b < 0x80; }

/* A double-byte reader (ASCII, a lead and a trail byte) from its
 * encoding's facts: the bytes that are characters alone (IsSingle), those
 * that begin a pair (IsLead), and whether a lead and the byte after it are
 * a character (PairReads, a truth or a code point that is 0 for none). Any
 * other first byte is illegal alone; a lead at the end of the input asks
 * for more (EINVAL), so a text split anywhere reads the same; a lead
 * before a byte with which it makes no character is illegal as
 * illegal_lead_length cuts it. The internal code is the bytes packed. */
template <auto IsSingle, auto IsLead, auto PairReads>
inline int32_t read_double_byte_char(generic_iconv_state *st, const unsigned char *inbuf,
                                     size_t inbytesleft, uint32_t *inc) {
  ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
  const unsigned b0 = inbuf[0];
  if (IsSingle(b0)) {
    *inc = b0;
    return 1;
  }
  if (!IsLead(b0)) {
    st->_errno = EILSEQ;
    return 1;
  }
  if (inbytesleft < 2) {
    st->_errno = EINVAL;
    return 0;
  }
  const unsigned b1 = inbuf[1];
  if (!PairReads(b0, b1)) {
    st->_errno = EILSEQ;
    return illegal_lead_length(b1);
  }
  *inc = b0 << 8 | b1;
  return 2;
}

/* A double-byte writer's first step: ASCII as its byte, else the pair that
 * FormOf gives (its two bytes as the tables keep them, first byte low; 0
 * where there is none) as its bytes packed. False, with *inc untouched,
 * where the code point has neither, for the writer to look further. */
template <auto FormOf>
inline bool ascii_or_pair_inc(uint32_t u, uint32_t *inc) {
  if (u < 0x80) {
    *inc = u;
    return true;
  }
  const uint16_t form = FormOf(u);
  if (form == 0) return false;
  *inc = (uint32_t)(form & 0xFFu) << 8 | (uint32_t)(form >> 8);
  return true;
}

extern "C" int32_t ascii_hex_to_int(uint32_t inc);

/* A descriptor of the family from what is its own: its slots and facts.
 * The rest every encoding here shares: the replacement character and the
 * escape prefixes are the ASCII texts, which are internal codes of each
 * (the internal code of an ASCII character is its code point in all of
 * them), read with ASCII's hexadecimal digits; and a descriptor that gives
 * no unit size is a byte text. */
constexpr encoding_desc family_encoding(encoding_desc own) {
  own.non_id_chars = GENERIC_UCS4_NON_ID_CHARS;
  own.non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS;
  own.non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
  own.non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
  own.illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
  own.illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
  own.hex_to_int = ascii_hex_to_int;
  if (own.unit_size == 0) own.unit_size = 1;
  return own;
}

/* The same for an encoding of the family's shapes, from its traits: the
 * four functions every encoding has, its length facts, and what its shape
 * says of its units and internal codes; the rest, its own, is in own. */
template <typename Traits>
constexpr encoding_desc family_encoding(const char *name, const char *const *aliases,
                                        encoding_desc own) {
  own.read_char = Traits::read;
  own.output_char = Traits::output;
  own.inc_to_ucs4 = Traits::to_ucs4;
  own.ucs4_to_inc = Traits::from_ucs4;
  own.min_char_len = Traits::min_char_len;
  own.max_char_len = Traits::max_char_len;
  own.name = name;
  own.aliases = aliases;
  if (Traits::shape == ENCODING_CODE_POINTS) own.unit_size = 4;
  own.codes_are_code_points = Traits::shape != ENCODING_DOUBLE_BYTE;
  return family_encoding(own);
}

/* Around a descriptor's definition: designated initializers leave out the
 * slots a descriptor does not have, and GCC warns of each one left out. */
// _Pragma takes one string literal, which must not be cut.
// clang-format off
#define ENCODING_DESC_BEGIN \
  _Pragma("GCC diagnostic push") \
  _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")
// clang-format on
#define ENCODING_DESC_END _Pragma("GCC diagnostic pop")

#endif
