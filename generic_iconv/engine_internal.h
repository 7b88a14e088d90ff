/*
 * Routines shared by the parts of the engine: the loop, the character
 * policies, escape restoration, composite sequences and the flush.
 */
#ifndef ENGINE_INTERNAL_H
#define ENGINE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

/* Room for the target codes of one character: the largest hexadecimal
 * escape, six codes for each of the raw bytes a record can hold. */
#define GENERIC_TARGET_INCS_MAX ((size_t)6 * GENERIC_RAW_BYTES_MAX)
/* Room for one character's UCS-4 form. */
#define GENERIC_UCS4_MAX 4
/* A transliteration is at most this many UCS-4 values. */
#define GENERIC_TRANSLIT_MAX 8

/* The transliteration library's path, fixed at build time. */
extern const char generic_translit_library_path[];

/* Loads the transliteration library for a handle that has not tried yet:
 * translit_lib and translit_fn as the library and its function, or
 * translit_lib marking the failed attempt and translit_fn NULL. */
void load_translit_library(generic_iconv_state *st);

/* NULL and the all-ones pointer that a failed open returns are no handle;
 * every entry point that takes one refuses both alike. */
inline bool is_no_handle(const void *cd) { return cd == NULL || cd == (const void *)-1; }

/* Reads one source character with the reader the handle is set up for. */
inline int32_t read_source_char(generic_iconv_state *st, const unsigned char *p, size_t left,
                                uint32_t *inc) {
  return st->from_wchar ? st->from_enc->read_wchar(st, p, left, inc)
                        : st->from_enc->read_char(st, p, left, inc);
}

/* Converts source codes known to convert; the byte count of target codes. */
size_t incs_to_incs(generic_iconv_state *st, const uint32_t *src, size_t n, uint32_t *dst);

/* Writes one character's target codes, all or none; a failure is left in
 * st->_errno with the output pointer and count as they were. */
void output_incs(generic_iconv_state *st, const uint32_t *incs, size_t n, char **outbuf,
                 size_t *outbytesleft);

/* Writes held-back source codes as text: converted unless both sides are
 * the same encoding, then written all or none. */
void output_held_back(generic_iconv_state *st, const uint32_t *src, size_t n, char **outbuf,
                      size_t *outbytesleft);

/* "IL--"/"NI--" plus two upper-case digits per byte; the bytes of target
 * codes stored (24 per source byte). */
size_t replace_with_hex_string(generic_iconv_state *st, const uint32_t prefix[4],
                               const unsigned char *src, size_t src_len, uint32_t *target);

/* Replacement codes for an illegal character, with _errno cleared; or -1
 * with _errno set to `error` when no policy applies. */
long treat_illegal(generic_iconv_state *st, int error, const unsigned char *start, size_t len,
                   uint32_t *target);

/* Replacement codes (possibly none) for a character without an identical
 * target form, counted in num_non_identical; or -1 with _errno EILSEQ
 * where the handle fails on such characters (not counted). */
long treat_non_identical(generic_iconv_state *st, const unsigned char *start, size_t len,
                         const uint32_t *ucs4, size_t ucs4_len, uint32_t *target);

/* 1: the buffer is a whole composite (its key stored), 0: the beginning of
 * one, -1: neither. */
int compose_match(const uint32_t *buf, size_t buf_len, const comp_entry *table, size_t comp_len,
                  uint32_t *inc);

enum compose_result {
  COMPOSE_CHARACTER,       /* *inc and *len hold the character read */
  COMPOSE_RELEASE_CARRIED, /* comp_buf holds characters of an earlier call
                              that start no composite: write them first */
};

/* The read of one character when a composite table composes the input. */
compose_result read_composed_char(generic_iconv_state *st, const unsigned char *start, size_t left,
                                  uint32_t *inc, size_t *len);

/* The entry of a composite key for output expansion, or NULL. */
const comp_entry *find_composite(const generic_iconv_state *st, uint32_t key);

enum escape_result {
  ESCAPE_NONE,        /* the character starts no escape: convert it */
  ESCAPE_RESTORED,    /* a byte was restored and the escape consumed */
  ESCAPE_CONSUMED,    /* escapes were written, restored (and counted in
                         outcome.restored) or as text, and consumed */
  ESCAPE_INPUT_ENDED, /* the input ended inside an escape, now held back */
  ESCAPE_E2BIG,       /* the output did not fit; _errno is E2BIG */
  ESCAPE_TRUNCATED,   /* the input may end inside an escape, or a run of
                         them, that the next call may continue; _errno is
                         EINVAL */
};

/* The most adjacent NI-- escapes decided together where runs are restored
 * only as well-formed text; a longer run is decided in pieces. */
#define GENERIC_ESCAPE_RUN_MAX ((size_t)128)

