/*
 * GB 18030-2022: ASCII as single bytes 0x00..0x7F, the two-byte codes it
 * shares with GBK (gb18030_tables.h), and four-byte codes for every other
 * Unicode scalar value: those of U+0080..U+FFFF by the standard's ranges
 * (the generated gb18030_bmp_ranges), those of U+10000..U+10FFFF by its
 * formula. Every scalar value has exactly one form and every form one
 * scalar value. The internal code of a character is its bytes packed most
 * significant first (mb_to_inc), so ASCII codes are their code points and a
 * four-byte code such as 0x81308130 stays below the composite keys.
 *
 * The standard has no single byte 0x80 (GBK's euro sign): it is illegal
 * here, as 0xFF is; U+20AC is A2E3.
 *
 * Illegal input is cut as the WHATWG Encoding Standard's gb18030 decoder
 * cuts it, so that nothing that could begin a character is swallowed:
 *  - a lead followed by a digit begins a four-byte code; if its third byte
 *    is not a lead or its fourth not a digit, the lead alone is illegal and
 *    the bytes after it are read again;
 *  - four bytes of the right form whose pointer has no code point are one
 *    illegal sequence of four;
 *  - a lead followed by any other byte that is not its trail is illegal
 *    alone if that byte is ASCII, else together with it (illegal_lead_length);
 *  - 0x80 and 0xFF are illegal alone.
 * When the input ends where the length of the sequence is not yet known
 * (after a lead, a lead and a digit, or three bytes of a four-byte form),
 * the reader asks for more (EINVAL), so a text split anywhere reads the
 * same.
 */
#include "encodings/GB18030.h"

#include <errno.h>

#include <iterator>

#include "encodings/encoding_common.h"
#include "encodings/gb18030_tables.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "platform/icv_assert.h"

namespace {

constexpr uint32_t BMP_FOUR_BYTE_POINTERS = GB18030_BMP_FOUR_BYTE_POINTERS;

constexpr size_t RANGES_LEN = std::size(gb18030_bmp_ranges);

// The runs again, with their lengths and in code point order, for the
// writer's search.
struct bmp_run {
  uint32_t ucs4;
  uint32_t pointer;
  uint32_t len;
};
struct bmp_runs_table {
  bmp_run run[RANGES_LEN];
};

constexpr bmp_runs_table build_runs_by_code_point() {
  bmp_runs_table t{};
  for (size_t i = 0; i < RANGES_LEN; ++i) {
    const uint32_t end =
        i + 1 < RANGES_LEN ? gb18030_bmp_ranges[i + 1].pointer : BMP_FOUR_BYTE_POINTERS;
    bmp_run r{gb18030_bmp_ranges[i].ucs4, gb18030_bmp_ranges[i].pointer,
              end - gb18030_bmp_ranges[i].pointer};
    size_t k = i;
    for (; k > 0 && t.run[k - 1].ucs4 > r.ucs4; --k) t.run[k] = t.run[k - 1];
    t.run[k] = r;
  }
  return t;
}

constexpr bmp_runs_table runs_by_code_point = build_runs_by_code_point();

// The runs start at pointer 0, rise, and in code point order neither
// overlap nor reach a surrogate or a character with a shorter form.
constexpr bool runs_are_sound() {
  if (gb18030_bmp_ranges[0].pointer != 0) return false;
  for (size_t i = 1; i < RANGES_LEN; ++i)
    if (gb18030_bmp_ranges[i].pointer <= gb18030_bmp_ranges[i - 1].pointer) return false;
  for (size_t i = 0; i < RANGES_LEN; ++i) {
    const bmp_run &r = runs_by_code_point.run[i];
    if (i + 1 < RANGES_LEN && r.ucs4 + r.len > runs_by_code_point.run[i + 1].ucs4) return false;
    for (uint32_t u = r.ucs4; u < r.ucs4 + r.len; ++u)
      if (u < 0x80 || u > 0xFFFF || (u >= 0xD800 && u <= 0xDFFF) || gb18030_bmp_index.form[u] != 0)
        return false;
  }
  return true;
}
static_assert(runs_are_sound());

bool is_four_byte_form(const unsigned char mb[4]) {
  return gb18030_is_lead(mb[0]) && gb18030_is_four_byte_digit(mb[1]) && gb18030_is_lead(mb[2]) &&
         gb18030_is_four_byte_digit(mb[3]);
}

// The four-byte code at inbuf, whose first two bytes are a lead and a
// digit.
int32_t read_four_byte(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc) {
  if (inbytesleft < 3) {
    st->_errno = EINVAL;
    return 0;
  }
  if (!gb18030_is_lead(inbuf[2])) {
    st->_errno = EILSEQ;
    return 1;
  }
  if (inbytesleft < 4) {
    st->_errno = EINVAL;
    return 0;
  }
  if (!gb18030_is_four_byte_digit(inbuf[3])) {
    st->_errno = EILSEQ;
    return 1;
  }
  if (gb18030_pointer_to_ucs4(gb18030_four_byte_pointer(inbuf)) == GENERIC_INC_NONE) {
    st->_errno = EILSEQ;
    return 4;
  }
  *inc = mb_to_inc(inbuf, 4);
  return 4;
}

}  // namespace

