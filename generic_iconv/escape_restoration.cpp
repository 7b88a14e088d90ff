/*
 * Turning "NI--xx" and "IL--xx" escapes in the input back into the byte
 * they stand for. An escape cut off by the end of a call is held back in
 * pending_incs and completed by the next call.
 *
 * Held-back text that turns out to be no escape is released as text at
 * once, and the next character is converted without being tried as the
 * start of a new escape. So "NI-" held back and followed by "NI--41" gives
 * the text "NI-NI--41": an escape that starts inside or right after text
 * held back at a call boundary is not recognised. Callers who feed escapes
 * in pieces should cut the input between escapes. Where look-alikes are
 * escaped too, nothing is held back: the call stops before an escape it
 * cannot finish, with EINVAL, so that the text is searched whole.
 *
 * Where runs are restored only as well-formed text, the bytes that
 * adjacent NI-- escapes name are written only if the target's own reader
 * takes them for whole characters, none of them NUL: the escapes of one
 * character without a form come back as that character, and text that
 * merely looks like escapes can neither forge an ill-formed sequence nor
 * fuse with the character after it. Nothing is held back then: where the
 * input of a call ends inside what may still be an escape or a run, the
 * call stops before it with EINVAL, and the last call of a text decides
 * with what there is.
 */
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "platform/icv_assert.h"

