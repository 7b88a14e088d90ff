/*
 * The generic conversion engine: the handle record, the encoding descriptor
 * contract, the behaviour flags and the engine's exported functions.
 *
 * This header is plain C so that C and C++ code can build new encoding
 * pairings on the engine. Everything here is part of the ABI of the module:
 * field order and types must not change.
 */
#ifndef ICONV_ENGINE_GENERIC_ICONV_H
#define ICONV_ENGINE_GENERIC_ICONV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define GENERIC_ICONV_EXPORT __attribute__((visibility("default")))
#else
#define GENERIC_ICONV_EXPORT
#endif

/* Internal codes with a meaning of their own to the engine. */
#define GENERIC_INC_NONE 0xFFFFFFFFu          /* bytes that produce no character */
#define GENERIC_INC_COMPOSITE_MIN 0xFFFF0000u /* composite keys start here */

/* Behaviour flag bits of generic_iconv_state.flags. */
#define GENERIC_STR_SKIP_NUL 0x0001
#define GENERIC_STR_REPLACE_ILLEGAL 0x0002
#define GENERIC_DISCARD_ILLEGAL 0x0100
#define GENERIC_HEX_ILLEGAL 0x0200
#define GENERIC_RESTORE_ILLEGAL 0x0400
#define GENERIC_DISCARD_NON_ID 0x0800
#define GENERIC_HEX_NON_ID 0x1000
#define GENERIC_RESTORE_NON_ID 0x2000
#define GENERIC_TRANSLITERATE 0x4000

/* Capacities of the buffers a handle keeps between calls. */
#define GENERIC_COMP_SEQ_MAX 4
#define GENERIC_PENDING_MAX 6
#define GENERIC_RAW_BYTES_MAX 24

typedef struct generic_iconv_state generic_iconv_state;

/* Gives a UCS-4 replacement for one character; nonzero when it has one. */
typedef int (*generic_translit_fn)(uint32_t *out, size_t *out_len, const uint32_t *in,
                                   size_t in_len);
/* Optional direct converter between the two encodings' internal codes:
 * -1 illegal, 0 no identical form, anything else: one target code stored. */
typedef int (*generic_inc_to_inc_fn)(uint32_t *target_inc, uint32_t source_inc);

typedef struct comp_entry {
  uint32_t seq[GENERIC_COMP_SEQ_MAX];
  size_t seq_len;
  uint32_t key;
} comp_entry;

typedef struct encoding_desc {
  const uint32_t *non_id_chars;
  size_t non_id_chars_len;
  const uint32_t *non_id_prefix;
  size_t non_id_prefix_len;
  const uint32_t *illegal_prefix;
  size_t illegal_prefix_len;
  int32_t (*hex_to_int)(uint32_t inc);
  int32_t (*init_udata)(void **udata);
  void (*save_udata)(void *udata);
  void (*restore_udata)(void *udata);
  int32_t (*read_char)(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       uint32_t *inc);
  int32_t (*read_wchar)(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        uint32_t *inc);
  int32_t (*output_char)(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                         size_t outbytesleft);
  int32_t (*output_wchar)(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                          size_t outbytesleft);
  int32_t (*output_reset)(generic_iconv_state *st, unsigned char *outbuf, size_t outbytesleft);
  int32_t (*inc_to_ucs4)(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);
  int32_t (*ucs4_to_inc)(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);
  /* Facts of the byte form, after the slots: the bytes of its shortest and
   * of its longest character. 0 where a descriptor does not say; the
   * engine then cannot bound what a conversion writes
   * (_generic_iconv_max_output in iconv_module.h). */
  size_t min_char_len;
  size_t max_char_len;
  /* Facts of the encoding, after those of its byte form: what a program
   * needs to find an encoding by the name a user gives and to tell where
   * in a text something is, and what the engine may do with the reader's
   * private data. A descriptor that leaves one zero (NULL) does not say
   * it; the engine and the converter then assume nothing of it. */
  /* The name that modules (FROM%TO.so) and the converter give it, as
   * "GB18030". */
  const char *name;
  /* The other names it goes by, which are matched without regard to case
   * (as the name is); a NULL-terminated list, or NULL for none. */
  const char *const *aliases;
  /* The bytes of one code unit: 1 for a byte text, 4 for UCS-4. Every
   * character is a whole number of units, so unit_size divides
   * min_char_len and max_char_len. */
  size_t unit_size;
  /* Nonzero when units of more than one byte are stored most significant
   * byte first; 0 for least significant first (UCS-4LE) and byte texts. */
  int32_t units_big_endian;
  /* Nonzero when the internal code of every character is its code point
   * (UCS-4, UTF-8); a unit that is a whole character (unit_size equal to
   * max_char_len) then holds the code point itself. */
  int32_t codes_are_code_points;
  /* The byte-order mark that the reader drops instead of reading it as a
   * character (GENERIC_INC_NONE): its bytes and their number, EF BB BF for
   * UTF-8 and FF FE 00 00 for UCS-4LE; NULL and 0 for an encoding that has
   * none. Where a mark is dropped is the reader's to say: UTF-8 drops it
   * only as the first character of a text, UCS-4LE wherever it stands. */
  const unsigned char *bom;
  size_t bom_len;
  /* The size of the private data when it is a plain block of bytes that
   * may be copied, at most GENERIC_UDATA_COPY_MAX: to ask a reader about
   * input without changing the handle (the input queries of
   * iconv_module.h, and whether escapes read as the target's text), the
   * engine runs it on a copy, and it keeps a copy of the target's while
   * it measures output it may not write. 0 when there is no private data
   * or it is kept aside only through save_udata and restore_udata. */
  size_t udata_size;
  /* The sequences of code points that this encoding writes as one
   * character, as a composite table for input composition (comp_entry:
   * each entry's seq the code points, its key a code of
   * GENERIC_INC_COMPOSITE_MIN and above that ucs4_to_inc takes for the
   * sequence), and their number; NULL and 0 for an encoding that has none.
   * _generic_iconv_open attaches the table of the target to a record that
   * has none of its own when the source's internal codes are code points
   * (codes_are_code_points), whose conversion to UCS-4 hands every code on
   * unchanged, a key too. */
  const comp_entry *composites;
  size_t composites_len;
} encoding_desc;