uint32_t gb18030_bmp_pointer_to_ucs4_by_search(uint32_t pointer) {
  if (pointer < BMP_FOUR_BYTE_POINTERS) {
    // The last run that starts at or before the pointer.
    size_t lo = 0, hi = RANGES_LEN;
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      if (gb18030_bmp_ranges[mid].pointer <= pointer)
        lo = mid;
      else
        hi = mid;
    }
    return gb18030_bmp_ranges[lo].ucs4 + (pointer - gb18030_bmp_ranges[lo].pointer);
  }
  return GENERIC_INC_NONE;
}

uint32_t gb18030_ucs4_to_pointer_by_search(uint32_t ucs4) {
  if (ucs4 < 0x80 || ucs4 >= 0x10000) return GENERIC_INC_NONE;
  size_t lo = 0, hi = RANGES_LEN;
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (runs_by_code_point.run[mid].ucs4 <= ucs4)
      lo = mid;
    else
      hi = mid;
  }
  const bmp_run &r = runs_by_code_point.run[lo];
  // Below the first run, in a gap (surrogates, two-byte characters): none.
  if (ucs4 < r.ucs4 || ucs4 - r.ucs4 >= r.len) return GENERIC_INC_NONE;
  return r.pointer + (ucs4 - r.ucs4);
}

extern "C" {

int32_t read_gb18030_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                          uint32_t *inc) {
  ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
  // A digit is no trail: a lead before one begins a four-byte code, and
  // everything else is read as GBK reads it, but for its euro byte.
  if (inbytesleft >= 2 && gb18030_is_lead(inbuf[0]) && gb18030_is_four_byte_digit(inbuf[1]))
    return read_four_byte(st, inbuf, inbytesleft, inc);
  return read_double_byte_char<is_ascii_byte, gb18030_is_lead, gb18030_two_byte_ucs4>(
      st, inbuf, inbytesleft, inc);
}

int32_t output_gb18030_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                            size_t outbytesleft) {
  return output_packed_inc(st, inc, outbuf, outbytesleft);
}

// Every scalar value has a form; surrogates and values above U+10FFFF,
// which a UCS-4 source can hold, have none and are left to the policies.
int32_t ucs4_to_gb18030_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
  (void)ucs4_len;  // exactly one value is converted; callers pass at least one
  const uint32_t u = *ucs4;
  if (ascii_or_pair_inc<gb18030_two_byte_form>(u, inc)) return 4;
  const uint32_t pointer = gb18030_ucs4_to_pointer(u);
  if (pointer == GENERIC_INC_NONE) return 0;
  const uint32_t bytes = gb18030_pointer_bytes(pointer);
  const unsigned char mb[4] = {(unsigned char)bytes, (unsigned char)(bytes >> 8),
                               (unsigned char)(bytes >> 16), (unsigned char)(bytes >> 24)};
  *inc = mb_to_inc(mb, 4);
  return 4;
}

// Codes that are not a character of GB 18030 (what the reader would reject)
// have no Unicode form.
int32_t gb18030_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  unsigned char mb[4];
  const int n = inc_to_mb(inc, mb);
  uint32_t u;
  if (n == 1 && mb[0] < 0x80) {
    u = mb[0];
  } else if (n == 2) {
    u = gb18030_two_byte_ucs4(mb[0], mb[1]);
    if (u == 0) return 0;
  } else if (n == 4 && is_four_byte_form(mb)) {
    u = gb18030_pointer_to_ucs4(gb18030_four_byte_pointer(mb));
    if (u == GENERIC_INC_NONE) return 0;
  } else {
    return 0;
  }
  *ucs4 = u;
  *ucs4_len = 4;
  return 4;
}

constexpr const char *gb18030_aliases[] = {"CP54936", "WINDOWS-54936", NULL};

// GB 18030 has no host wide-character form (no wide-character slots) and
// no byte-order mark: its form of U+FEFF is a character wherever it stands.
ENCODING_DESC_BEGIN
constinit const encoding_desc gb18030_desc =
    family_encoding<gb18030_encoding>("GB18030", gb18030_aliases, {});
ENCODING_DESC_END

}  // extern "C"
