// Helpers for driving the module's entry points from tests.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

namespace test {

// UCS-4LE bytes of the given code points.
inline std::string ucs4le(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps)
    for (int i = 0; i < 4; ++i) s.push_back((char)(c >> (8 * i)));
  return s;
}

// UCS-4LE bytes of an ASCII or UTF-8 text.
inline std::string ucs4le(const std::string &utf8) {
  std::string s;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = (unsigned char)utf8[i];
    uint32_t c;
    size_t n;
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if (b < 0xE0) {
      c = b & 0x1F;
      n = 2;
    } else if (b < 0xF0) {
      c = b & 0x0F;
      n = 3;
    } else {
      c = b & 0x07;
      n = 4;
    }
    for (size_t k = 1; k < n; ++k) c = c << 6 | ((unsigned char)utf8[i + k] & 0x3Fu);
    i += n;
    for (int k = 0; k < 4; ++k) s.push_back((char)(c >> (8 * k)));
  }
  return s;
}

inline std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s.push_back((char)b);
  return s;
}

inline std::string hex(const std::string &s) {
  static const char d[] = "0123456789ABCDEF";
  std::string h;
  for (char ch : s) {
    const unsigned char c = (unsigned char)ch;
    if (!h.empty()) h.push_back(' ');
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

// An open module handle, closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(int flags = 0) : cd_(flags ? _icv_open_attr(flags, nullptr) : _icv_open()) {}
  ~Handle() {
    if (cd_ != (void *)-1) _icv_close(cd_);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  void *cd() const { return cd_; }
  generic_iconv_state *st() const { return (generic_iconv_state *)cd_; }

 private:
  void *cd_;
};

// What one conversion call did.
struct Call {
  size_t result;
  int err;          // errno after the call
  std::string out;  // bytes written (counted by the output pointer)
  size_t consumed;  // input bytes consumed
  size_t in_left;   // *inbytesleft afterwards
  size_t out_left;  // *outbytesleft afterwards
};

// What fills an output room before a call: every byte a call does not
// report writing must still hold it afterwards.
const char kGuard = '\x5A';

// Where a call changed the room beyond the bytes it reports written (and
// the one byte after the room): empty when it did not.
inline std::string stray_writes(const char *room, size_t written, size_t size) {
  // Compared a block at a time: rooms are large and this runs on every call
  // of the fuzz targets, where each byte compared in a loop is instrumented.
  // Constant, not built on the heap: tests count the allocations a call makes.
  static constexpr auto guard_block = [] {
    std::array<char, 4096> block{};
    for (char &c : block) c = kGuard;
    return block;
  }();
  for (size_t at = written; at < size; at += guard_block.size()) {
    const size_t n = size - at < guard_block.size() ? size - at : guard_block.size();
    if (memcmp(room + at, guard_block.data(), n) == 0) continue;
    for (size_t i = at; i < at + n; ++i)
      if (room[i] != kGuard)
        return "byte " + std::to_string(i) + " beyond the " + std::to_string(written) +
               " reported was changed";
  }
  return std::string();
}

// A changed byte beyond the reported output fails the test that made the
// call; outside a test (the fuzz target) it stops the process.
inline void report_stray(const std::string &what) {
  if (what.empty()) return;
#ifdef ADD_FAILURE
  ADD_FAILURE() << what;
#else
  fprintf(stderr, "%s\n", what.c_str());
  abort();
#endif
}

inline Call convert(void *cd, const std::string &in, size_t room) {
  std::vector<char> buf(room + 1, kGuard);
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = buf.data();
  size_t ol = room;
  errno = 12345;
  const size_t r = _icv_iconv(cd, &ip, &il, &op, &ol);
  const int e = errno;
  const size_t written = (size_t)(op - buf.data());
  report_stray(stray_writes(buf.data(), written, buf.size()));
  return {r, e, std::string(buf.data(), written), (size_t)(ip - in.data()), il, ol};
}

inline Call flush(void *cd, size_t room) {
  std::vector<char> buf(room + 1, kGuard);
  char *op = buf.data();
  size_t ol = room;
  errno = 12345;
  const size_t r = _icv_iconv(cd, nullptr, nullptr, &op, &ol);
  const int e = errno;
  const size_t written = (size_t)(op - buf.data());
  report_stray(stray_writes(buf.data(), written, buf.size()));
  return {r, e, std::string(buf.data(), written), 0, 0, ol};
}

// The whole conversion of a text as a caller would run it: every piece of
// input in turn through an output buffer of `room` bytes, draining it and
// calling again after E2BIG, then a flush. Stops at the first other error.
struct Run {
  std::string out;
  size_t total = 0;          // characters without an identical form, over all calls
  int err = 0;               // the error that stopped the run, 0 if none
  size_t consumed = 0;       // input bytes consumed when it stopped
  std::vector<size_t> held;  // escape characters held back after each piece
  std::string violation;     // the first broken call invariant, if any
};

// How a run feeds its text: where the input is cut, the output room of each
// call in turn (cycled), and something to do before each call.
struct Plan {
  std::vector<size_t> cuts;
  std::vector<size_t> rooms{1 << 16};
  void (*before_call)(void *cd, void *ctx) = nullptr;
  void *ctx = nullptr;
  bool generic = false;  // call _generic_iconv instead of the module's _icv_iconv
  int kernel = -1;       // else a kernel forced (a kernel_isa), or -1 for the chosen one
  size_t unit = 4;       // bytes per source character: 4 for UCS-4, 1 where they vary
  // In place of _icv_iconv where set: the module's call with a kernel forced.
  size_t (*convert)(void *cd, char **ip, size_t *il, char **op, size_t *ol) = nullptr;
};

// One conversion call with the invariants every call must keep: consumed
// plus left is what was given, the output stays within the room and the
// pointers agree with the counts, and a failing call stops at a character
// boundary of a fixed-width input.
inline size_t checked_call(void *cd, const std::string &in, char **ip, size_t *il, char *buf,
                           char **op, size_t *ol, Run *run, bool generic = false, size_t unit = 4,
                           size_t (*convert)(void *, char **, size_t *, char **,
                                             size_t *) = nullptr) {
  const char *const ip0 = *ip;
  const size_t il0 = *il, ol0 = *ol;
  const char *const op0 = *op;
  memset(*op, kGuard, ol0);
  const size_t r = generic              ? _generic_iconv((generic_iconv_state *)cd, ip, il, op, ol)
                   : convert != nullptr ? convert(cd, ip, il, op, ol)
                                        : _icv_iconv(cd, ip, il, op, ol);
  const int e = errno;
  const size_t consumed = (size_t)(*ip - ip0), written = (size_t)(*op - op0);
  auto broken = [&](const char *what) {
    if (run->violation.empty()) run->violation = what;
  };
  if (consumed + *il != il0) broken("consumed plus left differs from the input given");
  if (written > ol0) broken("output beyond the room given");
  if (ol0 - *ol != written) broken("output pointer and count disagree");
  if (op0 < buf) broken("output pointer moved backwards");
  if (r == (size_t)-1 && (size_t)(*ip - in.data()) % unit != 0)
    broken("a failing call left the input inside a character");
  if (r != (size_t)-1 && *il != 0) broken("success with input left");
  if (written <= ol0 && !stray_writes(op0, written, ol0).empty())
    broken("a byte of the room beyond the reported output was changed");
  errno = e;
  return r;
}

inline Run run_plan(int flags, const std::string &in, const Plan &plan) {
  Handle h(flags);
  Run run;
  size_t max_room = 1;
  for (size_t r : plan.rooms) max_room = r > max_room ? r : max_room;
  std::vector<char> buf(max_room);
  size_t call = 0;
  auto next_room = [&] { return plan.rooms[call++ % plan.rooms.size()]; };
  size_t begin = 0;
  std::vector<size_t> ends(plan.cuts);
  ends.push_back(in.size());
  for (size_t end : ends) {
    char *ip = const_cast<char *>(in.data()) + begin;
    size_t il = end - begin;
    size_t stuck = 0;  // calls in a row that made no progress
    while (true) {
      if (plan.before_call) plan.before_call(h.cd(), plan.ctx);
      char *op = buf.data();
      size_t ol = next_room();
      char *const ip_before = ip;
      const size_t r = checked_call(h.cd(), in, &ip, &il, buf.data(), &op, &ol, &run, plan.generic,
                                    plan.unit, plan.convert);
      const int e = errno;
      const bool progress = op != buf.data() || ip != ip_before;
      if (r == (size_t)-1 && e == E2BIG && !progress && ++stuck > plan.rooms.size()) {
        run.err = E2BIG;  // one character's output is larger than every buffer
        run.consumed = (size_t)(ip - in.data());
        return run;
      }
      if (progress) stuck = 0;
      run.out.append(buf.data(), (size_t)(op - buf.data()));
      if (r != (size_t)-1) {
        run.total += r;
        run.held.push_back(h.st()->pending_len);
        break;
      }
      // A failed call returns no count; the handle keeps the count of the
      // characters it did convert.
      run.total += h.st()->num_non_identical;
      if (e == EINVAL && end != in.size()) {
        // A character cut by the end of a piece: a caller carries its
        // bytes over to the next piece.
        run.held.push_back(h.st()->pending_len);
        break;
      }
      if (e != E2BIG) {
        run.err = e;
        run.consumed = (size_t)(ip - in.data());
        return run;
      }
    }
    begin = (size_t)(ip - in.data());
  }
  run.consumed = in.size();
  for (size_t stuck = 0;;) {
    char *op = buf.data();
    size_t ol = next_room();
    memset(op, kGuard, ol);
    const size_t ol0 = ol;
    const size_t r = _icv_iconv(h.cd(), nullptr, nullptr, &op, &ol);
    if (!stray_writes(buf.data(), (size_t)(op - buf.data()), ol0).empty() && run.violation.empty())
      run.violation = "a flush changed a byte of the room beyond its reported output";
    run.out.append(buf.data(), (size_t)(op - buf.data()));
    if (r != (size_t)-1) break;
    if (op == buf.data() && ++stuck > plan.rooms.size()) {  // held back > every buffer
      run.err = errno;
      break;
    }
  }
  return run;
}

inline Run run_pieces(int flags, const std::string &in, const std::vector<size_t> &cuts,
                      size_t room, size_t unit = 4) {
  Plan plan;
  plan.cuts = cuts;
  plan.rooms = {room};
  plan.unit = unit;
  return run_plan(flags, in, plan);
}

inline Run run_whole(int flags, const std::string &in, size_t room = 1 << 16, size_t unit = 4) {
  return run_pieces(flags, in, {}, room, unit);
}

// With restoration on, held-back text is released without being searched
// again. Pieces may then differ from one call where a character that can
// begin an escape sits among the held-back characters after the first, or
// right after the cut. `text` holds the input's values `unit` bytes at a
// time: the code points of UCS-4, the bytes of GB2312 (whose escapes are
// ASCII, one byte a character).
inline bool release_may_differ(const std::vector<uint32_t> &text, int flags,
                               const std::vector<size_t> &cuts, const std::vector<size_t> &held,
                               size_t unit = 4) {
  auto starts_escape = [&](uint32_t c) {
    return ((flags & GENERIC_RESTORE_NON_ID) && c == 'N') ||
           ((flags & GENERIC_RESTORE_ILLEGAL) && c == 'I');
  };
  for (size_t k = 0; k < cuts.size() && k < held.size(); ++k) {
    const size_t at = cuts[k] / unit, n = held[k];
    if (n == 0) continue;
    for (size_t i = at - n + 1; i <= at && i < text.size(); ++i)
      if (starts_escape(text[i])) return true;
  }
  return false;
}

}  // namespace test

#endif
