/*
 * The pairing of two encodings of the family with a fast path, for any two
 * of their shapes that have one: code points (UCS-4LE) or UTF-8 to a
 * double-byte encoding, and back, and a double-byte encoding to another. The encodings come as
 * traits types (encodings/encoding_traits.h); a module is this code with its two.
 *
 * Every traits type gives its shape, its descriptor (desc) and the three
 * functions of a known pairing (read, to_ucs4, from_ucs4). Beyond that:
 * - a text of code points or UTF-8: as a source prepare_read, consumed,
 *   save and restore (what the fast path must do to the reader's state),
 *   next (one well-formed character of any length, false where the loop
 *   must read) and next_beyond_ascii (the same for the characters of a run
 *   beyond ASCII); as a target prepare_write, wrote, length and store;
 * - a double-byte encoding: its double_byte_table (table) and whether it
 *   has four-byte forms (four_byte_forms; then store_four_byte_form and
 *   four_byte_code_point).
 *
 * The fast paths convert only what the tables answer in one lookup (ASCII,
 * the characters of two-byte form, and with four-byte forms those of plain
 * scalar values), and leave everything else (illegal or cut input, a
 * mark, a character without a form, NUL, the start of an escape to
 * restore or of text that reads as one, too little room) to the engine's
 * loop, which reads and writes it through the descriptors; so the results
 * are the generic path's to the byte. Runs go through the kernel of the
 * pairing's shape (kernels/kernels.h), with the scalar steps between;
 * between two double-byte encodings, through a table made at compile
 * time of the target's form of each of the source's pairs, and from one
 * to UTF-8 with a table of the UTF-8 form of each pair made so too.
 */
#ifndef MODULE_PAIRING_H
#define MODULE_PAIRING_H

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "encodings/double_byte_table.h"
#include "encodings/double_byte_utf8_forms.h"
#include "encodings/encoding_traits.h"
#include "generic_iconv/conversion_loop.h"
#include "generic_iconv/generic_iconv_texts.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/byte_words.h"
#include "kernels/kernel_isa.h"
#include "kernels/kernels.h"
#include "module/byte_escape_stops.h"

