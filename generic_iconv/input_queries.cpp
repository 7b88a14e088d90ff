/*
 * Questions a caller may ask about input it holds, answered by the
 * handle's own source reader, so that a caller never needs rules of its
 * own for an encoding. Nothing here changes the handle: the reader runs on
 * a copy of the record, with a copy of the private data where the
 * descriptor says it is a plain block (udata_size); any other source's
 * private data (which the copy shares) is saved before and restored after
 * each character.
 */
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include "generic_iconv/engine_internal.h"

namespace {

// One character of the source at p as the conversion loop would read it:
// its length, and *error the reader's errno (0 for a character). An
// incomplete character takes all that is left.
size_t read_one(const generic_iconv_state *st, const unsigned char *p, size_t left, uint32_t *inc,
                int *error) {
  generic_iconv_state copy;
  memcpy(&copy, st, sizeof copy);
  copy._errno = 0;
  copy.raw_len = 0;
  const encoding_desc *from = st->from_enc;
  // Private data that is a plain block is read from a private copy, so
  // that not even a checkpoint of the handle's changes (a block with no
  // slots to save it, as UCS-4's byte-order word, could not be kept any
  // other way). Any other is saved and restored by its slots.
  alignas(max_align_t) unsigned char block[GENERIC_UDATA_COPY_MAX];
  const bool own =
      st->from_enc_udata != NULL && from->udata_size != 0 && from->udata_size <= sizeof block;
  if (own) {
    memcpy(block, st->from_enc_udata, from->udata_size);
    copy.from_enc_udata = block;
    if (st->to_enc_udata == st->from_enc_udata) copy.to_enc_udata = block;
  } else if (from->save_udata != NULL) {
    from->save_udata(st->from_enc_udata);
  }
  const int32_t len = read_source_char(&copy, p, left, inc);
  if (!own && from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);
  *error = copy._errno;
  if (copy._errno == EINVAL) return left;
  return len > 0 ? (size_t)len : 1;
}

// Whether the n codes at c (1 <= n <= GENERIC_PENDING_MAX) are, or begin,
// an escape of one of `kinds`.
bool begins_escape(const generic_iconv_state *st, unsigned kinds, const uint32_t *c, size_t n) {
  const encoding_desc *from = st->from_enc;
  const uint32_t *prefixes[2] = {(kinds & ESCAPE_KIND_NON_ID) ? from->non_id_prefix : NULL,
                                 (kinds & ESCAPE_KIND_ILLEGAL) ? from->illegal_prefix : NULL};
  for (const uint32_t *prefix : prefixes) {
    if (prefix == NULL) continue;
    bool fits = true;
    for (size_t i = 0; i < n && fits; ++i)
      fits = i < 4 ? c[i] == prefix[i] : from->hex_to_int(c[i]) != -1;
    if (fits) return true;
  }
  return false;
}

}  // namespace

size_t _generic_iconv_illegal_length(generic_iconv_state *st, const char *inbuf,
                                     size_t inbytesleft) {
  if (is_no_handle(st) || inbuf == NULL || inbytesleft == 0) return 0;
  uint32_t inc = GENERIC_INC_NONE;
  int error = 0;
  return read_one(st, (const unsigned char *)inbuf, inbytesleft, &inc, &error);
}

size_t _generic_iconv_clean_end(generic_iconv_state *st, const char *inbuf, size_t inbytesleft) {
  if (is_no_handle(st) || inbuf == NULL) return 0;
  // What a call may hold back or stop before: the start of an escape it
  // restores, or of text that may read as one where look-alikes are
  // escaped; and where runs are restored only as well-formed text, the end
  // of an escape that a run may go on from.
  unsigned kinds = 0;
  if (st->flags & GENERIC_RESTORE_NON_ID) kinds |= ESCAPE_KIND_NON_ID;
  if (st->flags & GENERIC_RESTORE_ILLEGAL) kinds |= ESCAPE_KIND_ILLEGAL;
  if (protects_lookalikes(st)) kinds |= ESCAPE_KIND_NON_ID | ESCAPE_KIND_ILLEGAL;
  const bool runs = restores_well_formed(st);
  if (kinds == 0) return inbytesleft;
  const unsigned char *p = (const unsigned char *)inbuf;
  // The last codes read, oldest first, and where each began.
  const size_t keep = GENERIC_PENDING_MAX;
  uint32_t last[GENERIC_PENDING_MAX];
  size_t starts[GENERIC_PENDING_MAX];
  size_t held = 0;
  size_t clean = 0;
  size_t at = 0;
  while (at < inbytesleft) {
    uint32_t inc = GENERIC_INC_NONE;
    int error = 0;
    const size_t len = read_one(st, p + at, inbytesleft - at, &inc, &error);
    if (error == EINVAL) break;
    if (held == keep) {
      memmove(last, last + 1, (keep - 1) * sizeof last[0]);
      memmove(starts, starts + 1, (keep - 1) * sizeof starts[0]);
      --held;
    }
    // An illegal sequence breaks any escape, as the loop finds.
    last[held] = error != 0 ? GENERIC_INC_NONE : inc;
    starts[held] = at;
    ++held;
    at += len;
    // The end is clean when no run of the last codes begins an escape, and
    // the last character reads the same without what follows it (a lead
    // byte that is illegal only before the byte after it would be cut).
    bool escape = false;
    for (size_t k = held > keep - 1 ? held - (keep - 1) : 0; k < held && !escape; ++k)
      escape = begins_escape(st, kinds, last + k, held - k);
    if (!escape && runs && held == keep) escape = begins_escape(st, ESCAPE_KIND_NON_ID, last, keep);
    if (escape) continue;
    int cut_error = 0;
    uint32_t cut_inc = GENERIC_INC_NONE;
    (void)read_one(st, p + starts[held - 1], len, &cut_inc, &cut_error);
    if (cut_error != EINVAL) clean = at;
  }
  return clean;
}
