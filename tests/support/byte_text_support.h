// Driving the modules whose source is a byte text of characters of varying
// length (UTF-8, GB2312): how such a text divides into characters, and a
// whole conversion fed in pieces cut anywhere, as a program reading a pipe
// feeds it.
#ifndef BYTE_TEXT_SUPPORT_H
#define BYTE_TEXT_SUPPORT_H

#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "generic_iconv/module_hooks.h"
#include "kernels/kernel_isa.h"
#include "random_text.h"
#include "test_support.h"

namespace bytes_text {

enum class Kind { character, nul, illegal, truncated };

struct Segment {
  size_t start, len;
  Kind kind;
};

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
      out.push_back({i, 1, b == 0 ? Kind::nul : Kind::character});
      ++i;
      continue;
    }
    const Form *f = nullptr;
    for (const Form &g : forms)
      if (b >= g.lead_lo && b <= g.lead_hi) f = &g;
    if (f == nullptr) {
      out.push_back({i, 1, Kind::illegal});
      ++i;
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
    if (b < 0x80) {
      out.push_back({i, 1, b == 0 ? Kind::nul : Kind::character});
      ++i;
    } else if (b >= 0xA1 && b <= 0xF7) {
      if (i + 1 == s.size()) {
        out.push_back({i, 1, Kind::truncated});
        ++i;
      } else {
        const unsigned char t = (unsigned char)s[i + 1];
        if (t < 0x80) {
          out.push_back({i, 1, Kind::illegal});
          ++i;
        } else {
          out.push_back({i, 2, t >= 0xA1 && t <= 0xFE ? Kind::character : Kind::illegal});
          i += 2;
        }
      }
    } else {
      out.push_back({i, 1, Kind::illegal});
      ++i;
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

// The UTF-8 bytes of a code point, also of those UTF-8 has no form for:
// surrogates come out as the three bytes a lax encoder writes, larger
// values in the old five- and six-byte forms, values from 0x80000000 as
// FE FF. All of these are ill-formed.
inline std::string lax_utf8(uint32_t u) {
  std::string s;
  auto cont = [&](int shift) { s.push_back((char)(0x80 | ((u >> shift) & 0x3F))); };
  if (u < 0x80) {
    s.push_back((char)u);
  } else if (u < 0x800) {
    s.push_back((char)(0xC0 | (u >> 6)));
    cont(0);
  } else if (u < 0x10000) {
    s.push_back((char)(0xE0 | (u >> 12)));
    cont(6), cont(0);
  } else if (u < 0x200000) {
    s.push_back((char)(0xF0 | (u >> 18)));
    cont(12), cont(6), cont(0);
  } else if (u < 0x4000000) {
    s.push_back((char)(0xF8 | (u >> 24)));
    cont(18), cont(12), cont(6), cont(0);
  } else if (u < 0x80000000) {
    s.push_back((char)(0xFC | (u >> 30)));
    cont(24), cont(18), cont(12), cont(6), cont(0);
  } else {
    s += "\xFE\xFF";
  }
  return s;
}

// A random UTF-8 text: the pieces of test::random_text (ASCII, GB2312
// characters, characters without a form, marks, NUL, escapes and their
// parts, illegal values) plus every kind of ill-formed sequence, and
// characters cut short in the middle of the text.
inline std::string random_utf8(std::mt19937 &rng) {
  static const char *const ill_formed[] = {"\x80",
                                           "\xBF\x80",
                                           "\xC0\xAF",
                                           "\xC1\xBF",
                                           "\xE0\x80\x80",
                                           "\xE0\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF5\x80",
                                           "\xFF",
                                           "\xE4\xB8",
                                           "\xF0\x9F\x98",
                                           "\xC3",
                                           "\xEF\xBF\xBE",
                                           "\xEF\xBB\xBF",
                                           "\xE2\x82",
                                           "\xE0\x82\xB7",   // U+00B7 and U+03B1, which have
                                           "\xE0\x8E\xB1"};  // forms, overlong
  std::string s;
  for (uint32_t u : test::random_text(rng)) {
    s += lax_utf8(u);
    if (std::uniform_int_distribution<int>(0, 5)(rng) == 0)
      s += ill_formed[std::uniform_int_distribution<size_t>(0, 18)(rng)];
  }
  return s;
}

// Long runs of what the kernels convert (ASCII with NUL among it, GB2312
// characters of one, two and three bytes of UTF-8, the two mixed), broken
// by the pieces of random_text: of the lengths at which the kernels'
// blocks start and end.
inline std::vector<uint32_t> long_runs(std::mt19937 &rng) {
  std::vector<uint32_t> text;
  const int runs = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int r = 0; r < runs; ++r) {
    const int len = std::uniform_int_distribution<int>(0, 150)(rng);
    const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int i = 0; i < len; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
      const bool ascii = kind == 0 || (kind == 2 && pick == 0) || (kind == 3 && pick < 5);
      if (ascii) {
        text.push_back(pick == 9 ? 0 : std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng));
      } else if (kind == 4 && pick < 3) {
        // Greek and Cyrillic: two bytes of UTF-8.
        text.push_back(pick == 0 ? 0x00B7 : pick == 1 ? 0x03B1 : 0x0436);
      } else {
        text.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                              0, UNICODE_GB2312_TAB_LEN - 1)(rng)]
                           .ucs4);
      }
    }
    for (uint32_t c : test::random_text(rng)) text.push_back(c);
  }
  return text;
}