namespace pairing {

// The characters where a call stops that restores escapes or escapes
// look-alikes (stops_at_escapes), as every source here spells them: the
// first characters of "NI--" and "IL--", both ASCII.
static_assert(GENERIC_NON_ID_UCS4_REPLACE_PREFIX[0] == 'N' &&
              GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[0] == 'I');
inline bool may_begin_escape(uint32_t c) { return c == 'N' || c == 'I'; }

// Where a kernel stopped at a character the scalar steps take (a
// four-byte form), more of them are likely near: a kernel's call costs
// more than the few characters between them. So the scalar steps go on,
// a window of this many input bytes at a time, and hand back to the
// kernel when a window held nothing but a run they take.
constexpr size_t scalar_window = 192;

// The two-byte form of u in a double-byte encoding, or 0 where the fast
// path must not write one (none, ASCII, a byte of its own).
template <typename DoubleByte>
inline uint16_t two_byte_form(uint32_t u) {
  if (u >= 0x10000) return 0;
  const uint16_t e = DoubleByte::table->forms[u];
  return e > 0xFF ? e : (uint16_t)0;
}

// What a run the scalar steps take stops short of its window's end by, at
// most, when nothing but the window stops it: a text of code points or
// UTF-8 reads a word of four bytes, a double-byte text a pair.
template <typename Source>
constexpr ptrdiff_t run_slack = Source::shape == ENCODING_DOUBLE_BYTE ? 2 : 4;

// The conversion of a text by turns: the kernel first (or, where the
// kernel's start-up would cost more than the run it is likely to find,
// the scalar steps first: kernel_first false); where it stops, the
// scalar steps take what they can, a window at a time, and hand back to
// the kernel after a window they took whole. Steps gives:
//   kernel(p, left, o, room, &written): input consumed (0 without one);
//   run(&p, window_end, &o, out_end): a run of characters beyond ASCII;
//   one(&p, end, &o, out_end): one character, false where the loop must
//   take it.
// Between two byte texts, ASCII goes by words where no escape may stop it.
template <typename Source, typename Target, typename Steps>
void convert_by_turns(const Steps &steps, bool by_kernel, bool kernel_first, bool stop_at_escapes,
                      const unsigned char *in, size_t left, unsigned char *out, size_t room,
                      size_t *consumed, size_t *written) {
  constexpr bool bytes =
      Source::shape != ENCODING_CODE_POINTS && Target::shape != ENCODING_CODE_POINTS;
  const unsigned char *p = in;
  const unsigned char *const end = p + left;
  unsigned char *o = out;
  unsigned char *const out_end = o + room;
  bool kernel_next = by_kernel && kernel_first;
  while (p != end) {
    if (kernel_next) {
      size_t w;
      p += steps.kernel(p, (size_t)(end - p), o, (size_t)(out_end - o), &w);
      o += w;
      kernel_next = false;
    } else {
      const bool windowed = by_kernel && (size_t)(end - p) > scalar_window;
      const unsigned char *const window_end = windowed ? p + scalar_window : end;
      steps.run(&p, window_end, &o, out_end);
      // Stopped by the window, not by a character: a long run.
      kernel_next = windowed && window_end - p < run_slack<Source>;
      if (kernel_next) continue;
    }
    if (p == end) break;
    if (bytes && !stop_at_escapes && p[0] < 0x80 && end - p >= 8 && out_end - o >= 8) {
      uint64_t word;
      memcpy(&word, p, 8);
      if (!byte_words::copy_ascii_run<true>(p, end, o, out_end, word)) break;  // NUL: the loop's
      continue;
    }
    if (!steps.one(&p, end, &o, out_end, stop_at_escapes)) break;
  }
  *consumed = (size_t)(p - in);
  *written = (size_t)(o - out);
}

// The flags of every pairing here: the loop restores escapes itself, and
// the fast paths stop where one may begin.
struct fast_path_flags {
  static constexpr bool restores = true;
  static constexpr bool has_fast_run = true;
};

// The kernel variant of a call: NUL ends the text of a one-shot call, and
// the escapes stop it where they matter.
inline unsigned variant_of(const generic_iconv_state *st, bool stop_at_escapes) {
  return (stop_at_escapes ? KERNEL_STOPS_AT_ESCAPES : KERNEL_PLAIN) |
         (st->via_iconvstr ? KERNEL_STOPS_AT_NUL : KERNEL_PLAIN);
}

// What every pairing here shares: the known pairing, the kernels of an
// instruction set, and a call's conversion by the Steps (the kernel of
// the pairing's shape and the scalar steps), which stops where an escape
// may begin if the call must: in the kernel and the steps where the
// kernel can (kernel_stops), else before each byte of the text where one
// may begin, as far as the loop need not see it (a trail byte that looks
// like one stops it too, which only costs time).
template <typename Source, typename Target, typename Steps>
struct fast_pairing : known_pairing<Source::read, Source::to_ucs4, Target::from_ucs4>,
                      fast_path_flags {
  const kernel_set *kernels;
  // Where the last search for an escape stopped, within this call.
  mutable byte_escape_stops::search stops;
  // Whether the last run of this call was shorter than a quarter of a
  // scalar window: after a character the loop took (one without a form),
  // the next that stops is then likely near too (text in a script the
  // target lacks), and a kernel's start-up costs more than the steps' few
  // characters. The steps hand back to the kernel after a window they
  // take whole. On UTF-8 to Big5 of simplified Chinese (a fifth of it
  // without a form) that ran about 10% faster; starting so after any run
  // shorter than a whole window was slower on verse with a stop every few
  // hundred characters.
  mutable bool short_run = false;

  // Whether the kernels of a call that stops at escapes stop there
  // themselves.
  bool kernel_stops_at_escapes(const generic_iconv_state *st) const {
    return Steps(kernels, variant_of(st, true)).has_kernel();
  }

  void convert(const generic_iconv_state *st, bool kernel_stops, const unsigned char *in,
               size_t left, unsigned char *out, size_t room, size_t *consumed,
               size_t *written) const {
    auto run = [this, st](bool escapes, const unsigned char *p, size_t n, unsigned char *o,
                          size_t r, size_t *c, size_t *w) {
      const Steps steps(kernels, variant_of(st, escapes));
      convert_by_turns<Source, Target>(steps, steps.has_kernel(), !short_run, escapes, p, n, o, r,
                                       c, w);
    };
    if (!stops_at_escapes(st)) {
      run(false, in, left, out, room, consumed, written);
    } else if (kernel_stops) {
      run(true, in, left, out, room, consumed, written);
    } else {
      byte_escape_stops::run_to_stop(
          &stops, in, left, out, room, consumed, written,
          [&run](const unsigned char *p, size_t n, unsigned char *o, size_t r, size_t *w) {
            size_t c = 0;
            run(false, p, n, o, r, &c, w);
            return c;
          });
    }
    short_run = *consumed < scalar_window / 4;
  }

  template <typename Pairing>
  static Pairing with_kernels(kernel_isa isa) {
    Pairing pairing{};
    pairing.kernels = kernel_set_for(isa);
    return pairing;
  }
};

// The kernel of a shape, of the variant a call needs, with the table of
// the pairing's double-byte side; none where the set leaves that variant
// to the caller.
template <kernel_shape Shape, const double_byte_table *Table>
struct kernel_step {
  kernel_fn kernel_of_variant;
  kernel_step(const kernel_set *kernels, unsigned variant)
      : kernel_of_variant(kernels->convert[Shape][variant]) {}
  bool has_kernel() const { return kernel_of_variant != nullptr; }
  size_t kernel(const unsigned char *p, size_t n, unsigned char *o, size_t r, size_t *w) const {
    return kernel_of_variant(Table, p, n, o, r, w);
  }
};

// The form of a character beyond ASCII in a double-byte encoding at *op
// (room for the encoding's longest), or false where the fast path has
// none for it (U+FEFF, U+FFFE, U+FFFF and the surrogates have no entry).
template <typename Target>
inline bool store_double_byte_form(uint32_t u, unsigned char **op) {
  const uint16_t e = two_byte_form<Target>(u);
  if (e != 0) {
    memcpy(*op, &e, 2);
    *op += 2;
    return true;
  }
  if constexpr (Target::four_byte_forms) {
    if (u >= 0x80 && Target::store_four_byte_form(u, *op)) {
      *op += 4;
      return true;
    }
  }
  return false;
}

// The character beyond ASCII at p in a double-byte encoding: a pair the
// table answers, or with four-byte forms a four-byte code of a plain
// scalar value; false where the loop must read it (cut by the end, a lead
// alone or before a byte that cannot follow it, a byte that is no lead).
template <typename Source>
inline bool read_double_byte_form(const unsigned char *p, const unsigned char *end, uint32_t *u,
                                  size_t *len) {
  if (end - p < 2) return false;
  *u = Source::table->pairs[(unsigned)p[0] | (unsigned)p[1] << 8];
  *len = 2;
  if (*u != 0) return true;
  if constexpr (Source::four_byte_forms) {
    if (end - p < 4) return false;
    *u = Source::four_byte_code_point(p);
    *len = 4;
    return *u != GENERIC_INC_NONE;
  }
  return false;
}

// The table of the kernels to a target with four-byte forms: its forms,
// and for the pairs the whole form of each code point of the BMP, made at
// compile time (kernels/kernels.h).
template <typename Target>
struct four_byte_kernel_table {
  static constexpr auto whole = Target::whole_forms();
  static_assert(sizeof whole.half == sizeof(uint16_t) * 0x20000);
  static constexpr double_byte_table table = {Target::table->forms,     whole.half,
                                              Target::table->lead_min,  Target::table->lead_max,
                                              Target::table->trail_min, Target::table->trail_max};
};

// The kernel from code points or UTF-8 to a double-byte target, and its
// table: where the target has four-byte forms, the kernel that takes them
// too.
template <typename Source, typename Target>
constexpr kernel_shape to_double_byte_shape() {
  if constexpr (Target::four_byte_forms)
    return Source::shape == ENCODING_UTF8 ? UTF8_TO_FOUR_BYTE_FORMS
                                          : CODE_POINTS_TO_FOUR_BYTE_FORMS;
  else
    return Source::shape == ENCODING_UTF8 ? UTF8_TO_DOUBLE_BYTE : CODE_POINTS_TO_DOUBLE_BYTE;
}
template <typename Target>
constexpr const double_byte_table *to_double_byte_table() {
  if constexpr (Target::four_byte_forms)
    return &four_byte_kernel_table<Target>::table;
  else
    return Target::table;
}

template <typename Source, typename Target>
struct to_double_byte_steps
    : kernel_step<to_double_byte_shape<Source, Target>(), to_double_byte_table<Target>()> {
  using to_double_byte_steps::kernel_step::kernel_step;
  static constexpr size_t longest_form = Target::four_byte_forms ? 4 : 2;

  // Characters beyond ASCII of a form the table or the encoding's
  // arithmetic gives, in a loop of their own: the bulk of Chinese text.
  static void run(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                  const unsigned char *out_end) {
    const unsigned char *p = *pp;
    unsigned char *o = *op;
    if constexpr (Source::shape == ENCODING_CODE_POINTS) {
      // Each character takes four bytes and gives at most longest_form:
      // as many as both allow, counted once.
      const size_t n = std::min((size_t)(end - p) / 4, (size_t)(out_end - o) / longest_form);
      for (size_t i = 0; i < n; ++i, p += 4) {
        uint32_t u;
        memcpy(&u, p, 4);
        if (!store(u, &o)) break;
      }
    } else {
      uint32_t u;
      size_t len;
      while ((size_t)(out_end - o) >= longest_form && Source::next_beyond_ascii(p, end, &u, &len)) {
        if (!store(u, &o)) break;
        p += len;
      }
    }
    *pp = p;
    *op = o;
  }
  static bool one(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                  const unsigned char *out_end, bool stop_at_escapes) {
    uint32_t u;
    size_t len;
    if (!Source::next(*pp, end, &u, &len)) return false;
    if (u < 0x80) {
      if (u == 0 || *op == out_end || (stop_at_escapes && may_begin_escape(u))) return false;
      *(*op)++ = (unsigned char)u;
    } else if ((size_t)(out_end - *op) < longest_form) {
      // Near the end of the room: a two-byte form where it fits.
      const uint16_t e = two_byte_form<Target>(u);
      if (e == 0 || out_end - *op < 2) return false;
      memcpy(*op, &e, 2);
      *op += 2;
    } else if (!store(u, op)) {
      return false;
    }
    *pp += len;
    return true;
  }
  static bool store(uint32_t u, unsigned char **op) {
    return store_double_byte_form<Target>(u, op);
  }
};

// Code points or UTF-8 to a double-byte encoding: ASCII as it is, a BMP
// character through the table's forms, and with four-byte forms the rest
// of the plain scalar values through the encoding's conversion.
template <typename Source, typename Target>
struct to_double_byte : fast_pairing<Source, Target, to_double_byte_steps<Source, Target>> {
  // A target with composites composes in the loop, from where the kernel
  // and the steps stop: its tables give the letters a sequence begins with
  // no form.
  static constexpr bool composes = Target::composes;