/* Whether escapes are restored without holding text back, runs of NI--
 * escapes only where they read as well-formed target text
 * (GENERIC_RESTORE_WELL_FORMED with a restore flag). */
inline bool restores_well_formed(const generic_iconv_state *st) {
  return (st->flags & GENERIC_RESTORE_WELL_FORMED) != 0 &&
         (st->flags & (GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL)) != 0;
}

/* Whether text that reads as an escape is itself escaped on the way out
 * (GENERIC_ESCAPE_LOOKALIKES with an escaping policy). */
inline bool protects_lookalikes(const generic_iconv_state *st) {
  return (st->flags & GENERIC_ESCAPE_LOOKALIKES) != 0 &&
         (st->flags & (GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL)) != 0;
}

/* Whether the fast paths must leave the characters that may begin an
 * escape to the loop: where escapes are restored or look-alikes escaped. */
inline bool stops_at_escapes(const generic_iconv_state *st) {
  return (st->flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID)) != 0 ||
         protects_lookalikes(st);
}

/* Whether nothing more of the text can follow this call's input. */
inline bool is_last_input(const generic_iconv_state *st) {
  return st->via_iconvstr != 0 || st->at_end != 0;
}

/* The kinds of escape, by prefix, as bits of a set. */
#define ESCAPE_KIND_NON_ID 1u
#define ESCAPE_KIND_ILLEGAL 2u

/* One escape read from the source: its kind, the byte it names, its
 * characters' codes and input lengths, and its input length. */
struct scanned_escape {
  unsigned kind;
  unsigned char byte;
  uint32_t codes[GENERIC_PENDING_MAX];
  uint8_t lens[GENERIC_PENDING_MAX];
  size_t len;
};

enum escape_scan {
  SCAN_NO,     /* the characters are no escape of the kinds asked for */
  SCAN_ESCAPE, /* a whole escape */
  SCAN_CUT,    /* all there is matches, but the input ends before the
                  escape does, or inside one of its characters (the first
                  included) */
};

/* Reads the source characters at p as an escape of one of `kinds`. The
 * handle is left as it was: _errno clear, the source's private data
 * restored. */
escape_scan scan_escape(generic_iconv_state *st, const unsigned char *p, size_t left,
                        unsigned kinds, scanned_escape *esc);

escape_result restore_hex_escape(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft);

/* What the illegal-input policy writes, as target bytes, made once per
 * call where the target has no shift states. */
struct illegal_text {
  enum { UNMADE, SLOTS, NOTHING, REPLACEMENT, ESCAPES } kind = UNMADE;
  unsigned char fixed[64];  // the replacement, or the prefix of an escape
  uint8_t fixed_len = 0;
  unsigned char digit[16][8];
  uint8_t digit_len[16] = {};
  // Where the prefix is four bytes and each digit one (every ASCII-based
  // target): the escape of each byte value as the first six bytes of a word.
  bool words = false;
  uint64_t word[256];
};
/* Makes the text for the handle's flags; kind SLOTS where it cannot be
 * made (the character then goes through the policy and the slots). */
void prepare_illegal_text(generic_iconv_state *st, illegal_text *t);
/* Writes the text for an illegal character of n bytes at src, all or
 * nothing; false when it does not fit (nothing is written). */
bool write_illegal_text_out(const illegal_text *t, const unsigned char *src, size_t n,
                            char **outbuf, size_t *outbytesleft);
inline bool write_illegal_text(const illegal_text *t, const unsigned char *src, size_t n,
                               char **outbuf, size_t *outbytesleft) {
  return t->kind == illegal_text::NOTHING ||
         write_illegal_text_out(t, src, n, outbuf, outbytesleft);
}
enum lookalike_result {
  LOOKALIKE_NONE,    /* the character begins no look-alike: convert it */
  LOOKALIKE_ESCAPED, /* its escape was written and it was consumed */
  LOOKALIKE_E2BIG,   /* the escape did not fit; _errno is E2BIG */
  LOOKALIKE_CUT,     /* the input ends before it can be told from text, in
                        a call that is not the last; _errno is EINVAL */
};

/* Whether a character read as `first` may begin a look-alike: the first
 * code of either prefix. The test every character of the loop meets. */
inline bool may_begin_lookalike(const generic_iconv_state *st, uint32_t first) {
  return first == st->from_enc->non_id_prefix[0] || first == st->from_enc->illegal_prefix[0];
}

/* Writes the character at the input, which begins a prefix, as the escape
 * of its own bytes where it begins six characters that read as an escape;
 * the source's private data is as it was before the character. */
lookalike_result escape_lookalike_at(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                     char **outbuf, size_t *outbytesleft);

/* The outcome's stop for a call that failed with `error`. */
int32_t stop_of_error(int error);

/* The flush and reset behind a conversion call without input. */
size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft);

#endif
