/* A new pairing on the engine: a 7-bit ASCII descriptor of our own as the
 * target of UCS-4LE text. The engine brings the policies: here characters
 * outside ASCII become NI--XX escapes, and illegal input is replaced.
 * Build: cc new_pairing.c $(pkg-config --cflags --libs iconv_engine) */
#include <errno.h>
#include <iconv_engine/encodings.h>
#include <iconv_engine/generic_iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const uint32_t question[] = {'?'};
static const uint32_t non_id_prefix[] = {'N', 'I', '-', '-'};
static const uint32_t illegal_prefix[] = {'I', 'L', '-', '-'};

static int32_t ascii_hex(uint32_t inc) {
  if (inc >= '0' && inc <= '9') return (int32_t)(inc - '0');
  if (inc >= 'A' && inc <= 'F') return (int32_t)(inc - 'A' + 10);
  if (inc >= 'a' && inc <= 'f') return (int32_t)(inc - 'a' + 10);
  return -1;
}
static int32_t read_ascii(generic_iconv_state *st, const unsigned char *in, size_t left,
                          uint32_t *inc) {
  (void)left;
  if (in[0] >= 0x80) {
    st->_errno = EILSEQ;
    return 1;
  }
  *inc = in[0];
  return 1;
}
static int32_t write_ascii(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room) {
  if (room < 1) {
    st->_errno = E2BIG;
    return 0;
  }
  out[0] = (unsigned char)inc;
  return 1;
}
static int32_t ascii_to_ucs4(uint32_t *ucs4, size_t *len, uint32_t inc) {
  *ucs4 = inc;
  *len = 4;
  return 4;
}
static int32_t ucs4_to_ascii(uint32_t *inc, const uint32_t *ucs4, size_t len) {
  (void)len;
  if (*ucs4 >= 0x80) return 0; /* no identical form: the engine's policies decide */
  *inc = *ucs4;
  return 4;
}

static const char *const ascii_aliases[] = {"ASCII", "ANSI_X3.4-1968", NULL};

/* Slots left out are NULL: no private data, no wide characters, no
 * closing sequence; and no byte-order mark. */
static const encoding_desc ascii_desc = {
    .non_id_chars = question,
    .non_id_chars_len = 4,
    .non_id_prefix = non_id_prefix,
    .non_id_prefix_len = 16,
    .illegal_prefix = illegal_prefix,
    .illegal_prefix_len = 16,
    .hex_to_int = ascii_hex,
    .read_char = read_ascii,
    .output_char = write_ascii,
    .inc_to_ucs4 = ascii_to_ucs4,
    .ucs4_to_inc = ucs4_to_ascii,
    .min_char_len = 1, /* every character one byte */
    .max_char_len = 1,
    .name = "US-ASCII",
    .aliases = ascii_aliases,
    .unit_size = 1,
    .codes_are_code_points = 1,
};

int main(void) {
  const uint32_t text[] = {'c', 'a', 'f', 0xE9, 0xD800, '!'}; /* café, a surrogate, ! */
  char in[sizeof text];
  for (size_t i = 0; i < sizeof text / 4; ++i)
    for (int b = 0; b < 4; ++b) in[4 * i + b] = (char)(text[i] >> (8 * b));

  generic_iconv_state st;
  memset(&st, 0, sizeof st);
  st.from_enc = iconv_family_find_encoding("utf-32le"); /* UCS-4LE by an alias */
  if (st.from_enc == NULL) return 1;
  st.to_enc = &ascii_desc;
  st.flags = GENERIC_HEX_NON_ID | GENERIC_STR_REPLACE_ILLEGAL;
  if (!_generic_iconv_open(&st)) return 1;
  char out[64];
  char *ip = in, *op = out;
  size_t il = sizeof in, ol = sizeof out;
  const size_t r = _generic_iconv(&st, &ip, &il, &op, &ol);
  _generic_iconv_close(&st);
  *op = '\0';
  printf("%s (%zu without an ASCII form)\n", out, r);
  return strcmp(out, "cafNI--E9NI--00NI--00NI--00?!") == 0 && r == 1 ? 0 : 1;
}