// A random GB2312 text (or the given one): the same pieces in GB2312 where
// they have a form, and byte pairs of every kind: unassigned, with a bad
// trail byte, bytes that start nothing, a lead byte cut short.
inline std::string random_gb2312(std::mt19937 &rng,
                                 const std::vector<uint32_t> &text = std::vector<uint32_t>()) {
  std::string s;
  for (uint32_t u : text.empty() ? test::random_text(rng) : text) {
    const uint16_t e = u < 0x10000 ? gb2312_bmp_index.euc[u] : 0;
    if (u < 0x80) {
      s.push_back((char)u);
    } else if (e & 0x8000) {
      s.push_back((char)(e & 0xFF));
      s.push_back((char)(e >> 8));
    } else {
      s.push_back((char)std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
      if (std::uniform_int_distribution<int>(0, 1)(rng))
        s.push_back((char)std::uniform_int_distribution<int>(0, 0xFF)(rng));
    }
  }
  return s;
}

struct Run : test::Run {
  std::vector<size_t> stops;  // where the input stood after each piece
};

// One call with the invariants every call must keep, as in test_support.h,
// a failing call stopping at the start of a character.
inline size_t checked_call(void *cd, const std::string &in, const std::vector<bool> &at, char **ip,
                           size_t *il, char **op, size_t *ol, Run *run, bool generic,
                           int kernel = -1) {
  const char *const ip0 = *ip;
  const size_t il0 = *il, ol0 = *ol;
  const char *const op0 = *op;
  const size_t r = generic ? _generic_iconv((generic_iconv_state *)cd, ip, il, op, ol)
                   : kernel >= 0
                       ? icv_module_iconv_with_kernel((kernel_isa)kernel, (generic_iconv_state *)cd,
                                                      ip, il, op, ol)
                       : _icv_iconv(cd, ip, il, op, ol);
  const int e = errno;
  const size_t consumed = (size_t)(*ip - ip0), written = (size_t)(*op - op0);
  auto broken = [&](const char *what) {
    if (run->violation.empty()) run->violation = what;
  };
  if (consumed + *il != il0) broken("consumed plus left differs from the input given");
  if (written > ol0) broken("output beyond the room given");
  if (ol0 - *ol != written) broken("output pointer and count disagree");
  if (r == (size_t)-1 && !at[(size_t)(*ip - in.data())])
    broken("a failing call left the input inside a character");
  if (r != (size_t)-1 && *il != 0) broken("success with input left");
  errno = e;
  return r;
}

// The whole conversion of a text: each piece in turn (the input cut at
// plan.cuts, which may fall inside a character) through output buffers of
// the plan's rooms, calling again after E2BIG; a piece that ends inside a
// character (EINVAL) leaves its last bytes to go with the next piece, as a
// caller carries them over. Then a flush. Stops at any other error.
inline Run run_plan(int flags, const std::string &in, const test::Plan &plan,
                    const std::vector<Segment> &segments) {
  const std::vector<bool> at = starts(segments, in.size());
  test::Handle h(flags);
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
    size_t stuck = 0;
    while (true) {
      if (plan.before_call) plan.before_call(h.cd(), plan.ctx);
      char *op = buf.data();
      size_t ol = next_room();
      char *const ip_before = ip;
      const size_t r =
          checked_call(h.cd(), in, at, &ip, &il, &op, &ol, &run, plan.generic, plan.kernel);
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
    const size_t r = _icv_iconv(h.cd(), nullptr, nullptr, &op, &ol);
    run.out.append(buf.data(), (size_t)(op - buf.data()));
    if (r != (size_t)-1) break;
    if (op == buf.data() && ++stuck > plan.rooms.size()) {
      run.err = errno;
      break;
    }
  }
  return run;
}

inline Run run_whole(int flags, const std::string &in, const std::vector<Segment> &segments,
                     size_t room = 1 << 16) {
  test::Plan plan;
  plan.rooms = {room};
  return run_plan(flags, in, plan, segments);
}

// The exception of escape restoration kept on purpose (README): held-back
// text is released without being searched again, so pieces may differ from
// one call where a byte that can begin an escape sits among the held-back
// characters after the first, or right where the piece stopped. The
// characters of an escape are ASCII, one byte each.
inline bool release_may_differ(const std::string &in, int flags, const Run &pieces) {
  auto starts_escape = [&](char c) {
    return ((flags & GENERIC_RESTORE_NON_ID) && c == 'N') ||
           ((flags & GENERIC_RESTORE_ILLEGAL) && c == 'I');
  };
  for (size_t k = 0; k < pieces.stops.size() && k < pieces.held.size(); ++k) {
    const size_t at = pieces.stops[k], n = pieces.held[k];
    if (n == 0) continue;
    for (size_t i = at - n + 1; i <= at && i < in.size(); ++i)
      if (starts_escape(in[i])) return true;
  }
  return false;
}

}  // namespace bytes_text

#endif
