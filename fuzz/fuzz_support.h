// What the fuzz targets share: the layout of a fuzz input, the calls made
// between conversion calls, and the checks every target runs on a text.
//
// Input: a flag word (4 bytes, little-endian), a plan byte (low 3 bits: the
// number of cuts; bit 3: a reset without output buffer before calls; bit 4:
// control requests before calls), the cuts (one byte each: in source
// characters, or in 255ths of the text, as the target says), a room count
// byte and the output rooms (one byte each, 1..256), then the source text.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace fuzz {

[[noreturn]] inline void fail(const char *what, const std::string &detail = "") {
  fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  abort();
}

struct Between {
  int flags;
  bool reset;
  bool requests;
};

inline void before_call(void *cd, void *ctx) {
  const Between *b = (const Between *)ctx;
  if (b->requests) {
    int v = -1;
    if (_icv_iconvctl(cd, ICVCTL_GET_FLAGS, &v) != 0 || v != b->flags) fail("GET_FLAGS");
    v = b->flags;
    if (_icv_iconvctl(cd, ICVCTL_SET_FLAGS, &v) != 0) fail("SET_FLAGS");
    if (_icv_iconvctl(cd, ICVCTL_GET_CTL7_VALUE, &v) != 0 || v != 0) fail("GET_CTL7_VALUE");
    if (_icv_iconvctl(cd, 8, &v) != -1 || errno != ENOTSUP) fail("unknown request");
  }
  // Without an output buffer a flush only re-initialises the source's
  // state, which is assigned the same way again but for the start of a new
  // text (a UTF-8 mark); what is held back stays.
  if (b->reset && _icv_iconv(cd, nullptr, nullptr, nullptr, nullptr) != 0) fail("reset");
}

struct Case {
  int flags = 0;
  test::Plan plan;
  Between between{};
  std::string in;
};

// Where a cut byte puts a cut: at that many source characters of `unit`
// bytes (fixed-width sources), or at that many 255ths of the text, which
// falls anywhere, also inside a character (sources whose characters vary).
enum class Cuts { in_characters, in_255ths };

// False when the input is too short to be a case.
inline bool parse(const uint8_t *data, size_t size, size_t unit, Case *c,
                  Cuts cuts = Cuts::in_characters) {
  if (size < 6) return false;
  c->flags = (int)((uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
                   (uint32_t)data[3] << 24);
  const uint8_t plan_byte = data[4];
  size_t pos = 5;
  const size_t ncuts = plan_byte & 7;
  if (size < pos + ncuts + 1) return false;
  std::vector<size_t> cut_chars(data + pos, data + pos + ncuts);
  pos += ncuts;
  const size_t nrooms = 1 + data[pos++] % 4;
  if (size < pos + nrooms) return false;
  c->plan.rooms.clear();
  for (size_t i = 0; i < nrooms; ++i) c->plan.rooms.push_back(1 + (size_t)data[pos++]);
  c->in.assign((const char *)data + pos, size - pos);
  c->plan.unit = unit;
  const size_t chars = c->in.size() / unit;
  for (size_t k : cut_chars)
    c->plan.cuts.push_back(cuts == Cuts::in_255ths ? k * c->in.size() / 255
                                                   : unit * std::min(k, chars));
  std::sort(c->plan.cuts.begin(), c->plan.cuts.end());
  c->between = {c->flags, (plan_byte & 8) != 0, (plan_byte & 16) != 0};
  c->plan.before_call = before_call;
  c->plan.ctx = &c->between;
  return true;
}

// The text in one call, in the case's pieces and through the generic path:
// every call keeps the call invariants (nothing beyond the reported output
// changes among them); pieces give what one call gives, but where held-back
// escape text is released unsearched; the module's own path gives what the
// generic path gives. `values` are the input's values `unit` bytes at a time.
// Returns the run in one call.
inline test::Run check_streaming(const Case &c, const std::vector<uint32_t> &values) {
  const test::Run whole = test::run_whole(c.flags, c.in, 1 << 16, c.plan.unit);
  const test::Run pieces = test::run_plan(c.flags, c.in, c.plan);
  if (!whole.violation.empty()) fail(whole.violation.c_str());
  if (!pieces.violation.empty()) fail(pieces.violation.c_str());
  const bool stuck = pieces.err == E2BIG;  // every room smaller than one character's output
  const bool restore = c.flags & (GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID);
  // A reset begins a new text, where UTF-8's U+FEFF is a mark to drop: a
  // piece after one that starts with it differs from one call by design.
  const bool new_texts =
      c.between.reset && c.plan.unit == 1 && c.in.find("\xEF\xBB\xBF") != std::string::npos;
  if (!stuck && !new_texts &&
      !(restore &&
        test::release_may_differ(values, c.flags, c.plan.cuts, pieces.held, c.plan.unit))) {
    if (pieces.out != whole.out) fail("pieces differ from one call", test::hex(c.in));
    if (pieces.total != whole.total) fail("counts differ");
    if (pieces.err != whole.err || pieces.consumed != whole.consumed) fail("errors differ");
  }
  test::Plan generic_plan = c.plan;
  generic_plan.generic = true;
  const test::Run generic = test::run_plan(c.flags, c.in, generic_plan);
  if (!generic.violation.empty()) fail(generic.violation.c_str());
  if (generic.out != pieces.out || generic.total != pieces.total || generic.err != pieces.err ||
      generic.consumed != pieces.consumed || generic.held != pieces.held)
    fail("the module's path differs from the generic path", test::hex(c.in));
  return whole;
}

// The case's pieces through each kernel the processor has, forced (the
// module's call with a kernel, one for each entry of `kernels`, NULL where
// a kernel is not available): each gives what the generic path gives.
using kernel_call = size_t (*)(void *, char **, size_t *, char **, size_t *);
inline void check_kernels(const Case &c, const kernel_call *kernels, size_t n) {
  test::Plan generic_plan = c.plan;
  generic_plan.generic = true;
  const test::Run generic = test::run_plan(c.flags, c.in, generic_plan);
  for (size_t k = 0; k < n; ++k) {
    if (kernels[k] == nullptr) continue;
    test::Plan plan = c.plan;
    plan.convert = kernels[k];
    const test::Run forced = test::run_plan(c.flags, c.in, plan);
    if (!forced.violation.empty()) fail(forced.violation.c_str());
    if (generic.out != forced.out || generic.total != forced.total || generic.err != forced.err ||
        generic.consumed != forced.consumed || generic.held != forced.held)
      fail("a kernel's path differs from the generic path", test::hex(c.in));
  }
}

// _icv_iconvstr into a room filled with the guard: its counts, and no byte
// changed beyond what it reports. The output and the result for the caller.
struct OneShot {
  std::string out;
  size_t result;
  int err;
  size_t in_left;
};

inline OneShot one_shot(const std::string &in, int flags) {
  std::string input = in;
  std::string room(6 * in.size() + 64, test::kGuard);
  size_t il = input.size(), ol = room.size();
  errno = 0;
  const size_t r = _icv_iconvstr(input.data(), &il, room.data(), &ol, flags);
  const int e = errno;
  if (ol > room.size() || il > in.size()) fail("one-shot counts");
  const size_t written = room.size() - ol;
  const std::string stray = test::stray_writes(room.data(), written, room.size());
  if (!stray.empty()) fail("one-shot", stray);
  return {room.substr(0, written), r, e, il};
}

}  // namespace fuzz

#endif