  static to_double_byte with_kernel(kernel_isa isa) {
    return to_double_byte::template with_kernels<to_double_byte>(isa);
  }

  static void save_source(generic_iconv_state *st) { Source::save(st); }
  static void restore_source(generic_iconv_state *st) { Source::restore(st); }

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
                size_t room, size_t *consumed, size_t *written) const {
    *consumed = *written = 0;
    if (!Source::prepare_read(st, in, left)) return;
    // A text of code points has no bytes to search: its kernel stops.
    const bool kernel_stops =
        Source::shape == ENCODING_CODE_POINTS || this->kernel_stops_at_escapes(st);
    this->convert(st, kernel_stops, in, left, out, room, consumed, written);
    if (*consumed != 0) Source::consumed(st);
  }
};

// The table a kernel from a double-byte encoding takes: to UTF-8, the
// encoding's with the UTF-8 form of each pair, made at compile time.
template <typename Source, bool ToUtf8>
constexpr const double_byte_table *from_double_byte_table = Source::table;
template <typename Source>
constexpr const double_byte_table *from_double_byte_table<Source, true> =
    &with_utf8_forms<Source::table>::table;

// The kernel's shape from a double-byte encoding: with four-byte forms,
// the one that takes those too, whose table holds them.
template <typename Source, typename Target>
constexpr kernel_shape from_double_byte_shape =
    Source::four_byte_forms
        ? (Target::shape == ENCODING_UTF8 ? FOUR_BYTE_FORMS_TO_UTF8
                                          : FOUR_BYTE_FORMS_TO_CODE_POINTS)
        : (Target::shape == ENCODING_UTF8 ? DOUBLE_BYTE_TO_UTF8 : DOUBLE_BYTE_TO_CODE_POINTS);

