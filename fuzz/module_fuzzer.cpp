// Coverage-guided fuzz target for the module's entry points.
//
// Input: a flag word (4 bytes, little-endian), a plan byte (low 3 bits: the
// number of cuts; bit 3: a reset without output buffer before calls; bit 4:
// control requests before calls), the cuts (one byte each, in characters),
// a room count byte and the output rooms (one byte each, 1..256), then the
// UCS-4LE text. Every run checks invariants, not only that nothing crashes.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail = "") {
  fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  abort();
}

struct Between {
  int flags;
  bool reset;
  bool requests;
};

void before_call(void *cd, void *ctx) {
  const Between *b = (const Between *)ctx;
  if (b->requests) {
    int v = -1;
    if (_icv_iconvctl(cd, ICVCTL_GET_FLAGS, &v) != 0 || v != b->flags) fail("GET_FLAGS");
    v = b->flags;
    if (_icv_iconvctl(cd, ICVCTL_SET_FLAGS, &v) != 0) fail("SET_FLAGS");
    if (_icv_iconvctl(cd, ICVCTL_GET_CTL7_VALUE, &v) != 0 || v != 0) fail("GET_CTL7_VALUE");
    if (_icv_iconvctl(cd, 8, &v) != -1 || errno != ENOTSUP) fail("unknown request");
  }
  // Without an output buffer a flush only re-initialises the byte order,
  // which UCS-4LE assigns the same way again; what is held back stays.
  if (b->reset && _icv_iconv(cd, nullptr, nullptr, nullptr, nullptr) != 0) fail("reset");
}

std::vector<uint32_t> code_points(const std::string &in) {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i + 4 <= in.size(); i += 4)
    cps.push_back((uint32_t)(unsigned char)in[i] | (uint32_t)(unsigned char)in[i + 1] << 8 |
                  (uint32_t)(unsigned char)in[i + 2] << 16 |
                  (uint32_t)(unsigned char)in[i + 3] << 24);
  return cps;
}

// _icv_iconvstr on the text against what a handle with the one-shot
// policies gives for the string as the one-shot call sees it.
void check_one_shot(int flags, const std::string &in) {
  const bool skip_nul = flags & GENERIC_STR_SKIP_NUL;
  const bool replace = flags & GENERIC_STR_REPLACE_ILLEGAL;
  const std::vector<uint32_t> cps = code_points(in);
  std::string seen;  // the string up to its NUL, or without its NULs
  bool stopped_at_nul = false;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == 0) {
      if (skip_nul) continue;
      stopped_at_nul = true;
      break;
    }
    seen += in.substr(4 * i, 4);
  }
  const size_t tail = stopped_at_nul ? 0 : in.size() % 4;
  test::Run expected = test::run_whole(flags & GENERIC_STR_REPLACE_ILLEGAL,
                                       seen + in.substr(in.size() - tail));
  if (expected.err == EINVAL && replace) {
    expected.out += "?";
    expected.err = 0;
  }

  std::string input = in;
  std::string out(6 * in.size() + 64, '\0');
  size_t il = input.size(), ol = out.size();
  errno = 0;
  const size_t r = _icv_iconvstr(input.data(), &il, out.data(), &ol, flags);
  const int e = errno;
  if (ol > out.size() || il > in.size()) fail("one-shot counts");
  out.resize(out.size() - ol);
  if (out != expected.out) fail("one-shot output", test::hex(out) + " vs " + test::hex(expected.out));
  if (expected.err == 0) {
    if (r != expected.total) fail("one-shot result");
    const bool any_nul = std::find(cps.begin(), cps.end(), 0u) != cps.end();
    if (!any_nul && il != 0) fail("one-shot left input");
  } else if (r != (size_t)-1 || e != expected.err) {
    fail("one-shot error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const int flags = (int)((uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
                          (uint32_t)data[3] << 24);
  const uint8_t plan_byte = data[4];
  size_t pos = 5;
  const size_t ncuts = plan_byte & 7;
  if (size < pos + ncuts + 1) return 0;
  std::vector<size_t> cut_chars(data + pos, data + pos + ncuts);
  pos += ncuts;
  const size_t nrooms = 1 + data[pos++] % 4;
  if (size < pos + nrooms) return 0;
  test::Plan plan;
  plan.rooms.clear();
  for (size_t i = 0; i < nrooms; ++i) plan.rooms.push_back(1 + (size_t)data[pos++]);
  const std::string in((const char *)data + pos, size - pos);

  const size_t chars = in.size() / 4;
  for (size_t c : cut_chars) plan.cuts.push_back(4 * std::min(c, chars));
  std::sort(plan.cuts.begin(), plan.cuts.end());
  Between between = {flags, (plan_byte & 8) != 0, (plan_byte & 16) != 0};
  plan.before_call = before_call;
  plan.ctx = &between;

  const test::Run whole = test::run_whole(flags, in);
  const test::Run pieces = test::run_plan(flags, in, plan);
  if (!whole.violation.empty()) fail(whole.violation.c_str());
  if (!pieces.violation.empty()) fail(pieces.violation.c_str());
  const bool stuck = pieces.err == E2BIG;  // every room smaller than one character's output
  const bool restore = flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID);
  if (!stuck && !(restore && test::release_may_differ(code_points(in), flags, plan.cuts, pieces.held))) {
    if (pieces.out != whole.out) fail("pieces differ from one call", test::hex(in));
    if (pieces.total != whole.total) fail("counts differ");
    if (pieces.err != whole.err || pieces.consumed != whole.consumed) fail("errors differ");
  }
  // The module's own instantiation of the loop against the generic path.
  test::Plan generic_plan = plan;
  generic_plan.generic = true;
  const test::Run generic = test::run_plan(flags, in, generic_plan);
  if (generic.out != pieces.out || generic.total != pieces.total || generic.err != pieces.err ||
      generic.consumed != pieces.consumed || generic.held != pieces.held)
    fail("the module's path differs from the generic path", test::hex(in));
  check_one_shot(flags, in);
  return 0;
}
