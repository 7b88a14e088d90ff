// Coverage-guided fuzz target for one module's entry points: built for
// each encoding's reader and for its writer (fuzz/targets.cmake), against
// the static form of a module whose descriptors ICONV_FUZZ_FROM and
// ICONV_FUZZ_TO name. The input's layout is fuzz_support.h's, the text in
// the source encoding. Every run checks invariants, not only that nothing
// crashes:
//   - every call keeps its counts, stops at the start of a character when
//     it fails, and changes nothing of the room beyond what it reports;
//   - the text in pieces gives what it gives in one call (but where a
//     reset begins a new text, or held-back escape text is released
//     unsearched), and the module's path gives what the generic path gives,
//     with the kernel the processor chose and with each kernel it has;
//   - with a policy for illegal input, every ASCII character of the text
//     reaches the output, in order;
//   - _icv_iconvstr gives what a handle with its policies gives for the
//     string as it sees it: up to its first NUL, or with the NULs left out.
#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "iconv_engine/encodings.h"

#if !defined(ICONV_FUZZ_FROM) || !defined(ICONV_FUZZ_TO)
#error "fuzz/targets.cmake names the descriptors of the module a target is built against"
#endif

namespace {

using fuzz::fail;

// The static form linked in is the pairing the build named.
bool check_pairing() {
  test::Handle h;
  if (h.cd() == (void *)-1 || h.st()->from_enc != &ICONV_FUZZ_FROM ||
      h.st()->to_enc != &ICONV_FUZZ_TO)
    fail("the target is built against another module than its descriptors name");
  return true;
}

// What the target's writer writes for a code point: as the first
// character of a text (with whatever a text begins with) and as any later
// one. Empty where it has no form.
struct Form {
  std::string first, later;
};
Form target_form(uint32_t u) {
  test::Handle h;
  generic_iconv_state *st = h.st();
  const encoding_desc *to = &ICONV_FUZZ_TO;
  uint32_t inc[16];
  if (to->ucs4_to_inc(inc, &u, 4) <= 0) return {};
  auto write = [&] {
    unsigned char b[64];
    st->_errno = 0;
    const int32_t n = st->to_wchar ? to->output_wchar(st, inc[0], b, sizeof b)
                                   : to->output_char(st, inc[0], b, sizeof b);
    return n > 0 ? std::string((const char *)b, (size_t)n) : std::string();
  };
  Form f;
  f.first = write();
  f.later = write();
  return f;
}

// Held-back text is released without being searched again: with
// restoration on, pieces may differ from one call where a character that
// can begin an escape ('N' where escapes of characters without a form are
// restored, 'I' where those of illegal input are) is among the characters
// held back after a piece, but the first of them, or right where it
// stopped. Where look-alikes are escaped nothing is held back, and
// nothing may differ.
bool release_may_differ(const fuzz::Case &c, const fuzz::Run &pieces) {
  if ((c.flags & GENERIC_ESCAPE_LOOKALIKES) &&
      (c.flags & (GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL)))
    return false;
  auto starts_escape = [&](const fuzz::Piece &p) {
    return p.kind == fuzz::Kind::character &&
           (((c.flags & GENERIC_RESTORE_NON_ID) && p.code_point == 'N') ||
            ((c.flags & GENERIC_RESTORE_ILLEGAL) && p.code_point == 'I'));
  };
  const std::vector<fuzz::Piece> &ps = c.text.pieces;
  for (size_t k = 0; k < pieces.stops.size() && k < pieces.held.size(); ++k) {
    const size_t n = pieces.held[k];
    if (n == 0) continue;
    // The character at the stop; those held back are the n before it.
    size_t at = 0;
    while (at < ps.size() && ps[at].start < pieces.stops[k]) ++at;
    for (size_t i = at + 1 >= n ? at + 1 - n : 0; i <= at && i < ps.size(); ++i)
      if (starts_escape(ps[i])) return true;
  }
  return false;
}

// The text in one call, in the case's pieces, through the generic path
// and with each kernel the processor has forced. Returns the run in one
// call.
fuzz::Run check_streaming(const fuzz::Case &c) {
  const fuzz::Run whole = fuzz::run_whole(c.flags, c.text);
  const fuzz::Run pieces = fuzz::run(c.flags, c.text, c.cuts, c.rooms, &c.between);
  if (!whole.violation.empty()) fail(whole.violation.c_str(), test::hex(c.text.bytes));
  if (!pieces.violation.empty()) fail(pieces.violation.c_str(), test::hex(c.text.bytes));
  const bool stuck = pieces.err == E2BIG;  // every room smaller than one character's output
  const bool restore = c.flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID);
  if (!stuck && (pieces.out != whole.out || pieces.total != whole.total ||
                 pieces.err != whole.err || pieces.consumed != whole.consumed)) {
    if (!(restore && release_may_differ(c, pieces)) &&
        !(c.between.reset && fuzz::reads_otherwise_after_a_reset(c.text))) {
      if (pieces.out != whole.out) fail("pieces differ from one call", test::hex(c.text.bytes));
      if (pieces.total != whole.total) fail("counts differ");
      fail("errors differ");
    }
  }
  fuzz::Path generic_path;
  generic_path.generic = true;
  const fuzz::Run generic = fuzz::run(c.flags, c.text, c.cuts, c.rooms, &c.between, generic_path);
  if (!generic.violation.empty()) fail(generic.violation.c_str(), test::hex(c.text.bytes));
  if (!fuzz::same(generic, pieces))
    fail("the module's path differs from the generic path", test::hex(c.text.bytes));
  for (int isa = 0; isa < KERNEL_ISA_COUNT; ++isa) {
    if (!kernel_isa_available((kernel_isa)isa)) continue;
    fuzz::Path kernel_path;
    kernel_path.kernel = isa;
    const fuzz::Run forced = fuzz::run(c.flags, c.text, c.cuts, c.rooms, &c.between, kernel_path);
    if (!forced.violation.empty()) fail(forced.violation.c_str(), kernel_isa_name((kernel_isa)isa));
    if (!fuzz::same(forced, generic))
      fail("a kernel's path differs from the generic path", kernel_isa_name((kernel_isa)isa));
  }
  return whole;
}

