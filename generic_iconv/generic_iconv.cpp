/*
 * The conversion loop: one source character at a time is read into its
 * internal code, converted through UCS-4 to target codes and written. A
 * character's input is consumed only once all of its output is written, so
 * every failure leaves the input at a character boundary and the output
 * holding exactly the characters before it.
 */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "generic_iconv/engine_internal.h"
#include "iconv_engine/generic_iconv.h"
#include "platform/icv_assert.h"

// Sets up a handle's private data, converts text through it call by call, and releases what it
// acquired. Open comes first and requires both private-data pointers to be NULL; after a result of
// 0, close still frees whatever was allocated. A conversion call without input goes to the reset,
// and the others run the loop. Held-back codes, composite text and shift state live in the handle
// between calls, while errors travel through st->_errno and reach errno as a call ends.
extern "C" int _generic_iconv_open(generic_iconv_state *st) {
  ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
  // At most one side may be wide, and that side needs its wide slot, because the reader and writer
  // are later picked by these flags without a NULL check.
  ICV_ASSERT(!st->from_wchar || !st->to_wchar);
  ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
  ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);

  int result = 1;
  if (st->from_enc->init_udata != NULL)
    result = st->from_enc->init_udata(&st->from_enc_udata) > 0 ? 1 : 0;
  // The target is not initialised once the source has failed, so to_enc_udata stays NULL and close
  // skips it.
  if (st->to_enc->init_udata != NULL && result == 1)
    result = st->to_enc->init_udata(&st->to_enc_udata) > 0 ? 1 : 0;
  const int init_errno = errno;

  // Loaded whatever the result, so that the close that follows a failure
  // has one path; the loader's errno must not hide the failure's ENOMEM.
  st->translit_lib = dlopen(generic_translit_library_path, RTLD_LAZY);
  if (st->translit_lib != NULL)
    st->translit_fn = reinterpret_cast<generic_translit_fn>(dlsym(st->translit_lib, "transliterate"));
  if (result == 0) errno = init_errno;
  return result;
}

// Gives back what open acquired but not the record itself, which stays the caller's. Private data
// is released with free(), so init_udata must allocate it to match. Clearing each pointer makes a
// second close do nothing and meets open's NULL preconditions again.
extern "C" void _generic_iconv_close(generic_iconv_state *st) {
  if (st->from_enc_udata != NULL) {
    free(st->from_enc_udata);
    st->from_enc_udata = NULL;
  }
  if (st->to_enc_udata != NULL) {
    free(st->to_enc_udata);
    st->to_enc_udata = NULL;
  }
  if (st->translit_lib != NULL) {
    dlclose(st->translit_lib);
    st->translit_lib = NULL;
    st->translit_fn = NULL;
  }
}

