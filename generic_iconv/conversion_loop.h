/*
 * The conversion loop: one source character at a time is read into its
 * internal code, converted through UCS-4 to target codes and written. A
 * character's input is consumed only once all of its output is written, so
 * every failure leaves the input at a character boundary and the output
 * holding exactly the characters before it.
 *
 * The loop is written once and instantiated per pairing. The generic
 * pairing reaches both encodings through their descriptors' slots; a
 * module may instantiate it with a pairing its compiler knows, whose calls
 * are direct and which may convert runs of simple characters before the
 * loop takes a character on (fast_run). Such a pairing declares itself not
 * general: a direct converter, which it must have ruled out before choosing
 * it, is then compiled out, and so is input composition unless the pairing
 * composes with its target's own table (composes). Escape restoration
 * and the escaping of look-alikes stay if the pairing says it restores:
 * its fast_run must then leave the characters that can begin an escape to
 * the loop.
 *
 * A pairing is passed as a value, so that it can carry what it chose for
 * the call (a kernel); its hooks may be static.
 */
#ifndef CONVERSION_LOOP_H
#define CONVERSION_LOOP_H

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "generic_iconv/engine_internal.h"
#include "platform/icv_assert.h"

// Both encodings through their descriptors.
struct generic_pairing {
  static constexpr bool general = true;
  static constexpr bool composes = true;
  static constexpr bool restores = true;
  static constexpr bool has_fast_run = false;
  // Converts characters at the input that need nothing of the loop, as
  // many as fit, stopping before the first that does: the bytes consumed
  // and written in *consumed and *written. The loop moves the pointers on
  // and does for those characters what it does after each it converts.
  static void fast_run(generic_iconv_state *, const unsigned char *, size_t, unsigned char *,
                       size_t, size_t *consumed, size_t *written) {
    *consumed = *written = 0;
  }
  static int32_t read(generic_iconv_state *st, const unsigned char *p, size_t left, uint32_t *inc) {
    return read_source_char(st, p, left, inc);
  }
  static void save_source(generic_iconv_state *st) {
    if (st->from_enc->save_udata != NULL) st->from_enc->save_udata(st->from_enc_udata);
  }
  static void restore_source(generic_iconv_state *st) {
    if (st->from_enc->restore_udata != NULL) st->from_enc->restore_udata(st->from_enc_udata);
  }
  static bool same_encoding(const generic_iconv_state *st) { return st->from_enc == st->to_enc; }
  static int32_t inc_to_ucs4(generic_iconv_state *st, uint32_t *ucs4, size_t *len, uint32_t inc) {
    return st->from_enc->inc_to_ucs4(ucs4, len, inc);
  }
  static int32_t ucs4_to_inc(generic_iconv_state *st, uint32_t *inc, const uint32_t *ucs4,
                             size_t len) {
    return st->to_enc->ucs4_to_inc(inc, ucs4, len);
  }
};

// The hooks of a pairing whose two encodings the compiler knows, for a
// module's own instantiation of the loop: direct calls of the source's
// reader and of both conversions through UCS-4, and no private data to save
// around a character (neither reader's state changes in a way a character
// undoes). A module's pairing derives from it and adds its flags and its
// fast_run.
template <int32_t (*Read)(generic_iconv_state *, const unsigned char *, size_t, uint32_t *),
          int32_t (*IncToUcs4)(uint32_t *, size_t *, uint32_t),
          int32_t (*Ucs4ToInc)(uint32_t *, const uint32_t *, size_t)>
struct known_pairing {
  static constexpr bool general = false;
  static constexpr bool composes = false;
  static int32_t read(generic_iconv_state *st, const unsigned char *p, size_t left, uint32_t *inc) {
    return Read(st, p, left, inc);
  }
  static void save_source(generic_iconv_state *) {}
  static void restore_source(generic_iconv_state *) {}
  static bool same_encoding(const generic_iconv_state *) { return false; }
  static int32_t inc_to_ucs4(generic_iconv_state *, uint32_t *ucs4, size_t *len, uint32_t inc) {
    return IncToUcs4(ucs4, len, inc);
  }
  static int32_t ucs4_to_inc(generic_iconv_state *, uint32_t *inc, const uint32_t *ucs4,
                             size_t len) {
    return Ucs4ToInc(inc, ucs4, len);
  }
};

