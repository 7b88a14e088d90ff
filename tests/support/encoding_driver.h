/*
 * One driver for the module tests of every encoding: a conversion through a
 * named pairing's module (loaded as the host framework loads it) or through
 * the static form a test is linked with, always into a room filled with the
 * guard, so that no byte beyond the reported output goes unseen.
 *
 * expect_converts(from, to, flags, in, expect) states what one module does
 * with a text: whole; after ASCII padding of every length up to 31, which
 * moves the text across the fast paths' blocks and windows; split in two
 * at every boundary after the padding; and into rooms too small for it.
 * decode(encoding, bytes, utf8) and encode(encoding, utf8, bytes) state
 * it once for both of an encoding's partners, ENCODING%UTF-8 and
 * ENCODING%UCS-4LE (or from UTF-8 and UCS-4LE): each way must give the
 * same text.
 */
#ifndef ENCODING_DRIVER_H
#define ENCODING_DRIVER_H

#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "host/iconv_host.h"
#include "test_support.h"

namespace test {

// The bytes written in hex, two digits a byte, spaces between bytes ignored.
inline std::string from_hex(const char *h) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string s;
  for (const char *p = h; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    s.push_back((char)(digit(p[0]) << 4 | digit(p[1])));
    p += 2;
  }
  return s;
}

// What a descriptor's reader makes of a whole input, one read at a time on
// a fresh record: "U+XXXX" for a character (through inc_to_ucs4; a code of
// several code points as "U+XXXX+YYYY"), "!bytes"
// for an illegal sequence (the reader's length), "~bytes" for an
// incomplete end (EINVAL), "?bytes" for a character without a Unicode form.
inline std::string trace(const encoding_desc &d, const std::string &in) {
  std::string out;
  size_t at = 0;
  while (at < in.size()) {
    generic_iconv_state st{};
    uint32_t inc = GENERIC_INC_NONE;
    const unsigned char *p = (const unsigned char *)in.data() + at;
    const int32_t n = d.read_char(&st, p, in.size() - at, &inc);
    if (!out.empty()) out += ' ';
    if (n == 0 && st._errno == EINVAL) {
      out += "~" + hex(in.substr(at));
      break;
    }
    if (n <= 0 || (st._errno != 0 && st._errno != EILSEQ)) {
      out += "bad result " + std::to_string(n) + " errno " + std::to_string(st._errno);
      break;
    }
    if (st._errno == EILSEQ) {
      out += "!" + hex(in.substr(at, (size_t)n));
    } else {
      uint32_t u[4] = {};  // the room the engine gives a code's UCS-4 form
      size_t len = 0;
      char buf[16];
      const int32_t r = d.inc_to_ucs4(u, &len, inc);
      if (r > 0 && len >= 4 && len <= sizeof u && len % 4 == 0) {
        for (size_t k = 0; k < len / 4; ++k) {
          snprintf(buf, sizeof buf, k == 0 ? "U+%04X" : "+%04X", u[k]);
          out += buf;
        }
      } else {
        out += "?" + hex(in.substr(at, (size_t)n));
      }
    }
    at += (size_t)n;
  }
  return out;
}

// The inputs on which a reader's cuts are held against a model's: every
// input of one to four bytes drawn from `edges` (the bytes where the rules
// change), then 20000 of 1 to 24 bytes from the seed, a third of their
// bytes any byte and the rest edges. check(in) states what becomes of one
// and returns false to stop at the first that fails. Returns how many were
// drawn from the edges alone.
template <typename Check>
inline size_t for_each_reader_input(const std::vector<unsigned char> &edges, uint32_t seed,
                                    Check check) {
  const size_t k = edges.size();
  size_t compared = 0;
  for (size_t len = 1; len <= 4; ++len) {
    size_t count = 1;
    for (size_t i = 0; i < len; ++i) count *= k;
    for (size_t n = 0; n < count; ++n) {
      std::string in;
      for (size_t i = 0, m = n; i < len; ++i, m /= k) in.push_back((char)edges[m % k]);
      if (!check(in)) return compared;
      ++compared;
    }
  }
  std::mt19937 rng(seed);
  for (int n = 0; n < 20000; ++n) {
    std::string in;
    const size_t len = 1 + rng() % 24;
    for (size_t i = 0; i < len; ++i)
      in.push_back((char)(rng() % 3 == 0 ? rng() % 256 : edges[rng() % k]));
    if (!check(in)) break;
  }
  return compared;
}

