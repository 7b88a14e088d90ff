/*
 * What the fast paths and kernels know of a double-byte encoding (ASCII as
 * itself, every other character a lead and a trail byte): its two lookup
 * tables and the ranges of its bytes. Each double-byte encoding gives one
 * in its header, with its traits; a kernel takes it as a parameter, so the
 * same kernels serve every encoding of this shape.
 */
#ifndef DOUBLE_BYTE_TABLE_H
#define DOUBLE_BYTE_TABLE_H

#include <stdint.h>

// The four-byte codes of a double-byte encoding that has them beside its
// pairs: a lead 0x81..0xFE, a digit 0x30..0x39, a lead and a digit, whose
// pointer is ((b0 - 0x81) * 10 + b1 - 0x30) * 1260 + (b2 - 0x81) * 10 +
// b3 - 0x30. The pointers below bmp_pointers are characters of the BMP
// in no order that arithmetic gives, by a lookup; from supplementary on,
// the code points from U+10000 in order, up to U+10FFFF; every other
// pointer has no character.
struct four_byte_forms {
  // By pointer below bmp_pointers, and one entry after, so that 32 bits
  // read at any entry stay in the table: the code point, or 0 where the
  // fast paths leave the character to the readers and writers (U+FEFF,
  // U+FFFE and U+FFFF; no pointer gives a surrogate).
  const uint16_t *code_points;
  uint32_t bmp_pointers;
  uint32_t supplementary;
};

struct double_byte_table {
  // By code point of the Basic Multilingual Plane: the bytes to write as
  // one little-endian 16-bit store (first byte low; for ASCII the byte
  // itself, NUL's entry 0), or 0 where the character has no form of one or
  // two bytes that a lookup gives (no form, four bytes, a byte of its own
  // such as GBK's 0x80): beyond ASCII every form is two bytes. 0 for the
  // surrogates, U+FEFF, U+FFFE and U+FFFF, which are the readers' to
  // decide. A two-byte form's second byte is never 0.
  const uint16_t *forms;
  // By the raw little-endian byte pair (lead | trail << 8): the code point,
  // or 0 where the pair is not a two-byte code. Every code point here is
  // of the BMP and beyond ASCII; 0x10001 entries, so that 32 bits read at
  // any entry stay in the table.
  const uint16_t *pairs;
  // The ranges of lead and trail bytes of every pair the table has. Every
  // lead is from 0x80 (a byte below is ASCII); where a trail may be below
  // 0x80 too, a kernel cannot tell the leads of a run of bytes from 0x80
  // by their places in it, and takes each pair from the one before.
  unsigned char lead_min, lead_max, trail_min, trail_max;
  // Only in the table a pairing to UTF-8 gives its kernel (with_utf8_forms
  // in encodings/double_byte_utf8_forms.h): by the two bytes where a
  // character starts, its UTF-8 form and length. An encoding's own table
  // has none, and a kernel to UTF-8 given that takes the slower steps.
  const uint32_t *utf8_forms = nullptr;
  // The four-byte codes, where the encoding has them (none by default).
  const four_byte_forms *four_byte = nullptr;
};

// A table of pairs with the entry after it (see pairs above).
struct double_byte_pairs {
  uint16_t ucs4[0x10000];
  uint16_t after = 0;
};

// A direct index by code point (see forms above).
struct double_byte_forms {
  uint16_t form[0x10000];
};

#endif
