/*
 * Composite tables: a sequence of source characters read as one composite
 * code on input, or one composite code spread into a sequence of target
 * codes on output. Tables are small and searched linearly; the first
 * fitting entry wins.
 */
#include <errno.h>
#include <string.h>

#include "generic_iconv/engine_internal.h"
#include "platform/icv_assert.h"

int compose_match(const uint32_t *buf, size_t buf_len, const comp_entry *table, size_t comp_len,
                  uint32_t *inc) {
  ICV_ASSERT(buf_len && comp_len && inc);
  for (size_t i = 0; i < comp_len; ++i) {
    const comp_entry *e = &table[i];
    if (e->seq_len < buf_len || memcmp(e->seq, buf, buf_len * sizeof *buf) != 0) continue;
    if (e->seq_len == buf_len) {
      *inc = e->key;
      return 1;
    }
    return 0;
  }
  return -1;
}

const comp_entry *find_composite(const generic_iconv_state *st, uint32_t key) {
  for (size_t i = 0; i < st->comp_table_len; ++i) {
    const comp_entry *e = &st->comp_table[i];
    if (e->key == key) return e->seq_len == 0 ? NULL : e;
  }
  return NULL;
}

compose_result read_composed_char(generic_iconv_state *st, const unsigned char *start, size_t left,
                                  uint32_t *inc, size_t *len) {
  const size_t carried = st->comp_buf_len;  // held back by an earlier call
  const unsigned char *pos = start;
  size_t count = left;
  // Without a composite only the first character read is taken.
  uint32_t first_inc = GENERIC_INC_NONE;
  int first_errno = 0;
  size_t first_len = 0;
  bool first = true;
  size_t appended = 0, appended_bytes = 0;

  for (;;) {
    uint32_t read_inc = GENERIC_INC_NONE;
    const int32_t n = read_source_char(st, pos, count, &read_inc);
    if (first) {
      first_inc = read_inc;
      first_errno = st->_errno;
      first_len = n > 0 ? (size_t)n : 0;
      first = false;
    }
    if (st->_errno == EINVAL && carried + appended > 0 && !st->via_iconvstr) {
      // The input ends inside a character that may continue the composite:
      // keep the partial match held back and let the caller complete the
      // cut character, wherever its buffers end.
      if (appended > 0) {
        st->_errno = 0;
        *inc = GENERIC_INC_NONE;
        *len = appended_bytes;
      } else {
        *len = 0;
      }
      return COMPOSE_CHARACTER;
    }
    if (st->_errno != 0 || read_inc == GENERIC_INC_NONE) break;

    int m = -1;
    uint32_t key = 0;
    // An entry longer than the buffer can never match.
    if (st->comp_buf_len < GENERIC_COMP_SEQ_MAX) {
      st->comp_buf[st->comp_buf_len++] = read_inc;
      ++appended;
      appended_bytes += (size_t)n;
      pos += n;
      count -= (size_t)n;
      m = compose_match(st->comp_buf, st->comp_buf_len, st->comp_table, st->comp_table_len, &key);
    }
    if (m == 1) {
      st->comp_buf_len = 0;
      *inc = key;
      *len = appended_bytes;
      return COMPOSE_CHARACTER;
    }
    if (m == -1) break;
    if (count == 0) {
      // The input ended inside a possible composite: its characters wait in
      // comp_buf for the next call or the flush, and their bytes are consumed.
      if (st->from_enc->save_udata != NULL) st->from_enc->save_udata(st->from_enc_udata);
      *inc = GENERIC_INC_NONE;
      *len = appended_bytes;
      return COMPOSE_CHARACTER;
    }
  }

  // No composite. What an earlier call held back is written as text first,
  // and then this call's characters are read afresh; otherwise the first
  // character goes on alone.
  st->_errno = 0;
  if (carried > 0) {
    st->comp_buf_len = carried;
    return COMPOSE_RELEASE_CARRIED;
  }
  st->comp_buf_len = 0;
  st->_errno = first_errno;
  *inc = first_inc;
  *len = first_len;
  return COMPOSE_CHARACTER;
}