// Appends each character's codes at dst + total / 4, since total counts bytes: after one character
// of two codes total is 8 and the next starts at dst[2]. The caller must pass codes that convert,
// as a failure trips an assertion, and must provide enough room in dst.
size_t incs_to_incs(generic_iconv_state *st, const uint32_t *src, size_t n,
                    uint32_t *dst) {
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

// Saves the pointer, the count and the target's private data first, so that a failure on a later
// code also undoes the earlier ones. Bytes already stored may remain in the buffer, but the
// restored count no longer covers them.
void output_incs(generic_iconv_state *st, const uint32_t *incs, size_t n,
                 char **outbuf, size_t *outbytesleft) {
  const encoding_desc *to = st->to_enc;
  if (to->save_udata != NULL) to->save_udata(st->to_enc_udata);
  char *const saved_out = *outbuf;
  const size_t saved_left = *outbytesleft;
  auto write = st->to_wchar ? to->output_wchar : to->output_char;
  const bool expand = st->comp_table != NULL && st->comp_direction == 1;

  for (size_t i = 0; i < n; ++i) {
    const uint32_t *seq = &incs[i];
    size_t seq_len = 1;
    // Codes from GENERIC_INC_COMPOSITE_MIN up are keys into the composite table here, not codes
    // the writer takes, so each is replaced by its sequence.
    if (expand && incs[i] >= GENERIC_INC_COMPOSITE_MIN) {
      const comp_entry *e = find_composite(st, incs[i]);
      if (e == NULL) continue;  // a key without an entry writes nothing
      seq = e->seq;
      seq_len = e->seq_len < GENERIC_COMP_SEQ_MAX ? e->seq_len : GENERIC_COMP_SEQ_MAX;
    }
    for (size_t k = 0; k < seq_len; ++k) {
      const int32_t r = write(st, seq[k], (unsigned char *)*outbuf, *outbytesleft);
      if (r <= 0) {
        *outbuf = saved_out;
        *outbytesleft = saved_left;
        if (to->restore_udata != NULL) to->restore_udata(st->to_enc_udata);
        return;
      }
      *outbuf += r;
      *outbytesleft -= (size_t)r;
    }
  }
}

void output_held_back(generic_iconv_state *st, const uint32_t *src, size_t n,
                      char **outbuf, size_t *outbytesleft) {
  uint32_t target[GENERIC_TARGET_INCS_MAX];
  size_t count = n;
  // With one encoding on both sides the held codes are target codes already and are copied.
  // Otherwise the byte count is divided by 4 to give codes, so 12 bytes are 3 codes.
  if (st->from_enc != st->to_enc)
    count = incs_to_incs(st, src, n, target) / 4;
  else
    memcpy(target, src, n * sizeof *src);
  output_incs(st, target, count, outbuf, outbytesleft);
}

extern "C" size_t _generic_iconv(generic_iconv_state *st, char **inbuf,
                                 size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft) {
  if (st == NULL) {
    errno = EBADF;
    return (size_t)-1;
  }
  if (inbuf == NULL || *inbuf == NULL) return generic_iconv_reset(st, outbuf, outbytesleft);

  st->num_non_identical = 0;
  st->_errno = 0;
  errno = 0;
  const encoding_desc *const from = st->from_enc;
  const encoding_desc *const to = st->to_enc;
  uint32_t target[GENERIC_TARGET_INCS_MAX];
  // An all-ones length cannot be a real buffer length, so it marks that there is no composite
  // state to put back at the end.
  const size_t COMP_NOT_SAVED = (size_t)-1;
  size_t comp_held = COMP_NOT_SAVED;
  uint32_t comp_saved[GENERIC_COMP_SEQ_MAX];

  if (*inbytesleft != 0 && *outbytesleft != 0) {
    do {
      const unsigned char *const start = (const unsigned char *)*inbuf;
      uint32_t inc = GENERIC_INC_NONE;
      // Taken before the character is read, this is the state that the error exit restores, so the
      // next call rereads the character under the same shift state.
      if (from->save_udata != NULL) from->save_udata(st->from_enc_udata);

      if (st->flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID)) {
        switch (restore_hex_escape(st, inbuf, inbytesleft, outbuf, outbytesleft)) {
          case ESCAPE_RESTORED:
            // In a do-while this jumps to the condition, so a restored byte that fills the output
            // still stops the loop.
            continue;
          case ESCAPE_INPUT_ENDED:
          case ESCAPE_E2BIG:
          case ESCAPE_TRUNCATED:
            goto end;
          case ESCAPE_NONE:
            break;
        }
      }

      size_t len;
      if (st->comp_table != NULL && st->comp_direction == 0) {
        // A character that is not consumed is read again by the next call,
        // so the composite it started from must be there again.
        comp_held = st->comp_buf_len;
        memcpy(comp_saved, st->comp_buf, sizeof comp_saved);
        // Carried text that starts no composite is written and dropped, then the same character is
        // read again from the restored source state. If it does not fit, the exit puts the carried
        // text back. Once written, comp_held becomes 0 so that a later failure cannot bring it
        // back and write it twice.
        while (read_composed_char(st, start, *inbytesleft, &inc, &len) ==
               COMPOSE_RELEASE_CARRIED) {
          output_held_back(st, st->comp_buf, st->comp_buf_len, outbuf, outbytesleft);
          if (st->_errno == E2BIG) goto end;
          st->comp_buf_len = 0;
          comp_held = 0;
          if (from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);
        }
      } else {
        len = (size_t)(int64_t)read_source_char(st, start, *inbytesleft, &inc);
      }

      size_t n_target = 0;
      bool non_identical = false;
      if (st->_errno != 0) {
        const int error = st->_errno;
        // A truncated character normally ends the call with EINVAL so the caller can supply the
        // rest. A one-shot conversion has no later call, so there it goes to the illegal-character
        // policy.
        if (error != EILSEQ && !(error == EINVAL && st->via_iconvstr)) goto end;
        const long r = treat_illegal(st, error, start, len, target);
        if (r < 0) goto end;
        output_incs(st, target, (size_t)r, outbuf, outbytesleft);
        if (st->_errno == E2BIG) goto end;
        if (error == EINVAL) {
          // A truncated last character of a one-shot conversion: with a
          // policy for it, all that is left is that character.
          ICV_ASSERT(st->via_iconvstr);
          len = *inbytesleft;
        }
      } else {
        // A reader that claims a character of no bytes would never advance.
        ICV_ASSERT(len > 0);
        // The bytes are consumed without output. The jump passes over the reset of raw_len, so
        // that record carries on to the next character.
        if (inc == GENERIC_INC_NONE) goto consume;
        if (inc == 0) {
          if (st->via_iconvstr) {
            // In a one-shot conversion a NUL ends the text and stays unread, unless the skip flag
            // is set; then n_target stays 0 and the NUL is consumed silently.
            if (!(st->flags & GENERIC_STR_SKIP_NUL)) goto end;
          } else {
            target[n_target++] = 0;
          }
        } else if (from == to) {
          target[n_target++] = inc;
        } else {
          uint32_t ucs4[GENERIC_UCS4_MAX];
          size_t ucs4_len = 0;
          int verdict;  // 1 converted, 0 non-identical, -1 illegal
          // A direct converter answers -1 for illegal, 0 for non-identical and otherwise stores
          // one code. The UCS-4 form is fetched just for the non-identical case, whose treatment
          // takes it, and its length is 0 if there is none.
          if (st->inc_to_inc != NULL) {
            const int r = st->inc_to_inc(&target[0], inc);
            verdict = r == -1 ? -1 : r == 0 ? 0 : 1;
            if (verdict == 1) n_target = 1;
            if (verdict == 0 && from->inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) ucs4_len = 0;
          } else if (from->inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) {
            verdict = -1;
          } else {
            // The result is in bytes, so 8 means two target codes; zero or less means the target
            // has no form for the character.
            const int32_t r = to->ucs4_to_inc(target, ucs4, ucs4_len);
            verdict = r > 0 ? 1 : 0;
            if (verdict == 1) n_target = (size_t)r / 4;
          }
          if (verdict == -1) {
            const long r = treat_illegal(st, EILSEQ, start, len, target);
            if (r < 0) goto end;
            n_target = (size_t)r;
          } else if (verdict == 0) {
            n_target = treat_non_identical(st, start, len, ucs4, ucs4_len, target);
            non_identical = true;
          }
        }
        // Reached also with n_target 0, as when a policy yields no codes: nothing is written, but
        // the input is still consumed below.
        output_incs(st, target, n_target, outbuf, outbytesleft);
        if (st->_errno == E2BIG) {
          // The count of a call covers the characters it converted; this one
          // is met again, and counted, by the next call.
          if (non_identical) st->num_non_identical--;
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
  // Leaving in mid-character puts back the composite buffer as it was before the read, matching
  // the input that was not consumed.
  if (comp_held != COMP_NOT_SAVED) {
    st->comp_buf_len = comp_held;
    memcpy(st->comp_buf, comp_saved, sizeof comp_saved);
  }
  if (st->_errno != 0) {
    if (from->restore_udata != NULL) from->restore_udata(st->from_enc_udata);
    errno = st->_errno;
    return (size_t)-1;
  }
  // The loop also stops without an error when the output is full. Input left over then means
  // E2BIG, including when a call starts with no output room; if both counts reach 0 together, the
  // call succeeds.
  if (*inbytesleft > 0 && *outbytesleft == 0) {
    st->_errno = E2BIG;
    errno = E2BIG;
    return (size_t)-1;
  }
  return st->num_non_identical;
}
