/*
 * Big5-HKSCS as the WHATWG Encoding Standard's big5 index has it
 * (HKSCS-2008 on Big5 with the Windows-950 additions): ASCII as single
 * bytes 0x00..0x7F and the pairs of the Big5 frame (big5_framing.h). The
 * internal code of a character is its bytes packed most significant first
 * (mb_to_inc).
 *
 * Reading: a pair of the index reads as its code point, supplementary ones
 * too; the four pairs 8862, 8864, 88A3 and 88A5 read as a letter and its
 * combining mark (U+00CA or U+00EA, then U+0304 or U+030C). They are given
 * as two UCS-4 values by inc_to_ucs4, which the engine converts a value at
 * a time into any target: one code of the source that is two characters
 * elsewhere needs nothing of the handle, whereas a composite key spread on
 * output would have to be a code of the target, a code no target but this
 * one knows. A lead whose next byte makes no pair is illegal alone where
 * that byte is ASCII, which is then read again, and takes the byte along
 * otherwise (illegal_lead_length); 0x80 and 0xFF are illegal alone, a lead
 * at the end of the input is incomplete.
 *
 * Writing: each code point with the pair the index and the encoder's
 * choices give (the Big5 pair where there is one, gen_big5hkscs_tables.py);
 * U+00CA and U+00EA alone as 8866 and 88A7. A letter followed by its mark
 * goes back to its one pair through the composites of the descriptor, which
 * the engine attaches to every handle from a source of code points: the
 * source's reader and the composite matching hold the letter back, across
 * calls too, until the next character tells, and the composite's key
 * reaches ucs4_to_inc unchanged, since a source of code points converts
 * its codes to UCS-4 as they are. A combining mark alone has no form.
 */
#include "encodings/BIG5-HKSCS.h"

#include "encodings/encoding_common.h"

namespace {

// The composites of the four sequences, in the order of their pairs.
constexpr comp_entry build_composite(size_t i) {
  return big5hkscs_composite(big5hkscs_sequences[i]);
}
constexpr comp_entry big5hkscs_composites[BIG5HKSCS_SEQUENCE_COUNT] = {
    build_composite(0), build_composite(1), build_composite(2), build_composite(3)};
static_assert(BIG5HKSCS_SEQUENCE_COUNT == 4);

// The pointer of a lead and the byte after it, or BIG5_POINTER_COUNT where
// the byte is no trail.
inline unsigned pointer_of(unsigned lead, unsigned trail) {
  return big5_is_trail(trail) ? big5_pointer(lead, trail) : BIG5_POINTER_COUNT;
}

// Whether a lead and the byte after it read as a character.
bool pair_reads(unsigned lead, unsigned trail) {
  const unsigned pointer = pointer_of(lead, trail);
  return pointer < BIG5_POINTER_COUNT &&
         (big5hkscs_index[pointer] != 0 || big5hkscs_sequence_at(pointer) != nullptr);
}

// The pair of a code point of the BMP, 0 where it has none.
uint16_t bmp_form(uint32_t u) { return u < 0x10000 ? big5hkscs_forms.form[u] : (uint16_t)0; }

// The pointer a supplementary code point is written with, or
// BIG5_POINTER_COUNT.
unsigned supplementary_pointer(uint32_t u) {
  size_t lo = 0, hi = BIG5HKSCS_SUPPLEMENTARY_COUNT;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (big5hkscs_supplementary_forms[mid].ucs4 < u)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < BIG5HKSCS_SUPPLEMENTARY_COUNT && big5hkscs_supplementary_forms[lo].ucs4 == u
             ? big5hkscs_supplementary_forms[lo].pointer
             : BIG5_POINTER_COUNT;
}

constexpr unsigned letter_pointers[2] = {big5hkscs_letter_pointer(0x00CA),
                                         big5hkscs_letter_pointer(0x00EA)};
static_assert(big5hkscs_sequences[0].letter == 0x00CA && big5hkscs_sequences[2].letter == 0x00EA);

}  // namespace

extern "C" {

int32_t read_big5hkscs_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                            uint32_t *inc) {
  return read_double_byte_char<is_ascii_byte, big5_is_lead, pair_reads>(st, inbuf, inbytesleft,
                                                                        inc);
}

int32_t output_big5hkscs_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                              size_t outbytesleft) {
  return output_packed_inc(st, inc, outbuf, outbytesleft);
}

int32_t ucs4_to_big5hkscs_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len) {
  (void)ucs4_len;  // exactly one value is converted; callers pass at least one
  const uint32_t u = *ucs4;
  if (ascii_or_pair_inc<bmp_form>(u, inc)) return 4;
  if (u == 0x00CA || u == 0x00EA) {
    *inc = big5hkscs_pointer_inc(letter_pointers[u == 0x00EA]);
    return 4;
  }
  if (u < 0x10000) return 0;
  if (u <= 0x10FFFF) {
    const unsigned p = supplementary_pointer(u);
    if (p == BIG5_POINTER_COUNT) return 0;
    *inc = big5hkscs_pointer_inc(p);
    return 4;
  }
  // A composite's key, as the composite matching made it.
  for (const comp_entry &e : big5hkscs_composites) {
    if (e.key == u) {
      *inc = u & 0xFFFFu;
      return 4;
    }
  }
  return 0;
}

int32_t big5hkscs_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc) {
  if (inc < 0x80) {
    *ucs4 = inc;
    *ucs4_len = 4;
    return 4;
  }
  if (inc > 0xFFFF || !big5_is_lead(inc >> 8)) return 0;
  const unsigned p = pointer_of(inc >> 8, inc & 0xFF);
  if (p == BIG5_POINTER_COUNT) return 0;
  if (big5hkscs_index[p] != 0) {
    *ucs4 = big5hkscs_index[p];
    *ucs4_len = 4;
    return 4;
  }
  const big5hkscs_sequence *s = big5hkscs_sequence_at(p);
  if (s == nullptr) return 0;
  ucs4[0] = s->letter;
  ucs4[1] = s->mark;
  *ucs4_len = 8;
  return 8;
}

// Names in the usual spellings; none is one of Big5's (BIG5, CP950 and
// theirs).
constexpr const char *big5hkscs_aliases[] = {"BIG5HKSCS", "BIG5-HKSCS:2008", "BIG5HKSCS:2008",
                                             "HKSCS",     "BIG5-HKSCS-2008", "X-BIG5-HKSCS",
                                             NULL};

// Big5-HKSCS has no host wide-character form: no wide-character slots.
ENCODING_DESC_BEGIN
constinit const encoding_desc big5hkscs_desc = family_encoding<big5hkscs_encoding>(
    "BIG5-HKSCS", big5hkscs_aliases,
    {.composites = big5hkscs_composites, .composites_len = BIG5HKSCS_SEQUENCE_COUNT});
ENCODING_DESC_END

}  // extern "C"