template <typename Source, typename Target>
struct from_double_byte_steps
    : kernel_step<from_double_byte_shape<Source, Target>,
                  from_double_byte_table<Source, Target::shape == ENCODING_UTF8>> {
  using from_double_byte_steps::kernel_step::kernel_step;
  // The longest form of a pair's code point, which is of the BMP.
  static constexpr size_t pair_length = Target::length(0xFFFF);

  // A run of pairs, the bulk of Chinese text, in a loop of its own while
  // room for the longest form is left: as many as input and room allow.
  static void run(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                  const unsigned char *out_end) {
    const uint16_t *const pairs = Source::table->pairs;
    const unsigned char *p = *pp;
    unsigned char *o = *op;
    const size_t n = std::min((size_t)(end - p) / 2, (size_t)(out_end - o) / pair_length);
    for (size_t i = 0; i < n && p[0] >= 0x80; ++i) {
      const uint32_t v = pairs[(unsigned)p[0] | (unsigned)p[1] << 8];
      if (v == 0) break;
      o = Target::store(o, v);
      p += 2;
    }
    *pp = p;
    *op = o;
  }
  static bool one(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                  const unsigned char *out_end, bool stop_at_escapes) {
    const unsigned char *const p = *pp;
    uint32_t u;
    size_t len;
    if (p[0] < 0x80) {
      u = p[0];
      len = 1;
      if (u == 0 || (stop_at_escapes && may_begin_escape(u))) return false;
    } else if (!read_double_byte_form<Source>(p, end, &u, &len)) {
      return false;
    }
    if ((size_t)(out_end - *op) < Target::length(u)) return false;
    *op = Target::store(*op, u);
    *pp += len;
    return true;
  }
};