// An ASCII character has a form in every target, so with a policy for
// illegal input each one the reader reads reaches the output, in order,
// among whatever the policy writes (but where escapes are restored, or
// text that reads as one is escaped itself).
void check_ascii_kept(const fuzz::Case &c, const fuzz::Run &whole) {
  const int policies = GENERIC_DISCARD_ILLEGAL | GENERIC_STR_REPLACE_ILLEGAL | GENERIC_HEX_ILLEGAL;
  const int restore = GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID;
  const bool lookalikes = (c.flags & GENERIC_ESCAPE_LOOKALIKES) &&
                          (c.flags & (GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID));
  if (!(c.flags & policies) || (c.flags & restore) || lookalikes || whole.err == E2BIG) return;
  static const std::vector<std::string> forms = [] {
    std::vector<std::string> f;
    for (uint32_t u = 0; u < 0x80; ++u) f.push_back(target_form(u).later);
    return f;
  }();
  // The output is searched a character of the target at a time where all
  // have one width.
  const size_t width = fuzz::fixed_width(&ICONV_FUZZ_TO);
  const std::string &out = whole.out;
  size_t k = 0;
  for (const fuzz::Piece &p : c.text.pieces) {
    if (p.start >= whole.consumed) break;
    if (p.kind != fuzz::Kind::character || p.code_point >= 0x80) continue;
    const std::string &form = forms[p.code_point];
    if (form.empty()) fail("the target has no form for an ASCII character");
    while (k + form.size() <= out.size() && out.compare(k, form.size(), form) != 0) k += width;
    if (k + form.size() > out.size())
      fail("an ASCII character of the input is lost", test::hex(c.text.bytes));
    k += form.size();
  }
}

// The one-shot call opens a handle with its own flag bits and reads the
// string as the reader divides it: a NUL ends it, or is left out of the
// output where GENERIC_STR_SKIP_NUL says; a character cut by the end is
// replaced with '?' where illegal input is replaced.
void check_one_shot(const fuzz::Case &c) {
  static const Form nul = target_form(0), question_mark = target_form('?');
  const bool skip_nul = c.flags & GENERIC_STR_SKIP_NUL;
  const bool replace = c.flags & GENERIC_STR_REPLACE_ILLEGAL;
  size_t end = c.text.bytes.size();
  bool any_nul = false;
  for (const fuzz::Piece &p : c.text.pieces)
    if (p.kind == fuzz::Kind::character && p.code_point == 0) {
      any_nul = true;
      if (!skip_nul) {
        end = p.start + p.len;
        break;
      }
    }
  const size_t width = fuzz::fixed_width(&ICONV_FUZZ_TO);
  // A NUL is seen as one character of the target, which nothing else writes.
  if (any_nul && nul.later.size() != width) return;
  fuzz::Run expected =
      fuzz::run(c.flags & GENERIC_STR_REPLACE_ILLEGAL, fuzz::divide(c.text.bytes.substr(0, end)),
                {}, {1 << 16}, nullptr, fuzz::Path(), true);
  if (any_nul) {
    std::string kept;
    for (size_t i = 0; i < expected.out.size(); i += width)
      if (expected.out.compare(i, width, nul.later) != 0) kept += expected.out.substr(i, width);
    expected.out = kept;
  }
  if (expected.err == EINVAL && replace) {
    expected.out += expected.out.empty() ? question_mark.first : question_mark.later;
    expected.err = 0;
  }

  const fuzz::OneShot got = fuzz::one_shot(c.text.bytes, c.flags);
  if (got.out != expected.out)
    fail("one-shot output",
         test::hex(c.text.bytes) + ": " + test::hex(got.out) + " vs " + test::hex(expected.out));
  if (expected.err == 0) {
    if (got.result != expected.total) fail("one-shot result", test::hex(c.text.bytes));
    if (!any_nul && got.in_left != 0) fail("one-shot left input", test::hex(c.text.bytes));
  } else if (got.result != (size_t)-1 || got.err != expected.err) {
    fail("one-shot error", test::hex(c.text.bytes));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool pairing_checked = check_pairing();
  (void)pairing_checked;
  fuzz::Case c;
  if (!fuzz::parse(data, size, &c)) return 0;
  const fuzz::Run whole = check_streaming(c);
  check_ascii_kept(c, whole);
  check_one_shot(c);
  return 0;
}
