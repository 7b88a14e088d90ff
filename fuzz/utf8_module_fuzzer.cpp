// Coverage-guided fuzz target for the modules whose source is a byte text
// (UTF-8%GB2312 and GB2312%UTF-8; built once for each, against the static
// form of that module).
//
// The input's layout is fuzz_support.h's, the cuts in 255ths of the text,
// which fall anywhere, also inside a character. Every run checks invariants, not only that nothing
// crashes: the calls keep their counts and stop at character boundaries, pieces give what one call
// gives, the module's path gives what the generic path gives (with the kernel the processor chose
// and with every kernel it has, forced in turn), and the one-shot call gives what a handle gives
// for the string.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "byte_text_support.h"
#include "fuzz_support.h"
#include "iconv_engine/encodings.h"
#include "kernels/kernel_isa.h"

namespace {

using fuzz::fail;

bool source_is_utf8() {
  test::Handle h;
  return h.st()->from_enc == &utf8_desc;
}

// _icv_iconvstr on the text against a handle with the one-shot policies:
// the text up to its first NUL, or all of it with the NULs dropped from
// the output (nothing else writes a zero byte), and '?' for a character
// cut by the end when illegal input is replaced.
void check_one_shot(int flags, const std::string &in,
                    const std::vector<bytes_text::Segment> &segments) {
  const bool skip_nul = flags & GENERIC_STR_SKIP_NUL;
  const bool replace = flags & GENERIC_STR_REPLACE_ILLEGAL;
  size_t end = in.size();
  bool any_nul = false;
  for (const bytes_text::Segment &s : segments)
    if (s.kind == bytes_text::Kind::nul) {
      any_nul = true;
      if (!skip_nul) {
        end = s.start + 1;
        break;
      }
    }
  const std::string seen = in.substr(0, end);
  // The string ends after a whole segment, so its segments are the first
  // ones of the text.
  std::vector<bytes_text::Segment> seen_segments;
  for (const bytes_text::Segment &s : segments)
    if (s.start < end) seen_segments.push_back(s);
  bytes_text::Run expected =
      bytes_text::run_whole(flags & GENERIC_STR_REPLACE_ILLEGAL, seen, seen_segments);
  expected.out.erase(std::remove(expected.out.begin(), expected.out.end(), '\0'),
                     expected.out.end());
  if (expected.err == EINVAL && replace) {
    expected.out += "?";
    expected.err = 0;
  }

  std::string input = in;
  std::string out(24 * in.size() + 64, '\0');
  size_t il = input.size(), ol = out.size();
  errno = 0;
  const size_t r = _icv_iconvstr(input.data(), &il, out.data(), &ol, flags);
  const int e = errno;
  if (ol > out.size() || il > in.size()) fail("one-shot counts");
  out.resize(out.size() - ol);
  if (out != expected.out)
    fail("one-shot output", test::hex(out) + " vs " + test::hex(expected.out));
  if (expected.err == 0) {
    if (r != expected.total) fail("one-shot result");
    if (!any_nul && il != 0) fail("one-shot left input");
  } else if (r != (size_t)-1 || e != expected.err) {
    fail("one-shot error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool utf8 = source_is_utf8();
  fuzz::Case c;
  if (!fuzz::parse(data, size, 1, &c, fuzz::Cuts::in_255ths)) return 0;
  const int flags = c.flags;
  const test::Plan &plan = c.plan;
  const std::string &in = c.in;
  const std::vector<bytes_text::Segment> segments =
      utf8 ? bytes_text::utf8_segments(in) : bytes_text::gb2312_segments(in);

  const bytes_text::Run whole = bytes_text::run_whole(flags, in, segments);
  const bytes_text::Run pieces = bytes_text::run_plan(flags, in, plan, segments);
  if (!whole.violation.empty()) fail(whole.violation.c_str(), test::hex(in));
  if (!pieces.violation.empty()) fail(pieces.violation.c_str(), test::hex(in));
  const bool stuck = pieces.err == E2BIG;  // every room smaller than one character's output
  const bool restore = flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID);
  // A reset begins a new text, where U+FEFF is a mark to drop: a piece
  // after one that starts with it differs from one call by design.
  const bool new_texts = utf8 && c.between.reset && in.find("\xEF\xBB\xBF") != std::string::npos;
  if (!stuck && !new_texts && !(restore && bytes_text::release_may_differ(in, flags, pieces))) {
    if (pieces.out != whole.out) fail("pieces differ from one call", test::hex(in));
    if (pieces.total != whole.total) fail("counts differ");
    if (pieces.err != whole.err || pieces.consumed != whole.consumed) fail("errors differ");
  }
  test::Plan generic_plan = plan;
  generic_plan.generic = true;
  const bytes_text::Run generic = bytes_text::run_plan(flags, in, generic_plan, segments);
  if (generic.out != pieces.out || generic.total != pieces.total || generic.err != pieces.err ||
      generic.consumed != pieces.consumed || generic.held != pieces.held ||
      generic.stops != pieces.stops)
    fail("the module's path differs from the generic path", test::hex(in));
  // Every kernel the processor has, forced in turn, gives the same.
  for (int isa = 0; isa < KERNEL_ISA_COUNT; ++isa) {
    if (!kernel_isa_available((kernel_isa)isa)) continue;
    test::Plan kernel_plan = plan;
    kernel_plan.kernel = isa;
    const bytes_text::Run forced = bytes_text::run_plan(flags, in, kernel_plan, segments);
    if (!forced.violation.empty()) fail(forced.violation.c_str(), kernel_isa_name((kernel_isa)isa));
    if (forced.out != pieces.out || forced.total != pieces.total || forced.err != pieces.err ||
        forced.consumed != pieces.consumed || forced.held != pieces.held ||
        forced.stops != pieces.stops)
      fail("a kernel differs from the generic path", kernel_isa_name((kernel_isa)isa));
  }
  check_one_shot(flags, in, segments);
  return 0;
}