/* The largest private data block (udata_size) the engine copies. */
#define GENERIC_UDATA_COPY_MAX 64

/* What the last conversion call on a handle did and why it returned
 * (_generic_iconv_outcome in iconv_module.h). */
typedef struct generic_iconv_outcome {
  int32_t stop;         /* GENERIC_STOP_* of iconv_module.h */
  size_t stop_length;   /* input bytes of what stopped the call, where it
                           was something in the input; else 0 */
  size_t non_identical; /* characters without an identical form, converted
                           by a policy */
  size_t illegal;       /* illegal sequences discarded, replaced or escaped */
  size_t dropped;       /* characters read that write nothing of their own
                           (byte-order marks) */
  size_t restored;      /* escapes turned back into the bytes they name */
} generic_iconv_outcome;

struct generic_iconv_state {
  int32_t _errno;
  int32_t flags;
  size_t num_non_identical;
  int32_t from_wchar;
  int32_t to_wchar;
  int32_t ctl7_value;
  const encoding_desc *from_enc;
  const encoding_desc *to_enc;
  generic_translit_fn translit_fn;
  generic_inc_to_inc_fn inc_to_inc;
  void *from_enc_udata;
  void *to_enc_udata;
  void *translit_lib;
  int32_t via_iconvstr;
  int32_t comp_direction;
  const comp_entry *comp_table;
  size_t comp_table_len;
  uint32_t comp_buf[GENERIC_COMP_SEQ_MAX];
  size_t comp_buf_len;
  uint32_t pending_incs[GENERIC_PENDING_MAX];
  size_t pending_len;
  uint8_t raw_bytes[GENERIC_RAW_BYTES_MAX];
  size_t raw_len;
  /* After the classic fields: this engine's own. */
  generic_iconv_outcome outcome; /* of the last conversion call */
  int32_t at_end;                /* the call converts the last input of a text */
};

/* Creates both private data blocks. 1 on success, 0 on failure (errno as
 * the failing init_udata set it). The transliteration library is loaded by
 * the handle's first character that asks for it, once per handle;
 * translit_lib is then the library, or a marker of the failed attempt that
 * is no library (translit_fn stays NULL). */
GENERIC_ICONV_EXPORT int _generic_iconv_open(generic_iconv_state *st);
/* Converts, or with a NULL input flushes and resets. iconv(3) conventions. */
GENERIC_ICONV_EXPORT size_t _generic_iconv(generic_iconv_state *st, char **inbuf,
                                           size_t *inbytesleft, char **outbuf,
                                           size_t *outbytesleft);
/* Releases what _generic_iconv_open acquired; the record itself stays. */
GENERIC_ICONV_EXPORT void _generic_iconv_close(generic_iconv_state *st);

/* Questions about input a caller holds, answered by the handle's source
 * reader without changing the handle in any way. */
/* The length of the illegal sequence at inbuf as the conversion loop would
 * consume it (a character the loop would convert: its length; an
 * incomplete one: all of inbytesleft). 0 without input. */
GENERIC_ICONV_EXPORT size_t _generic_iconv_illegal_length(generic_iconv_state *st,
                                                          const char *inbuf, size_t inbytesleft);
/* The largest end at a character boundary within the inbytesleft bytes at
 * inbuf where a call may stop without the handle holding back the start
 * of an escape it restores (all of them when it restores none; 0 when no
 * such end exists). A text cut there converts as it would in one call. */
GENERIC_ICONV_EXPORT size_t _generic_iconv_clean_end(generic_iconv_state *st, const char *inbuf,
                                                     size_t inbytesleft);

#ifdef __cplusplus
}
#endif

#endif
