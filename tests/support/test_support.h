// Helpers for driving a module's entry points from tests: texts in the
// Unicode forms, one guarded call, how a byte text divides into
// characters, and a whole conversion fed in pieces cut anywhere through
// rooms of any size, as a program reading a pipe feeds it, with the
// invariants every call keeps.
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

#include "generic_iconv/module_hooks.h"
#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernel_isa.h"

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
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : b & (0x3Fu >> (n - 1));
    for (size_t k = 1; k < n; ++k) c = c << 6 | ((unsigned char)utf8[i + k] & 0x3Fu);
    i += n;
    for (int k = 0; k < 4; ++k) s.push_back((char)(c >> (8 * k)));
  }
  return s;
}

// The UTF-8 bytes of a value, written here rather than by the encoding
// under test: the shortest form of a scalar value; of the values UTF-8
// has no form for, what a lax encoder writes (a surrogate's three bytes,
// the old five- and six-byte forms, FE FF from 0x80000000), all of them
// ill-formed.
inline std::string utf8(uint32_t u) {
  if (u < 0x80) return std::string(1, (char)u);
  if (u >= 0x80000000) return "\xFE\xFF";
  size_t n = 2;  // bytes: 2 below 0x800, then one more for each 5 bits
  while (n < 6 && u >> (5 * n + 1) != 0) ++n;
  std::string s(n, '\0');
  s[0] = (char)((0xFF00u >> n & 0xFF) | u >> (6 * (n - 1)));
  for (size_t k = 1; k < n; ++k) s[k] = (char)(0x80 | (u >> (6 * (n - 1 - k)) & 0x3F));
  return s;
}

inline std::string utf8(const std::vector<uint32_t> &text) {
  std::string s;
  for (uint32_t u : text) s += utf8(u);
  return s;
}

// The padding of `n` characters put before a text: ASCII that neither
// begins an escape nor completes one.
inline std::string padding(size_t n) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz012345";
  return std::string(letters, n < 32 ? n : 32);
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