// The entry points a conversion needs, of a loaded module or of the static
// form linked into the test.
struct Entry {
  void *(*open_attr)(int flag, void *attr);
  size_t (*iconv)(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
  void (*close)(void *cd);
};

// The module FROM%TO of module_dir, loaded once and kept for the process.
inline Entry module_named(const char *module_dir, const std::string &from, const std::string &to) {
  struct Loaded {
    std::map<std::string, icv_module> by_name;
    ~Loaded() {
      for (auto &entry : by_name) icv_module_unload(&entry.second);
    }
  };
  static Loaded loaded;
  const std::string key = std::string(module_dir) + "/" + from + "%" + to;
  auto it = loaded.by_name.find(key);
  if (it == loaded.by_name.end()) {
    icv_module m{};
    if (icv_module_load(&m, module_dir, from.c_str(), to.c_str()) != 0) {
      ADD_FAILURE() << "cannot load " << key;
      return Entry{nullptr, nullptr, nullptr};
    }
    it = loaded.by_name.emplace(key, m).first;
  }
  return Entry{it->second.open_attr, it->second.iconv, it->second.close};
}

// The static form's own entry points.
inline Entry linked_module() { return Entry{_icv_open_attr, _icv_iconv, _icv_close}; }

struct Converted {
  size_t result;  // of the last conversion call before the flush
  int err;        // errno of a failing call, else 0
  std::string out;
  size_t consumed;  // input bytes consumed
};

// The text on a fresh handle with the flag word: each piece in turn (the
// bytes of a character cut by a piece's end carried over to the next), the
// output through rooms of `room` bytes (calling again after E2BIG), then a
// flush. Every call's room is guarded. Stops at the first other error.
inline Converted convert(const Entry &m, int flags, const std::string &in,
                         const std::vector<size_t> &cuts = {}, size_t room = 0) {
  Converted c{0, 0, std::string(), 0};
  if (m.open_attr == nullptr) return {(size_t)-1, ENOENT, std::string(), 0};
  void *cd = m.open_attr(flags, nullptr);
  if (cd == (void *)-1) return {(size_t)-1, errno, std::string(), 0};
  if (room == 0) room = 8 * in.size() + 64;
  std::vector<char> buf(room + 1);
  auto guarded_call = [&](char **ip, size_t *il) {
    memset(buf.data(), kGuard, buf.size());
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    const size_t r = m.iconv(cd, ip, il, &op, &ol);
    const int e = errno;
    const size_t written = (size_t)(op - buf.data());
    report_stray(stray_writes(buf.data(), written, buf.size()));
    c.out.append(buf.data(), written);
    errno = e;
    return std::make_pair(r, written);
  };
  std::vector<size_t> ends(cuts);
  ends.push_back(in.size());
  size_t begin = 0;
  for (size_t end : ends) {
    char *ip = const_cast<char *>(in.data()) + begin;
    size_t il = end - begin;
    for (;;) {
      char *const before = ip;
      const auto [r, written] = guarded_call(&ip, &il);
      const int e = errno;
      c.result = r;
      if (r != (size_t)-1) break;
      if (e == EINVAL && end != in.size()) break;  // carried over
      if (e != E2BIG || (written == 0 && ip == before)) {
        c.err = e;
        c.consumed = (size_t)(ip - in.data());
        m.close(cd);
        return c;
      }
    }
    begin = (size_t)(ip - in.data());
  }
  c.consumed = begin;
  for (;;) {
    const auto [r, written] = guarded_call(nullptr, nullptr);
    if (r != (size_t)-1 || written == 0) break;
  }
  m.close(cd);
  return c;
}

// An ASCII text in an encoding of the family: its bytes, but in UCS-4LE,
// whose every character is four.
inline std::string ascii_form(const std::string &encoding, const std::string &ascii) {
  return encoding == "UCS-4LE" ? ucs4le(ascii) : ascii;
}

#ifdef TEST_MODULE_DIR

// Whether a text may be padded: not where its start matters (UTF-8's mark).
enum class Padded { yes, no };

// What one text gives through one module: whole, then after ASCII padding
// of every length up to 31, in two pieces at every boundary after the
// padding, and through every room too small for it that still takes each
// character's whole output. A text of more than 64 bytes is padded but not
// split, one of more than 4096 only converted whole.
inline void expect_converts(const std::string &from, const std::string &to, int flags,
                            const std::string &in, const std::string &expect,
                            Padded padded = Padded::yes) {
  const Entry m = module_named(TEST_MODULE_DIR, from, to);
  const std::string where = from + "%" + to + " flags " + std::to_string(flags) + " of " + hex(in);
  const Converted whole = convert(m, flags, in);
  EXPECT_EQ(whole.err, 0) << where;
  EXPECT_EQ(hex(whole.out), hex(expect)) << where;
  if (in.size() > 4096) return;
  const size_t paddings = padded == Padded::yes ? 32 : 1;
  for (size_t n = 0; n < paddings; ++n) {
    const std::string pad_in = ascii_form(from, padding(n)), pad_out = ascii_form(to, padding(n));
    const std::string text = pad_in + in, out = pad_out + expect;
    const std::string at = where + " after " + std::to_string(n) + " of padding";
    if (n > 0) {
      const Converted padded_whole = convert(m, flags, text);
      EXPECT_EQ(padded_whole.err, 0) << at;
      EXPECT_EQ(hex(padded_whole.out), hex(out)) << at;
    }
    if (in.size() > 64) continue;
    for (size_t cut = pad_in.size() + (n == 0); cut < text.size(); ++cut) {
      const Converted pieces = convert(m, flags, text, {cut});
      EXPECT_EQ(hex(pieces.out), hex(out)) << at << " cut at " << cut;
      EXPECT_EQ(pieces.err, whole.err) << at << " cut at " << cut;
    }
  }
  if (in.size() > 64) return;
  for (size_t room = 4; room < expect.size(); ++room) {
    const Converted small = convert(m, flags, in, {}, room);
    if (small.err == E2BIG) continue;  // one character's output (an escape) is larger
    EXPECT_EQ(small.err, whole.err) << where << " room " << room;
    EXPECT_EQ(hex(small.out), hex(expect)) << where << " room " << room;
  }
}

// A text through the build's module FROM%TO, whole, on a fresh handle.
inline Converted whole(const std::string &from, const std::string &to, const std::string &in,
                       int flags = 0) {
  return convert(module_named(TEST_MODULE_DIR, from, to), flags, in);
}

// The bytes of an encoding read as the text given in UTF-8: through
// ENCODING%UTF-8, and through ENCODING%UCS-4LE as that text's code points.
inline void decode(const std::string &encoding, const std::string &bytes, const std::string &utf8,
                   int flags = 0, Padded padded = Padded::yes) {
  expect_converts(encoding, "UTF-8", flags, bytes, utf8, padded);
  expect_converts(encoding, "UCS-4LE", flags, bytes, ucs4le(utf8), padded);
}

// The text given in UTF-8 written in an encoding: through UTF-8%ENCODING,
// and from its code points through UCS-4LE%ENCODING.
inline void encode(const std::string &encoding, const std::string &utf8, const std::string &bytes,
                   int flags = 0, Padded padded = Padded::yes) {
  expect_converts("UTF-8", encoding, flags, utf8, bytes, padded);
  expect_converts("UCS-4LE", encoding, flags, ucs4le(utf8), bytes, padded);
}

// A case of reading: the bytes in hex, the flag word, and the text in
// UTF-8 they read as.
struct DecodeCase {
  const char *in;
  int flags;
  std::string text;
};

// Each case's bytes of the encoding read as its text, as decode states it.
inline void decode_each(const std::string &encoding, std::span<const DecodeCase> cases) {
  for (const DecodeCase &c : cases) decode(encoding, from_hex(c.in), c.text, c.flags);
}

#endif

#ifdef TEST_SAMPLES_DIR

// The excerpt of classical verse in samples/, in UTF-8.
inline std::string sample_text() {
  std::ifstream f(TEST_SAMPLES_DIR "/tang300-excerpt.txt");
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

#endif

}  // namespace test

#endif
