// What the fuzz target's checks stand on: the layout of a fuzz input, the
// text as the module's reader divides it, and a whole conversion through
// the module's entry points in which every call keeps the call invariants.
//
// Input: a flag word (4 bytes, little-endian), a plan byte (low 3 bits: the
// number of cuts; bit 3: a reset without output buffer before calls; bit 4:
// control requests before calls), the cuts (one byte each), a room count
// byte and the output rooms (one byte each, 1..256), then the source text.
// Where every character of the source has the same number of bytes, a cut
// byte k cuts after k characters (or at the end); elsewhere at k/255 of the
// text, which falls anywhere, also inside a character.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernel_isa.h"
#include "test_support.h"

namespace fuzz {

[[noreturn]] inline void fail(const char *what, const std::string &detail = "") {
  fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  abort();
}

// The bytes of each character of an encoding where all have as many, else
// 1 (a descriptor that does not say counts as varying).
inline size_t fixed_width(const encoding_desc *e) {
  return e->min_char_len != 0 && e->min_char_len == e->max_char_len ? e->min_char_len : 1;
}

// A text as the module's reader divides it, read from the start of a
// text: characters, illegal sequences, and last the start of a character
// that the end cuts short.
enum class Kind { character, illegal, cut };
constexpr uint32_t kNoCodePoint = 0xFFFFFFFFu;
struct Piece {
  size_t start, len;
  Kind kind;
  uint32_t code_point;  // of a character that is one code point, else kNoCodePoint
};
struct Text {
  std::string bytes;
  std::vector<Piece> pieces;
  std::vector<bool> starts;  // where a piece starts, and the end
};

inline int32_t read_char(generic_iconv_state *st, const unsigned char *p, size_t left,
                         uint32_t *inc) {
  st->_errno = 0;
  return st->from_wchar ? st->from_enc->read_wchar(st, p, left, inc)
                        : st->from_enc->read_char(st, p, left, inc);
}

inline uint32_t code_point(const encoding_desc *e, uint32_t inc) {
  if (inc >= GENERIC_INC_COMPOSITE_MIN) return kNoCodePoint;  // a mark, a composite key
  uint32_t ucs4[16];
  size_t bytes = 0;
  if (e->inc_to_ucs4(ucs4, &bytes, inc) <= 0 || bytes != 4) return kNoCodePoint;
  return ucs4[0];
}

inline Text divide(const std::string &bytes) {
  Text t;
  t.bytes = bytes;
  test::Handle h;
  generic_iconv_state *st = h.st();
  const unsigned char *p = (const unsigned char *)bytes.data();
  for (size_t at = 0; at < bytes.size();) {
    uint32_t inc = GENERIC_INC_NONE;
    const int32_t n = read_char(st, p + at, bytes.size() - at, &inc);
    if (st->_errno == EINVAL) {
      t.pieces.push_back({at, bytes.size() - at, Kind::cut, kNoCodePoint});
      break;
    }
    if (n <= 0) fail("the reader took no byte", test::hex(bytes.substr(at)));
    if (st->_errno == 0)
      t.pieces.push_back({at, (size_t)n, Kind::character, code_point(st->from_enc, inc)});
    else
      t.pieces.push_back({at, (size_t)n, Kind::illegal, kNoCodePoint});
    at += (size_t)n;
  }
  st->_errno = 0;
  t.starts.assign(bytes.size() + 1, false);
  for (const Piece &piece : t.pieces) t.starts[piece.start] = true;
  t.starts[bytes.size()] = true;
  return t;
}

// Whether a text holds a character that the reader drops at the start of a
// text (a byte-order mark) and reads as a character where it stands: a
// reset before it begins a new text, so pieces differ from one call there
// by design.
inline bool reads_otherwise_after_a_reset(const Text &t) {
  test::Handle h;
  generic_iconv_state *st = h.st();
  const unsigned char *p = (const unsigned char *)t.bytes.data();
  for (const Piece &piece : t.pieces) {
    if (piece.kind != Kind::character || piece.code_point == kNoCodePoint) continue;
    if (_icv_iconv(h.cd(), nullptr, nullptr, nullptr, nullptr) != 0) fail("reset");
    uint32_t inc = 0;
    (void)read_char(st, p + piece.start, t.bytes.size() - piece.start, &inc);
    const bool dropped = st->_errno == 0 && inc == GENERIC_INC_NONE;
    st->_errno = 0;
    if (dropped) return true;
  }
  return false;
}

// The calls made between conversion calls.
struct Between {
  int flags;
  bool reset;
  bool requests;
};

inline void before_call(void *cd, const Between &b) {
  if (b.requests) {
    int v = -1;
    if (_icv_iconvctl(cd, ICVCTL_GET_FLAGS, &v) != 0 || v != b.flags) fail("GET_FLAGS");
    v = b.flags;
    if (_icv_iconvctl(cd, ICVCTL_SET_FLAGS, &v) != 0) fail("SET_FLAGS");
    if (_icv_iconvctl(cd, ICVCTL_GET_CTL7_VALUE, &v) != 0 || v != 0) fail("GET_CTL7_VALUE");
    if (_icv_iconvctl(cd, 8, &v) != -1 || errno != ENOTSUP) fail("unknown request");
  }
  // Without an output buffer a flush only re-initialises the source's
  // state, which is assigned the same way again but for the start of a new
  // text (a UTF-8 mark); what is held back stays.
  if (b.reset && _icv_iconv(cd, nullptr, nullptr, nullptr, nullptr) != 0) fail("reset");
}

struct Case {
  int flags = 0;
  std::vector<size_t> cuts;   // sorted
  std::vector<size_t> rooms;  // of the calls in turn, cycled
  Between between{};
  Text text;
};

// False when the input is too short to be a case.
inline bool parse(const uint8_t *data, size_t size, Case *c) {
  if (size < 6) return false;
  c->flags = (int)((uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
                   (uint32_t)data[3] << 24);
  const uint8_t plan_byte = data[4];
  size_t pos = 5;
  const size_t ncuts = plan_byte & 7;
  if (size < pos + ncuts + 1) return false;
  const std::vector<size_t> cut_bytes(data + pos, data + pos + ncuts);
  pos += ncuts;
  const size_t nrooms = 1 + data[pos++] % 4;
  if (size < pos + nrooms) return false;
  c->rooms.clear();
  for (size_t i = 0; i < nrooms; ++i) c->rooms.push_back(1 + (size_t)data[pos++]);
  const std::string in((const char *)data + pos, size - pos);
  test::Handle h;
  const size_t unit = fixed_width(h.st()->from_enc);
  c->cuts.clear();
  for (size_t k : cut_bytes)
    c->cuts.push_back(unit == 1 ? k * in.size() / 255 : unit * std::min(k, in.size() / unit));
  std::sort(c->cuts.begin(), c->cuts.end());
  c->between = {c->flags, (plan_byte & 8) != 0, (plan_byte & 16) != 0};
  c->text = divide(in);
  return true;
}

// What a whole conversion gave: each piece of input in turn through the
// rooms, calling again after E2BIG, then a flush; it stops at any error
// but a character cut by the end of a piece, whose bytes go with the next.
using Run = test::Run;

inline bool same(const Run &a, const Run &b) {
  return a.out == b.out && a.total == b.total && a.err == b.err && a.consumed == b.consumed &&
         a.held == b.held && a.stops == b.stops;
}

// The conversion call a run makes: the module's, _generic_iconv with the
// same descriptors, or the module's with a kernel forced.
struct Path {
  bool generic = false;
  int kernel = -1;
};

// One call into a room filled with the guard, and the invariants every
// call keeps: consumed plus left is what was given, the output stays
// within the room and the pointer agrees with the count, no byte of the
// buffer beyond the reported output changes, a failing call stops at the
// start of a character and a call that succeeds takes all its input.
inline size_t checked_call(const Text &t, const Path &path, void *cd, char **ip, size_t *il,
                           std::vector<char> &buf, size_t room, size_t *written, Run *run) {
  std::fill(buf.begin(), buf.end(), test::kGuard);
  const char *const ip0 = *ip;
  const size_t il0 = *il;
  char *op = buf.data();
  size_t ol = room;
  generic_iconv_state *st = (generic_iconv_state *)cd;
  const size_t r = path.generic ? _generic_iconv(st, ip, il, &op, &ol)
                   : path.kernel >= 0
                       ? icv_module_iconv_with_kernel((kernel_isa)path.kernel, st, ip, il, &op, &ol)
                       : _icv_iconv(cd, ip, il, &op, &ol);
  const int e = errno;
  auto broken = [&](const char *what) {
    if (run->violation.empty()) run->violation = what;
  };
  *written = (size_t)(op - buf.data());
  if ((size_t)(*ip - ip0) + *il != il0) broken("consumed plus left differs from the input given");
  if (*written > room) broken("output beyond the room given");
  if (room - ol != *written) broken("output pointer and count disagree");
  if (*written <= room && !test::stray_writes(buf.data(), *written, buf.size()).empty())
    broken("a byte beyond the reported output was changed");
  const size_t at = (size_t)(*ip - t.bytes.data());
  if (at > t.bytes.size())
    broken("the input pointer left the text");
  else if (r == (size_t)-1 && !t.starts[at])
    broken("a failing call left the input inside a character");
  if (r != (size_t)-1 && *il != 0) broken("success with input left");
  errno = e;
  return r;
}

// With flush_after_error, a call that stops at bad input is followed by
// a flush, as a one-shot call follows it: what the handle holds back
// before the bad character (a letter a composite may begin with) is
// written.
inline Run run(int flags, const Text &t, const std::vector<size_t> &cuts,
               const std::vector<size_t> &rooms, const Between *between, Path path = Path(),
               bool flush_after_error = false) {
  test::Handle h(flags);
  if (h.cd() == (void *)-1) fail("open");
  Run run;
  // One byte more than the largest room: a write just past a room shows.
  std::vector<char> buf(*std::max_element(rooms.begin(), rooms.end()) + 1);
  size_t call = 0;
  auto next_room = [&] { return rooms[call++ % rooms.size()]; };
  char *const in = const_cast<char *>(t.bytes.data());
  size_t pos = 0;
  std::vector<size_t> ends(cuts);
  ends.push_back(t.bytes.size());
  for (size_t end : ends) {
    end = std::max(end, pos);
    char *ip = in + pos;
    size_t il = end - pos;
    size_t stuck = 0;  // calls in a row that made no progress
    while (true) {
      if (between != nullptr) before_call(h.cd(), *between);
      char *const ip_before = ip;
      size_t written = 0;
      const size_t r = checked_call(t, path, h.cd(), &ip, &il, buf, next_room(), &written, &run);
      const int e = errno;
      const bool progress = written != 0 || ip != ip_before;
      if (r == (size_t)-1 && e == E2BIG && !progress && ++stuck > rooms.size()) {
        run.err = E2BIG;  // one character's output is larger than every room
        run.consumed = (size_t)(ip - in);
        return run;
      }
      if (progress) stuck = 0;
      run.out.append(buf.data(), std::min(written, buf.size()));
      if (r != (size_t)-1) {
        run.total += r;
        break;
      }
      // A failed call returns no count; the handle keeps the count of the
      // characters it did convert.
      run.total += h.st()->num_non_identical;
      if (e == EINVAL && end != t.bytes.size()) break;  // the rest comes with the next piece
      if (e != E2BIG) {
        run.err = e;
        run.consumed = (size_t)(ip - in);
        if (flush_after_error && (e == EILSEQ || e == EINVAL)) {
          std::fill(buf.begin(), buf.end(), test::kGuard);
          char *op = buf.data();
          size_t ol = buf.size() - 1;
          (void)_icv_iconv(h.cd(), nullptr, nullptr, &op, &ol);
          run.out.append(buf.data(), (size_t)(op - buf.data()));
        }
        return run;
      }
    }
    pos = (size_t)(ip - in);
    run.held.push_back(h.st()->pending_len);
    run.stops.push_back(pos);
  }
  run.consumed = t.bytes.size();
  for (size_t stuck = 0;;) {
    std::fill(buf.begin(), buf.end(), test::kGuard);
    char *op = buf.data();
    const size_t room = next_room();
    size_t ol = room;
    const size_t r = _icv_iconv(h.cd(), nullptr, nullptr, &op, &ol);
    const size_t written = (size_t)(op - buf.data());
    if ((written > room || room - ol != written ||
         !test::stray_writes(buf.data(), written, buf.size()).empty()) &&
        run.violation.empty())
      run.violation = "a flush wrote beyond its reported output";
    run.out.append(buf.data(), std::min(written, buf.size()));
    if (r != (size_t)-1) break;
    if (written == 0 && ++stuck > rooms.size()) {  // held back more than every room
      run.err = errno;
      break;
    }
  }
  return run;
}

// The text in one call, through a room that holds all its output.
inline Run run_whole(int flags, const Text &t) { return run(flags, t, {}, {1 << 16}, nullptr); }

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
  std::string room(16 * in.size() + 64, test::kGuard);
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