// An open handle, closed when it goes out of scope: of the module the test
// is linked with, or of any two descriptors, opened as a module of that
// pairing opens one.
class Handle {
 public:
  explicit Handle(int flags = 0) : cd_(flags ? _icv_open_attr(flags, nullptr) : _icv_open()) {}
  Handle(const encoding_desc *from, const encoding_desc *to, int flags = 0)
      : cd_(icv_open_pairing(from, to)) {
    if (cd_ != (void *)-1) st()->flags = flags;
  }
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

// One call into a guarded room of `room` bytes; a flush where `in` is null.
inline Call guarded(void *cd, const std::string *in, size_t room) {
  std::vector<char> buf(room + 1, kGuard);
  char *ip = in ? const_cast<char *>(in->data()) : nullptr;
  size_t il = in ? in->size() : 0;
  char *op = buf.data();
  size_t ol = room;
  errno = 12345;
  const size_t r =
      in ? _icv_iconv(cd, &ip, &il, &op, &ol) : _icv_iconv(cd, nullptr, nullptr, &op, &ol);
  const int e = errno;
  const size_t written = (size_t)(op - buf.data());
  report_stray(stray_writes(buf.data(), written, buf.size()));
  return {r, e, std::string(buf.data(), written), in ? (size_t)(ip - in->data()) : 0, il, ol};
}

inline Call convert(void *cd, const std::string &in, size_t room) { return guarded(cd, &in, room); }

inline Call flush(void *cd, size_t room) { return guarded(cd, nullptr, room); }

// ---------------------------------------------------------------------------
// How a byte text divides into characters, written from the encodings'
// rules, not from their readers.

enum class Kind { character, nul, illegal, truncated };

struct Segment {
  size_t start, len;
  Kind kind;
};

// A byte below 0x80 is a character of its own in every byte text here.
inline Kind ascii_kind(unsigned char b) { return b == 0 ? Kind::nul : Kind::character; }

// UTF-8 as the Unicode standard's table of well-formed byte sequences
// divides it: each entry is a lead range and the ranges of the bytes after
// it. An ill-formed sequence is its maximal subpart (the longest start of
// a well-formed sequence, at least one byte). U+FEFF, U+FFFE and U+FFFF
// are characters like any other (the mark at the start of a text is one
// too, of the bytes it takes, though it writes nothing).
inline std::vector<Segment> utf8_segments(const std::string &s) {
  struct Form {
    unsigned char lead_lo, lead_hi;
    size_t len;
    unsigned char lo[3], hi[3];
  };
  static const Form forms[] = {
      {0xC2, 0xDF, 2, {0x80}, {0xBF}},
      {0xE0, 0xE0, 3, {0xA0, 0x80}, {0xBF, 0xBF}},
      {0xE1, 0xEC, 3, {0x80, 0x80}, {0xBF, 0xBF}},
      {0xED, 0xED, 3, {0x80, 0x80}, {0x9F, 0xBF}},
      {0xEE, 0xEF, 3, {0x80, 0x80}, {0xBF, 0xBF}},
      {0xF0, 0xF0, 4, {0x90, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
      {0xF1, 0xF3, 4, {0x80, 0x80, 0x80}, {0xBF, 0xBF, 0xBF}},
      {0xF4, 0xF4, 4, {0x80, 0x80, 0x80}, {0x8F, 0xBF, 0xBF}},
  };
  std::vector<Segment> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = (unsigned char)s[i];
    if (b < 0x80) {
      out.push_back({i++, 1, ascii_kind(b)});
      continue;
    }
    const Form *f = nullptr;
    for (const Form &g : forms)
      if (b >= g.lead_lo && b <= g.lead_hi) f = &g;
    if (f == nullptr) {
      out.push_back({i++, 1, Kind::illegal});
      continue;
    }
    size_t k = 1;
    while (k < f->len && i + k < s.size() && (unsigned char)s[i + k] >= f->lo[k - 1] &&
           (unsigned char)s[i + k] <= f->hi[k - 1])
      ++k;
    Kind kind = Kind::character;
    if (k < f->len) kind = i + k == s.size() ? Kind::truncated : Kind::illegal;
    out.push_back({i, k, kind});
    i += k;
  }
  return out;
}

// GB2312 as the reader divides it: a lead byte 0xA1..0xF7 takes the next
// byte with it, also when that is no trail byte, unless it is ASCII: then
// the lead is illegal alone and the ASCII byte is a character of its own.
// Any other byte from 0x80 is illegal alone. Unassigned pairs are
// characters here: they divide the text like any pair.
inline std::vector<Segment> gb2312_segments(const std::string &s) {
  std::vector<Segment> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = (unsigned char)s[i];
    const unsigned char t = i + 1 < s.size() ? (unsigned char)s[i + 1] : 0;
    if (b < 0x80)
      out.push_back({i++, 1, ascii_kind(b)});
    else if (b < 0xA1 || b > 0xF7)
      out.push_back({i++, 1, Kind::illegal});
    else if (i + 1 == s.size())
      out.push_back({i++, 1, Kind::truncated});
    else if (t < 0x80)
      out.push_back({i++, 1, Kind::illegal});
    else {
      out.push_back({i, 2, t >= 0xA1 && t <= 0xFE ? Kind::character : Kind::illegal});
      i += 2;
    }
  }
  return out;
}

// Where a failing call may leave the input: at the start of a character.
inline std::vector<bool> starts(const std::vector<Segment> &segments, size_t size) {
  std::vector<bool> at(size + 1, false);
  for (const Segment &s : segments) at[s.start] = true;
  at[size] = true;
  return at;
}

// The same for characters of `unit` bytes each.
inline std::vector<bool> starts(size_t unit, size_t size) {
  std::vector<bool> at(size + 1, false);
  for (size_t i = 0; i <= size; i += unit) at[i] = true;
  return at;
}

// ---------------------------------------------------------------------------
// A whole conversion as a caller runs it.

// How a run feeds its text: where the input is cut, the output room of each
// call in turn (cycled), something to do before each call, and which call
// converts.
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

struct Run {
  std::string out;
  size_t total = 0;           // characters without an identical form, over all calls
  int err = 0;                // the error that stopped the run, 0 if none
  size_t consumed = 0;        // input bytes consumed when it stopped
  std::vector<size_t> held;   // escape characters held back after each piece
  std::vector<size_t> stops;  // where the input stood after each piece
  std::string violation;      // the first broken call invariant, if any
};

// One conversion call, into a room filled with the guard, with the
// invariants every call must keep: consumed plus left is what was given,
// the output stays within the room and the pointers agree with the counts,
// nothing beyond the reported output changes, and a failing call stops at
// the start of a character (`at`).
inline size_t checked_call(void *cd, const std::string &in, const std::vector<bool> &at, char **ip,
                           size_t *il, char **op, size_t *ol, const Plan &plan, Run *run) {
  const char *const ip0 = *ip;
  const size_t il0 = *il, ol0 = *ol;
  char *const op0 = *op;
  memset(op0, kGuard, ol0);
  size_t r;
  if (plan.generic)
    r = _generic_iconv((generic_iconv_state *)cd, ip, il, op, ol);
  else if (plan.kernel >= 0)
    r = icv_module_iconv_with_kernel((kernel_isa)plan.kernel, (generic_iconv_state *)cd, ip, il, op,
                                     ol);
  else if (plan.convert != nullptr)
    r = plan.convert(cd, ip, il, op, ol);
  else
    r = _icv_iconv(cd, ip, il, op, ol);
  const int e = errno;
  auto broken = [&](const char *what) {
    if (run->violation.empty()) run->violation = what;
  };
  if (*ip < ip0 || *op < op0) {
    broken("a pointer moved backwards");
  } else {
    const size_t consumed = (size_t)(*ip - ip0), written = (size_t)(*op - op0);
    if (consumed + *il != il0) broken("consumed plus left differs from the input given");
    if (written > ol0) broken("output beyond the room given");
    if (ol0 - *ol != written) broken("output pointer and count disagree");
    if (r == (size_t)-1 && !at[(size_t)(*ip - in.data())])
      broken("a failing call left the input inside a character");
    if (written <= ol0 && !stray_writes(op0, written, ol0).empty())
      broken("a byte of the room beyond the reported output was changed");
  }
  if (r != (size_t)-1 && *il != 0) broken("success with input left");
  errno = e;
  return r;
}

// The whole conversion of a text: each piece in turn (the input cut at
// plan.cuts, which may fall inside a character) through output buffers of
// the plan's rooms, calling again after E2BIG; a piece that ends inside a
// character (EINVAL) leaves its last bytes to go with the next piece, as a
// caller carries them over. Then a flush. Stops at any other error, or
// where one character's output is larger than every room.
inline Run run_plan(int flags, const std::string &in, const Plan &plan,
                    const std::vector<bool> &at) {
  Handle h(flags);
  Run run;
  size_t max_room = 1;
  for (size_t r : plan.rooms) max_room = r > max_room ? r : max_room;
  std::vector<char> buf(max_room);
  size_t call = 0;
  auto next_room = [&] { return plan.rooms[call++ % plan.rooms.size()]; };
  size_t pos = 0;
  std::vector<size_t> ends(plan.cuts);
  ends.push_back(in.size());
  for (size_t end : ends) {
    if (end < pos) end = pos;
    char *ip = const_cast<char *>(in.data()) + pos;
    size_t il = end - pos;
    size_t stuck = 0;  // calls in a row that made no progress
    while (true) {
      if (plan.before_call) plan.before_call(h.cd(), plan.ctx);
      char *op = buf.data();
      size_t ol = next_room();
      char *const ip_before = ip;
      const size_t r = checked_call(h.cd(), in, at, &ip, &il, &op, &ol, plan, &run);
      const int e = errno;
      const bool progress = op != buf.data() || ip != ip_before;
      if (r == (size_t)-1 && e == E2BIG && !progress && ++stuck > plan.rooms.size()) {
        run.err = E2BIG;
        run.consumed = (size_t)(ip - in.data());
        return run;
      }
      if (progress) stuck = 0;
      run.out.append(buf.data(), (size_t)(op - buf.data()));
      if (r != (size_t)-1) {
        run.total += r;
        break;
      }
      // A failed call returns no count; the handle keeps the count of the
      // characters it did convert.
      run.total += h.st()->num_non_identical;
      if (e == EINVAL && end != in.size()) break;  // the rest comes with the next piece
      if (e != E2BIG) {
        run.err = e;
        run.consumed = (size_t)(ip - in.data());
        return run;
      }
    }
    pos = (size_t)(ip - in.data());
    run.held.push_back(h.st()->pending_len);
    run.stops.push_back(pos);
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

// A source of characters of plan.unit bytes each.
inline Run run_plan(int flags, const std::string &in, const Plan &plan) {
  return run_plan(flags, in, plan, starts(plan.unit, in.size()));
}

// A byte text divided as `segments` say.
inline Run run_plan(int flags, const std::string &in, const Plan &plan,
                    const std::vector<Segment> &segments) {
  return run_plan(flags, in, plan, starts(segments, in.size()));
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

inline Run run_whole(int flags, const std::string &in, const std::vector<Segment> &segments,
                     size_t room = 1 << 16) {
  Plan plan;
  plan.rooms = {room};
  return run_plan(flags, in, plan, segments);
}

// The exception of escape restoration kept on purpose (README): held-back
// text is released without being searched again, so pieces may differ from
// one call where a character that can begin an escape sits among the
// held-back characters after the first, or right where the piece stopped.
// `values` are the input's values `unit` bytes at a time (the code points
// of UCS-4, the bytes of a byte text, whose escapes are ASCII, one byte a
// character); `stops` are where the pieces stopped, in bytes.
inline bool release_may_differ(const std::vector<uint32_t> &values, int flags,
                               const std::vector<size_t> &stops, const std::vector<size_t> &held,
                               size_t unit = 4) {
  auto starts_escape = [&](uint32_t c) {
    return ((flags & GENERIC_RESTORE_NON_ID) && c == 'N') ||
           ((flags & GENERIC_RESTORE_ILLEGAL) && c == 'I');
  };
  for (size_t k = 0; k < stops.size() && k < held.size(); ++k) {
    const size_t at = stops[k] / unit, n = held[k];
    if (n == 0) continue;
    for (size_t i = at - n + 1; i <= at && i < values.size(); ++i)
      if (starts_escape(values[i])) return true;
  }
  return false;
}

// The same for a byte text and a run of it.
inline bool release_may_differ(const std::string &in, int flags, const Run &pieces) {
  std::vector<uint32_t> values(in.size());
  for (size_t i = 0; i < in.size(); ++i) values[i] = (unsigned char)in[i];
  return release_may_differ(values, flags, pieces.stops, pieces.held, 1);
}

}  // namespace test

#endif