namespace {

const uint32_t *escape_prefix(const generic_iconv_state *st, uint32_t first) {
  const encoding_desc *from = st->from_enc;
  if ((st->flags & GENERIC_RESTORE_ILLEGAL) && first == from->illegal_prefix[0])
    return from->illegal_prefix;
  if ((st->flags & GENERIC_RESTORE_NON_ID) && first == from->non_id_prefix[0])
    return from->non_id_prefix;
  return NULL;
}

unsigned char toDecml(const generic_iconv_state *st, uint32_t high, uint32_t low) {
  const int32_t i0 = st->from_enc->hex_to_int(high);
  const int32_t i1 = st->from_enc->hex_to_int(low);
  ICV_ASSERT(i0 != -1 && i1 != -1);
  return (unsigned char)(i0 * 16 + i1);
}

// The source's private data as after the `len` bytes at p, which are
// consumed, where the source keeps any: back to before them, then each
// character read again.
void settle_source(generic_iconv_state *st, const unsigned char *p, size_t len) {
  const encoding_desc *from = st->from_enc;
  if (from->restore_udata == NULL) return;
  from->restore_udata(st->from_enc_udata);
  for (size_t at = 0; at < len;) {
    uint32_t inc = GENERIC_INC_NONE;
    const int32_t r = read_source_char(st, p + at, len - at, &inc);
    st->_errno = 0;
    if (r <= 0) break;
    at += (size_t)r;
  }
  if (from->save_udata != NULL) from->save_udata(st->from_enc_udata);
}

// The target's private data, kept aside while something is tried on it:
// a copy where it is a plain block, else through its slots.
struct target_snapshot {
  alignas(max_align_t) unsigned char block[GENERIC_UDATA_COPY_MAX];
  bool copied = false;
};

// Whether the private data of `enc` at udata is a block the engine copies.
bool copies_udata(const encoding_desc *enc, const void *udata) {
  return udata != NULL && enc->udata_size != 0 && enc->udata_size <= GENERIC_UDATA_COPY_MAX;
}

target_snapshot save_target(const generic_iconv_state *st) {
  target_snapshot s;
  const encoding_desc *to = st->to_enc;
  if (copies_udata(to, st->to_enc_udata)) {
    s.copied = true;
    memcpy(s.block, st->to_enc_udata, to->udata_size);
  } else if (to->save_udata != NULL) {
    to->save_udata(st->to_enc_udata);
  }
  return s;
}

void restore_target(generic_iconv_state *st, const target_snapshot &s) {
  const encoding_desc *to = st->to_enc;
  if (s.copied)
    memcpy(st->to_enc_udata, s.block, to->udata_size);
  else if (to->restore_udata != NULL)
    to->restore_udata(st->to_enc_udata);
}

// Whether the n bytes at b read as whole, well-formed characters of the
// target, none of them NUL, by the target's own reader on a private copy
// of the record. ends[k] is where character k ends, *chars their number.
// A piece cut by the run's bound may end inside a character, which the
// next piece then begins: `piece` says so.
bool reads_as_target_text(const generic_iconv_state *st, const unsigned char *b, size_t n,
                          bool piece, size_t *ends, size_t *chars) {
  const encoding_desc *to = st->to_enc;
  generic_iconv_state copy;
  memcpy(&copy, st, sizeof copy);
  copy.from_enc = to;
  copy.from_wchar = 0;
  copy._errno = 0;
  copy.raw_len = 0;
  // The target's private data serves its reader too (UCS-4's byte order
  // is the one it writes in): read from a copy of it where it is a plain
  // block, else from the handle's, kept by its slots.
  alignas(max_align_t) unsigned char block[GENERIC_UDATA_COPY_MAX];
  const bool own = copies_udata(to, st->to_enc_udata);
  if (own) {
    memcpy(block, st->to_enc_udata, to->udata_size);
    copy.from_enc_udata = block;
  } else {
    copy.from_enc_udata = st->to_enc_udata;
    if (to->save_udata != NULL) to->save_udata(st->to_enc_udata);
  }
  bool whole = true;
  size_t at = 0, k = 0;
  while (at < n) {
    uint32_t inc = GENERIC_INC_NONE;
    copy._errno = 0;
    const int32_t len = to->read_char(&copy, b + at, n - at, &inc);
    if (copy._errno == EINVAL && piece && k > 0) break;
    if (copy._errno != 0 || len <= 0 || (size_t)len > n - at || inc == 0) {
      whole = false;
      break;
    }
    at += (size_t)len;
    ends[k++] = at;
  }
  if (!own && to->restore_udata != NULL) to->restore_udata(st->to_enc_udata);
  *chars = k;
  return whole && k > 0;
}

// Writes the n escapes of a run at p as the text they are, all of it or,
// where it does not fit, nothing (_errno E2BIG). Each character goes
// through the ordinary conversion; where look-alikes are escaped, the first
// character of each is written as the escape of its bytes, as the loop
// would write it.
void write_run_as_text(generic_iconv_state *st, const unsigned char *p, const scanned_escape *run,
                       size_t n, char **outbuf, size_t *outbytesleft) {
  const encoding_desc *to = st->to_enc;
  const bool lookalikes = protects_lookalikes(st);
  const uint32_t *prefix = (st->flags & GENERIC_HEX_NON_ID) ? GENERIC_NON_ID_UCS4_REPLACE_PREFIX
                                                            : GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
  auto write = st->to_wchar ? to->output_wchar : to->output_char;
  // Measured first, so that nothing is written unless all of it fits.
  for (int pass = 0; pass < 2; ++pass) {
    const target_snapshot before = save_target(st);
    size_t total = 0;
    const unsigned char *c = p;
    for (size_t i = 0; i < n; ++i) {
      for (size_t k = 0; k < GENERIC_PENDING_MAX; ++k) {
        uint32_t codes[GENERIC_TARGET_INCS_MAX];
        size_t count = 1;
        if (lookalikes && k == 0)
          count = replace_with_hex_string(st, prefix, c, run[i].lens[0], codes) / 4;
        else if (st->from_enc == to)
          codes[0] = run[i].codes[k];
        else
          count = incs_to_incs(st, &run[i].codes[k], 1, codes) / 4;
        c += run[i].lens[k];
        for (size_t j = 0; j < count; ++j) {
          unsigned char scratch[64];
          unsigned char *at = pass == 0 ? scratch : (unsigned char *)*outbuf + total;
          const size_t room = pass == 0 ? sizeof scratch : *outbytesleft - total;
          const int32_t r = write(st, codes[j], at, room);
          ICV_ASSERT(r > 0);
          total += (size_t)r;
        }
      }
    }
    if (pass == 0) {
      restore_target(st, before);
      if (total > *outbytesleft) {
        st->_errno = E2BIG;
        return;
      }
    } else {
      *outbuf += total;
      *outbytesleft -= total;
    }
  }
}

// Stops the call before the escapes at the input, which the next call may
// continue: nothing consumed.
escape_result stop_before(generic_iconv_state *st) {
  if (st->from_enc->restore_udata != NULL) st->from_enc->restore_udata(st->from_enc_udata);
  st->_errno = EINVAL;
  return ESCAPE_TRUNCATED;
}

// The escapes at the input, whose first character begins a prefix: an
// IL-- escape, or a run of NI-- escapes. Apart from the test of the first
// character, which every character meets, and with the room a run needs.
__attribute__((noinline)) escape_result restore_escapes_at(generic_iconv_state *st, char **inbuf,
                                                           size_t *inbytesleft, char **outbuf,
                                                           size_t *outbytesleft) {
  const encoding_desc *from = st->from_enc;
  const unsigned char *const p = (const unsigned char *)*inbuf;
  const size_t left = *inbytesleft;
  const bool illegal = (st->flags & GENERIC_RESTORE_ILLEGAL) != 0;
  const bool non_id = (st->flags & GENERIC_RESTORE_NON_ID) != 0;
  const bool last = is_last_input(st);
  scanned_escape run[GENERIC_ESCAPE_RUN_MAX];
  const unsigned kinds = (non_id ? ESCAPE_KIND_NON_ID : 0u) | (illegal ? ESCAPE_KIND_ILLEGAL : 0u);
  escape_scan scan = scan_escape(st, p, left, kinds, &run[0]);
  if (scan == SCAN_NO || (scan == SCAN_CUT && last)) {
    if (from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);
    return ESCAPE_NONE;
  }
  if (scan == SCAN_CUT) return stop_before(st);

  if (run[0].kind == ESCAPE_KIND_ILLEGAL) {
    // The bytes an IL-- escape names are what it asks for, whatever they
    // make. The loop starts a character only with output room.
    *(unsigned char *)(*outbuf) = run[0].byte;
    *outbuf += 1;
    *outbytesleft -= 1;
    settle_source(st, p, run[0].len);
    *inbuf += run[0].len;
    *inbytesleft -= run[0].len;
    st->outcome.restored++;
    return ESCAPE_CONSUMED;
  }

  // The run: adjacent NI-- escapes, up to the bound.
  size_t n = 1, at = run[0].len;
  while (n < GENERIC_ESCAPE_RUN_MAX) {
    if (at == left) {
      if (last) break;
      return stop_before(st);
    }
    scan = scan_escape(st, p + at, left - at, ESCAPE_KIND_NON_ID, &run[n]);
    if (scan == SCAN_NO || (scan == SCAN_CUT && last)) break;
    if (scan == SCAN_CUT) return stop_before(st);
    at += run[n].len;
    ++n;
  }
  if (from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);

  // A run that reached the bound is a piece of a longer one: written
  // whole or not at all, so that the next piece begins where it would
  // whatever the room. A shorter run may be written a character at a time.
  const bool piece = n == GENERIC_ESCAPE_RUN_MAX;
  unsigned char bytes[GENERIC_ESCAPE_RUN_MAX];
  for (size_t i = 0; i < n; ++i) bytes[i] = run[i].byte;
  size_t ends[GENERIC_ESCAPE_RUN_MAX];
  size_t chars = 0;
  size_t done = 0;  // escapes consumed
  if (reads_as_target_text(st, bytes, n, piece, ends, &chars)) {
    const size_t extent = ends[chars - 1];
    size_t fit = 0;
    if (extent <= *outbytesleft)
      fit = extent;
    else if (!piece)
      for (size_t k = 0; k < chars && ends[k] <= *outbytesleft; ++k) fit = ends[k];
    memcpy(*outbuf, bytes, fit);
    *outbuf += fit;
    *outbytesleft -= fit;
    st->outcome.restored += fit;
    done = fit;
    if (fit < extent) st->_errno = E2BIG;
  } else {
    write_run_as_text(st, p, run, n, outbuf, outbytesleft);
    if (st->_errno != E2BIG) done = n;
  }
  size_t consumed = 0;
  for (size_t i = 0; i < done; ++i) consumed += run[i].len;
  if (consumed > 0) settle_source(st, p, consumed);
  *inbuf += consumed;
  *inbytesleft -= consumed;
  st->raw_len = 0;
  return st->_errno == E2BIG ? ESCAPE_E2BIG : ESCAPE_CONSUMED;
}

// Restoration of runs only as well-formed target text.
escape_result restore_escape_run(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
  const encoding_desc *from = st->from_enc;
  if (st->pending_len > 0) {
    // Held back under the flags an earlier call had: text, and first.
    st->_errno = 0;
    output_held_back(st, st->pending_incs, st->pending_len, outbuf, outbytesleft);
    if (st->_errno == E2BIG) return ESCAPE_E2BIG;
    st->pending_len = 0;
    if (*outbytesleft == 0) return ESCAPE_CONSUMED;
  }
  // Only the first character of a prefix is worth reading on for.
  uint32_t first = GENERIC_INC_NONE;
  const int32_t first_len =
      read_source_char(st, (const unsigned char *)*inbuf, *inbytesleft, &first);
  const bool unread = st->_errno != 0 || first_len <= 0;
  st->_errno = 0;
  if (from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);
  if (unread || !(((st->flags & GENERIC_RESTORE_NON_ID) && first == from->non_id_prefix[0]) ||
                  ((st->flags & GENERIC_RESTORE_ILLEGAL) && first == from->illegal_prefix[0])))
    return ESCAPE_NONE;
  return restore_escapes_at(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

}  // namespace

escape_result restore_hex_escape(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
  if (restores_well_formed(st))
    return restore_escape_run(st, inbuf, inbytesleft, outbuf, outbytesleft);
  // The escape so far is pending_incs: what earlier calls held back, then
  // what this call accepts.
  const size_t held = st->pending_len;
  uint32_t *const esc = st->pending_incs;
  // Where look-alikes are escaped, text held back would be released
  // without being searched for them, and the output would depend on where
  // the caller's pieces end. So an escape that this call begins and cannot
  // finish is not held back: the call stops before it, as at a look-alike
  // cut short, and the next call reads it whole.
  const bool stop_instead_of_holding = held == 0 && protects_lookalikes(st);
  const unsigned char *pos = (const unsigned char *)*inbuf;
  size_t src_len = *inbytesleft;
  bool is_escape = true;

  while (st->pending_len < GENERIC_PENDING_MAX && src_len > 0) {
    const size_t n = st->pending_len;
    uint32_t inc = GENERIC_INC_NONE;
    const int32_t len = read_source_char(st, pos, src_len, &inc);
    if (st->_errno == EINVAL && n > 0 && !st->via_iconvstr && !st->at_end) {
      // The input ends in the middle of a character that may continue the
      // escape. Keep what matched so far held back and report the cut
      // character, so that the caller can call again with it complete: an
      // escape must not depend on where the caller's buffers end.
      if (stop_instead_of_holding) {
        st->pending_len = 0;
        return stop_before(st);
      }
      *inbuf = (char *)pos;
      *inbytesleft = src_len;
      return ESCAPE_TRUNCATED;
    }
    if (st->_errno != 0 || len <= 0) {
      is_escape = false;
      break;
    }
    const uint32_t *prefix = escape_prefix(st, n == 0 ? inc : esc[0]);
    const bool fits =
        prefix != NULL && (n < 4 ? inc == prefix[n] : st->from_enc->hex_to_int(inc) != -1);
    if (!fits) {
      is_escape = false;
      break;
    }
    esc[st->pending_len++] = inc;
    pos += len;
    src_len -= (size_t)len;
  }

  if (is_escape) {
    if (st->pending_len == GENERIC_PENDING_MAX) {
      // The loop starts a character only with output room, and nothing has
      // been written for this one.
      *(unsigned char *)(*outbuf) = toDecml(st, esc[4], esc[5]);
      *outbuf += 1;
      *outbytesleft -= 1;
      *inbuf = (char *)pos;
      *inbytesleft = src_len;
      st->pending_len = 0;
      return ESCAPE_RESTORED;
    }
    ICV_ASSERT(src_len == 0);
    if (stop_instead_of_holding && !is_last_input(st)) {
      st->pending_len = 0;
      return stop_before(st);
    }
    *inbuf = (char *)pos;
    *inbytesleft = 0;
    return ESCAPE_INPUT_ENDED;
  }

  if (held > 0) {
    // Only the first character of a call can find text held back: release
    // it before the character that broke the escape.
    st->pending_len = held;
    st->_errno = 0;
    output_held_back(st, st->pending_incs, held, outbuf, outbytesleft);
    if (st->_errno == E2BIG) return ESCAPE_E2BIG;
  }
  if (st->from_enc->restore_udata != NULL) st->from_enc->restore_udata(st->from_enc_udata);
  st->_errno = 0;
  st->pending_len = 0;
  return ESCAPE_NONE;
}