// A double-byte encoding to code points or UTF-8: ASCII as it is, a pair
// of bytes through the table's pairs, and with four-byte forms a
// four-byte code of a plain scalar value through the encoding's
// arithmetic.
template <typename Source, typename Target>
struct from_double_byte : fast_pairing<Source, Target, from_double_byte_steps<Source, Target>> {
  static from_double_byte with_kernel(kernel_isa isa) {
    return from_double_byte::template with_kernels<from_double_byte>(isa);
  }

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
                size_t room, size_t *consumed, size_t *written) const {
    *consumed = *written = 0;
    if (!Target::prepare_write(st)) return;
    // A kernel stops at the letters of an escape where it meets them at
    // the start of a character; where a trail byte may be one, only the
    // search finds every place where one may begin.
    const bool kernel_stops = Source::table->trail_min >= 0x80 && this->kernel_stops_at_escapes(st);
    this->convert(st, kernel_stops, in, left, out, room, consumed, written);
    if (*written != 0) Target::wrote(st);
  }
};

// The table of the kernel between two double-byte encodings: the
// source's framing, and for each of its pairs the target's two-byte form
// of its code point (0 where there is none), made at compile time.
template <typename Source, typename Target>
struct forms_of_pairs {
  static constexpr double_byte_pairs build() {
    double_byte_pairs t{};
    for (unsigned v = 0; v < 0x10000; ++v) {
      const uint16_t e = Target::table->forms[Source::table->pairs[v]];
      t.ucs4[v] = e > 0xFF ? e : (uint16_t)0;
    }
    return t;
  }
  static constexpr double_byte_pairs forms = build();
  static constexpr double_byte_table table = {Target::table->forms,     forms.ucs4,
                                              Source::table->lead_min,  Source::table->lead_max,
                                              Source::table->trail_min, Source::table->trail_max};
};