// Whether a conversion call may run a module's own instantiation for the
// pairing from -> to: a real handle of that pairing, a real input, and
// nothing on that a known pairing compiles out (wide characters, a
// composite table other than the target's own that it composes with, a
// direct converter) or, where it does not restore, a restore flag or the
// escaping of look-alikes (both need the loop's escape steps).
inline bool takes_known_pairing(const generic_iconv_state *st, char **inbuf,
                                const encoding_desc *from, const encoding_desc *to, bool restores,
                                bool composes) {
  return !is_no_handle(st) && inbuf != NULL && *inbuf != NULL && st->from_enc == from &&
         st->to_enc == to && !st->from_wchar && !st->to_wchar &&
         (st->comp_table == NULL ||
          (composes && st->comp_direction == 0 && st->comp_table == to->composites)) &&
         st->inc_to_inc == NULL && (restores || !stops_at_escapes(st));
}

template <typename Pairing>
size_t conversion_loop(const Pairing &pairing, generic_iconv_state *st, char **inbuf,
                       size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  if (is_no_handle(st)) {
    errno = EBADF;
    return (size_t)-1;
  }
  st->outcome = generic_iconv_outcome{};
  if (inbuf == NULL || *inbuf == NULL) {
    const size_t r = generic_iconv_reset(st, outbuf, outbytesleft);
    if (r == (size_t)-1) st->outcome.stop = GENERIC_STOP_OUTPUT_FULL;
    return r;
  }

  st->num_non_identical = 0;
  st->_errno = 0;
  errno = 0;
  // What stopped the call, where a character did.
  int32_t stop = GENERIC_STOP_DONE;
  size_t stop_length = 0;
  uint32_t target[GENERIC_TARGET_INCS_MAX];
  const size_t COMP_NOT_SAVED = (size_t)-1;
  size_t comp_held = COMP_NOT_SAVED;
  uint32_t comp_saved[GENERIC_COMP_SEQ_MAX] = {};

  // Where the fast path took nothing, the characters after it are likely
  // the loop's too (a run of illegal input): it is offered the input again
  // only after a wait that doubles each time it takes nothing, so that its
  // start-up does not cost more than the characters it is offered.
  [[maybe_unused]] size_t fast_wait = 0, fast_backoff = 1;
  illegal_text itext;
  [[maybe_unused]] const size_t kFastBackoffMax = 256;

  if (*inbytesleft != 0 && *outbytesleft != 0) {
    do {
      if constexpr (Pairing::has_fast_run) {
        // Text that escape restoration or composition holds back comes
        // before any other.
        if (fast_wait > 0) {
          --fast_wait;
        } else if (st->pending_len == 0 && (!Pairing::composes || st->comp_buf_len == 0)) {
          size_t consumed = 0, written = 0;
          pairing.fast_run(st, (const unsigned char *)*inbuf, *inbytesleft,
                           (unsigned char *)*outbuf, *outbytesleft, &consumed, &written);
          if (consumed != 0) {
            *inbuf += consumed;
            *inbytesleft -= consumed;
            *outbuf += written;
            *outbytesleft -= written;
            st->raw_len = 0;
            fast_backoff = 1;
          } else {
            fast_wait = fast_backoff;
            fast_backoff = std::min(2 * fast_backoff, kFastBackoffMax);
          }
          if (*inbytesleft == 0 || *outbytesleft == 0) break;
        }
      }
      const unsigned char *const start = (const unsigned char *)*inbuf;
      uint32_t inc = GENERIC_INC_NONE;
      Pairing::save_source(st);

      if constexpr (Pairing::restores) {
        if constexpr (Pairing::composes) {
          // Letters composition held back at the end of the last call come
          // before what an escape here writes: where this character cannot
          // continue them, they are written first, as composition would
          // write them on reading it.
          if (st->comp_buf_len > 0 && st->comp_table != NULL && st->comp_direction == 0 &&
              (st->flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID))) {
            uint32_t next = GENERIC_INC_NONE;
            (void)Pairing::read(st, start, *inbytesleft, &next);
            const bool read = st->_errno == 0;
            st->_errno = 0;
            Pairing::restore_source(st);
            uint32_t seq[GENERIC_COMP_SEQ_MAX + 1];
            memcpy(seq, st->comp_buf, st->comp_buf_len * sizeof *seq);
            seq[st->comp_buf_len] = next;
            uint32_t key;
            if (read && (st->comp_buf_len == GENERIC_COMP_SEQ_MAX ||
                         compose_match(seq, st->comp_buf_len + 1, st->comp_table,
                                       st->comp_table_len, &key) == -1)) {
              output_held_back(st, st->comp_buf, st->comp_buf_len, outbuf, outbytesleft);
              if (st->_errno == E2BIG) goto end;
              st->comp_buf_len = 0;
              if (*outbytesleft == 0) break;
            }
          }
        }
        if (st->flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID)) {
          switch (restore_hex_escape(st, inbuf, inbytesleft, outbuf, outbytesleft)) {
            case ESCAPE_RESTORED:
              st->outcome.restored++;
              continue;
            case ESCAPE_CONSUMED:
              continue;
            case ESCAPE_INPUT_ENDED:
            case ESCAPE_E2BIG:
            case ESCAPE_TRUNCATED:
              goto end;
            case ESCAPE_NONE:
              break;
          }
        }
      }

      size_t len;
      bool composed = false;
      if constexpr (Pairing::composes) {
        if (st->comp_table != NULL && st->comp_direction == 0) {
          // A character that is not consumed is read again by the next
          // call, so the composite it started from must be there again.
          composed = true;
          comp_held = st->comp_buf_len;
          memcpy(comp_saved, st->comp_buf, sizeof comp_saved);
          while (read_composed_char(st, start, *inbytesleft, &inc, &len) ==
                 COMPOSE_RELEASE_CARRIED) {
            output_held_back(st, st->comp_buf, st->comp_buf_len, outbuf, outbytesleft);
            if (st->_errno == E2BIG) goto end;
            st->comp_buf_len = 0;
            comp_held = 0;
            Pairing::restore_source(st);
          }
        }
      }
      if (!composed) len = (size_t)(int64_t)Pairing::read(st, start, *inbytesleft, &inc);
      // Text that reads as an escape is written as the escape of its own
      // bytes, where escapes are written: tried from the characters that may
      // begin one, once read (the read-ahead goes back to the character's
      // start, and it is read again where it begins none). A pairing that
      // does not restore has no fast path that leaves such text to the
      // loop, and never gets a handle that asks.
      if constexpr (Pairing::restores) {
        if (st->_errno == 0 && protects_lookalikes(st) && may_begin_lookalike(st, inc)) {
          Pairing::restore_source(st);
          switch (escape_lookalike_at(st, inbuf, inbytesleft, outbuf, outbytesleft)) {
            case LOOKALIKE_ESCAPED:
              continue;
            case LOOKALIKE_E2BIG:
            case LOOKALIKE_CUT:
              goto end;
            case LOOKALIKE_NONE:
              len = (size_t)(int64_t)Pairing::read(st, start, *inbytesleft, &inc);
              break;
          }
        }
      }

      size_t n_target = 0;
      bool non_identical = false, illegal = false;
      if (st->_errno != 0) {
        const int error = st->_errno;
        // A character cut by the end of the input is illegal where nothing
        // more can come: in a one-shot call, and in the last call of a text.
        const bool last = st->via_iconvstr || st->at_end;
        stop_length = error == EINVAL ? *inbytesleft : len;
        if (error != EILSEQ && !(error == EINVAL && last)) goto end;
        // An escape of the cut character covers all of it in the last call;
        // a one-shot call's covers what the reader reported.
        const size_t covered = error == EINVAL && st->at_end ? *inbytesleft : len;
        if (itext.kind == illegal_text::UNMADE) prepare_illegal_text(st, &itext);
        if (itext.kind != illegal_text::SLOTS &&
            write_illegal_text(&itext, st->raw_len != 0 ? st->raw_bytes : start,
                               st->raw_len != 0 ? st->raw_len : covered, outbuf, outbytesleft)) {
          st->_errno = 0;
          st->outcome.illegal++;
        } else {
          const long r = treat_illegal(st, error, start, covered, target);
          if (r < 0) goto end;
          output_incs(st, target, (size_t)r, outbuf, outbytesleft);
          if (st->_errno == E2BIG) {
            st->outcome.illegal--;  // met again by the next call
            goto end;
          }
        }
        if (error == EINVAL) {
          // With a policy for it, all that is left is that character.
          ICV_ASSERT(last);
          len = *inbytesleft;
        }
      } else {
        // A reader that claims a character of no bytes would never advance.
        ICV_ASSERT(len > 0);
        if (inc == GENERIC_INC_NONE) {
          // Composition consumes what it holds back with no character; a
          // character that writes nothing (a mark) leaves nothing held.
          if (!composed || st->comp_buf_len == 0) st->outcome.dropped++;
          goto consume;
        }
        if (inc == 0) {
          if (st->via_iconvstr) {
            if (!(st->flags & GENERIC_STR_SKIP_NUL)) {
              stop = GENERIC_STOP_NUL;
              goto end;
            }
          } else {
            target[n_target++] = 0;
          }
        } else if (Pairing::same_encoding(st)) {
          target[n_target++] = inc;
        } else {
          uint32_t ucs4[GENERIC_UCS4_MAX];
          size_t ucs4_len = 0;
          int verdict;          // 1 converted, 0 non-identical, -1 illegal
          bool direct = false;  // through the pairing's direct converter
          if constexpr (Pairing::general) direct = st->inc_to_inc != NULL;
          if (direct) {
            const int r = st->inc_to_inc(&target[0], inc);
            verdict = r == -1 ? -1 : r == 0 ? 0 : 1;
            if (verdict == 1) n_target = 1;
            if (verdict == 0 && Pairing::inc_to_ucs4(st, ucs4, &ucs4_len, inc) <= 0) ucs4_len = 0;
          } else if (Pairing::inc_to_ucs4(st, ucs4, &ucs4_len, inc) <= 0) {
            verdict = -1;
          } else {
            // A code of several code points (a letter and its combining
            // mark) converts a value at a time, and has an identical form
            // only where each has one.
            verdict = 1;
            for (size_t k = 0; k < ucs4_len / 4; ++k) {
              const int32_t r = Pairing::ucs4_to_inc(st, target + n_target, ucs4 + k, 4);
              if (r <= 0) {
                verdict = 0;
                n_target = 0;
                break;
              }
              n_target += (size_t)r / 4;
            }
          }
          stop_length = len;
          if (verdict == -1) {
            const long r = treat_illegal(st, EILSEQ, start, len, target);
            if (r < 0) goto end;
            n_target = (size_t)r;
            illegal = true;
          } else if (verdict == 0) {
            const long r = treat_non_identical(st, start, len, ucs4, ucs4_len, target);
            if (r < 0) {
              stop = GENERIC_STOP_NON_ID;
              goto end;
            }
            n_target = (size_t)r;
            non_identical = true;
          }
        }
        output_incs(st, target, n_target, outbuf, outbytesleft);
        if (st->_errno == E2BIG) {
          // The counts of a call cover the characters it converted; this one
          // is met again, and counted, by the next call.
          if (non_identical) st->num_non_identical--;
          if (illegal) st->outcome.illegal--;
          stop_length = 0;
          goto end;
        }
      }
      st->raw_len = 0;
    consume:
      *inbuf += len;
      *inbytesleft -= len;
      comp_held = COMP_NOT_SAVED;
    } while (*inbytesleft > 0 && *outbytesleft > 0);
  }

