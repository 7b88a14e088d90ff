/*
 * Composite tables: a sequence of source characters read as one composite
 * code on input, or one composite code spread into a sequence of target
 * codes on output. Tables are small and searched linearly; the first
 * fitting entry wins.
 */
#include <string.h>

#include "generic_iconv/engine_internal.h"
#include "platform/icv_assert.h"

int compose_match(const uint32_t *buf, size_t buf_len, const comp_entry *table,
                  size_t comp_len, uint32_t *inc) {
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

size_t read_composed_char(generic_iconv_state *st, const unsigned char *start,
                          size_t left, uint32_t *inc) {
  const unsigned char *pos = start;
  size_t count = left;
  // What the first character read gives: its code, error and the input
  // left after it. Without a composite only that character is taken.
  uint32_t first_inc = GENERIC_INC_NONE;
  int first_errno = 0;
  size_t rest = left;
  bool first = true, decided = false;

  for (;;) {
    uint32_t read_inc = GENERIC_INC_NONE;
    const int32_t len = read_source_char(st, pos, count, &read_inc);
    if (len > 0) {
      pos += len;
      count -= (size_t)len;
    }
    if (first) {
      first_inc = read_inc;
      first_errno = st->_errno;
      rest = count;
      first = false;
    }
    if (st->_errno != 0 || read_inc == GENERIC_INC_NONE) break;

    if (st->comp_buf_len == GENERIC_COMP_SEQ_MAX) {
      // A table entry longer than the buffer can never match.
      st->comp_buf_len = 0;
      decided = true;
      break;
    }
    st->comp_buf[st->comp_buf_len++] = read_inc;
    uint32_t key;
    const int m = compose_match(st->comp_buf, st->comp_buf_len, st->comp_table,
                                st->comp_table_len, &key);
    if (m == -1) {
      st->comp_buf_len = 0;
      decided = true;
      break;
    }
    if (m == 1) {
      st->comp_buf_len = 0;
      first_inc = key;
      first_errno = 0;
      rest = count;
      decided = true;
      break;
    }
    if (count == 0) break;
  }

  if (count > 0 || decided) {
    st->_errno = first_errno;
    *inc = first_inc;
    return left - rest;
  }
  // The input ended inside a possible composite: its characters wait in
  // comp_buf for the next call or the flush, and their bytes are consumed.
  if (st->from_enc->save_udata != NULL) st->from_enc->save_udata(st->from_enc_udata);
  return left;
}
