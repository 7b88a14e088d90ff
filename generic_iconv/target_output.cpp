/*
 * Writing a character's target codes: a character is written all or
 * nothing (output_incs), source codes known to convert are turned into
 * target codes (incs_to_incs), and text held back by escape restoration or
 * composite matching is written out (output_held_back).
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "generic_iconv/engine_internal.h"
#include "iconv_engine/generic_iconv.h"
#include "platform/icv_assert.h"

size_t incs_to_incs(generic_iconv_state *st, const uint32_t *src, size_t n, uint32_t *dst) {
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    int32_t ret_len;
    if (st->inc_to_inc != NULL) {
      ret_len = st->inc_to_inc(dst + total / 4, src[i]);
      ICV_ASSERT(ret_len > 0);
      total += 4;
    } else {
      uint32_t ucs4[GENERIC_UCS4_MAX];
      size_t ucs4_len = 0;
      ret_len = st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, src[i]);
      ICV_ASSERT(ret_len > 0);
      ret_len = st->to_enc->ucs4_to_inc(dst + total / 4, ucs4, ucs4_len);
      ICV_ASSERT(ret_len > 0);
      total += (size_t)ret_len & ~(size_t)3;
    }
  }
  return total;
}

namespace {

// Where one character's bytes go while they are written. A character of
// several writes is assembled in the scratch buffer and copied out only once
// all of it fits, so a character undone at the end of the room leaves the
// room as it was. Should a character ever outgrow the scratch buffer, what
// it holds goes out and the rest is written in place, undone as before.
struct character_sink {
  unsigned char scratch[1024];
  size_t held = 0;
  bool direct;
  char *out;
  size_t left;

  unsigned char *at() { return direct ? (unsigned char *)out : scratch + held; }
  size_t room() const {
    if (direct) return left;
    const size_t free = sizeof scratch - held;
    return left - held < free ? left - held : free;
  }
  void advance(size_t r) {
    if (direct) {
      out += r;
      left -= r;
    } else {
      held += r;
    }
  }
  // When the scratch buffer, not the room, was what the write lacked.
  bool scratch_was_short() const { return !direct && sizeof scratch - held < left - held; }
  void go_direct() {
    memcpy(out, scratch, held);
    out += held;
    left -= held;
    held = 0;
    direct = true;
  }
};

}  // namespace

void output_incs(generic_iconv_state *st, const uint32_t *incs, size_t n, char **outbuf,
                 size_t *outbytesleft) {
  const encoding_desc *to = st->to_enc;
  if (to->save_udata != NULL) to->save_udata(st->to_enc_udata);
  if (n == 0) return;
  auto write = st->to_wchar ? to->output_wchar : to->output_char;
  const bool expand = st->comp_table != NULL && st->comp_direction == 1;
  if (!expand && !st->to_wchar && to->max_char_len != 0 && n <= *outbytesleft / to->max_char_len) {
    // All of it fits whatever each code takes: written in place. Only a
    // writer that fails without lacking room (none here does) could leave
    // bytes of an undone character beyond the reported output.
    char *out = *outbuf;
    size_t left = *outbytesleft;
    for (size_t i = 0; i < n; ++i) {
      const int32_t r = write(st, incs[i], (unsigned char *)out, left);
      if (r <= 0) {
        if (to->restore_udata != NULL) to->restore_udata(st->to_enc_udata);
        return;
      }
      out += r;
      left -= (size_t)r;
    }
    *outbuf = out;
    *outbytesleft = left;
    return;
  }

  character_sink sink;
  sink.direct = n == 1 && !(expand && incs[0] >= GENERIC_INC_COMPOSITE_MIN);
  sink.out = *outbuf;
  sink.left = *outbytesleft;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t *seq = &incs[i];
    size_t seq_len = 1;
    if (expand && incs[i] >= GENERIC_INC_COMPOSITE_MIN) {
      const comp_entry *e = find_composite(st, incs[i]);
      if (e == NULL) continue;  // a key without an entry writes nothing
      seq = e->seq;
      seq_len = e->seq_len < GENERIC_COMP_SEQ_MAX ? e->seq_len : GENERIC_COMP_SEQ_MAX;
    }
    for (size_t k = 0; k < seq_len; ++k) {
      int32_t r = write(st, seq[k], sink.at(), sink.room());
      if (r <= 0 && st->_errno == E2BIG && sink.scratch_was_short()) {
        st->_errno = 0;
        sink.go_direct();
        r = write(st, seq[k], sink.at(), sink.room());
      }
      if (r <= 0) {
        // Nothing of the character is reported; the caller's pointers stay.
        if (to->restore_udata != NULL) to->restore_udata(st->to_enc_udata);
        return;
      }
      sink.advance((size_t)r);
    }
  }
  if (!sink.direct) sink.go_direct();
  *outbuf = sink.out;
  *outbytesleft = sink.left;
}

void output_held_back(generic_iconv_state *st, const uint32_t *src, size_t n, char **outbuf,
                      size_t *outbytesleft) {
  uint32_t target[GENERIC_TARGET_INCS_MAX];
  size_t count = n;
  if (st->from_enc != st->to_enc)
    count = incs_to_incs(st, src, n, target) / 4;
  else
    memcpy(target, src, n * sizeof *src);
  output_incs(st, target, count, outbuf, outbytesleft);
}