template <typename Source, typename Target>
struct between_double_byte_steps
    : kernel_step<DOUBLE_BYTE_TO_DOUBLE_BYTE, &forms_of_pairs<Source, Target>::table> {
  using between_double_byte_steps::kernel_step::kernel_step;
  static constexpr size_t longest_form = Target::four_byte_forms ? 4 : 2;

  // A run of pairs that the target has two-byte forms of, in a loop of
  // its own: as many as input and room allow.
  static void run(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                  const unsigned char *out_end) {
    const uint16_t *const forms = forms_of_pairs<Source, Target>::forms.ucs4;
    const unsigned char *p = *pp;
    unsigned char *o = *op;
    const size_t n = std::min((size_t)(end - p) / 2, (size_t)(out_end - o) / 2);
    for (size_t i = 0; i < n && p[0] >= 0x80; ++i) {
      const uint16_t e = forms[(unsigned)p[0] | (unsigned)p[1] << 8];
      if (e == 0) break;
      memcpy(o, &e, 2);
      o += 2;
      p += 2;
    }
    *pp = p;
    *op = o;
  }
  static bool one(const unsigned char **pp, const unsigned char *end, unsigned char **op,
                  const unsigned char *out_end, bool stop_at_escapes) {
    const unsigned char *const p = *pp;
    if (p[0] < 0x80) {
      // ASCII is the same byte in both.
      if (p[0] == 0 || *op == out_end || (stop_at_escapes && may_begin_escape(p[0]))) return false;
      *(*op)++ = p[0];
      ++*pp;
      return true;
    }
    uint32_t u;
    size_t len;
    if (!read_double_byte_form<Source>(p, end, &u, &len)) return false;
    if ((size_t)(out_end - *op) < longest_form) {
      // Near the end of the room: a two-byte form where it fits.
      const uint16_t e = two_byte_form<Target>(u);
      if (e == 0 || out_end - *op < 2) return false;
      memcpy(*op, &e, 2);
      *op += 2;
    } else if (!store_double_byte_form<Target>(u, op)) {
      return false;
    }
    *pp += len;
    return true;
  }
};

// A double-byte encoding to another: ASCII as it is, and a character of
// the source's fast path (a pair, or a four-byte code of a plain scalar
// value) through its code point to the target's (a two-byte form, or
// four bytes); runs of ASCII and pairs through the kernel between two
// such encodings, with the target's forms of the source's pairs.
template <typename Source, typename Target>
struct between_double_byte
    : fast_pairing<Source, Target, between_double_byte_steps<Source, Target>> {
  static between_double_byte with_kernel(kernel_isa isa) {
    return between_double_byte::template with_kernels<between_double_byte>(isa);
  }

  void fast_run(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned char *out,
                size_t room, size_t *consumed, size_t *written) const {
    *consumed = *written = 0;
    // The kernel finds every character from the one before, so it stops
    // at escapes itself whatever the trail bytes are.
    this->convert(st, this->kernel_stops_at_escapes(st), in, left, out, room, consumed, written);
  }
};

// The pairing of two encodings by their shapes.
template <typename Source, typename Target>
struct of;
template <typename Source, typename Target>
requires(Source::shape != ENCODING_DOUBLE_BYTE &&
         Target::shape == ENCODING_DOUBLE_BYTE) struct of<Source, Target> {
  using type = to_double_byte<Source, Target>;
};
template <typename Source, typename Target>
requires(Source::shape == ENCODING_DOUBLE_BYTE &&
         Target::shape != ENCODING_DOUBLE_BYTE) struct of<Source, Target> {
  using type = from_double_byte<Source, Target>;
};
template <typename Source, typename Target>
requires(Source::shape == ENCODING_DOUBLE_BYTE &&
         Target::shape == ENCODING_DOUBLE_BYTE) struct of<Source, Target> {
  using type = between_double_byte<Source, Target>;
};

}  // namespace pairing

#endif