end:
  if (comp_held != COMP_NOT_SAVED) {
    st->comp_buf_len = comp_held;
    memcpy(st->comp_buf, comp_saved, sizeof comp_saved);
  }
  st->outcome.non_identical = st->num_non_identical;
  if (st->_errno != 0) {
    Pairing::restore_source(st);
    st->outcome.stop = stop != GENERIC_STOP_DONE ? stop : stop_of_error(st->_errno);
    if (st->outcome.stop == GENERIC_STOP_INCOMPLETE)
      st->outcome.stop_length = *inbytesleft;
    else if (st->outcome.stop != GENERIC_STOP_OUTPUT_FULL)
      st->outcome.stop_length = stop_length;
    errno = st->_errno;
    return (size_t)-1;
  }
  if (*inbytesleft > 0 && *outbytesleft == 0) {
    st->_errno = E2BIG;
    errno = E2BIG;
    st->outcome.stop = GENERIC_STOP_OUTPUT_FULL;
    return (size_t)-1;
  }
  st->outcome.stop = stop;
  return st->num_non_identical;
}

template <typename Pairing>
size_t conversion_loop(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                       size_t *outbytesleft) {
  return conversion_loop(Pairing{}, st, inbuf, inbytesleft, outbuf, outbytesleft);
}

// A module's conversion call: its own instantiation of the loop with its
// pairing where the handle allows it (takes_known_pairing), the generic
// path otherwise.
template <typename Pairing>
size_t convert_known_pairing(const Pairing &pairing, const encoding_desc *from,
                             const encoding_desc *to, generic_iconv_state *st, char **inbuf,
                             size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  if (takes_known_pairing(st, inbuf, from, to, Pairing::restores, Pairing::composes))
    return conversion_loop(pairing, st, inbuf, inbytesleft, outbuf, outbytesleft);
  return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

#endif
