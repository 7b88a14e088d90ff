// Escapes that round-trip exactly and restore safely: text that reads as an
// escape is escaped itself on the way out (GENERIC_ESCAPE_LOOKALIKES), runs
// of NI-- escapes come back only as well-formed target text
// (GENERIC_RESTORE_WELL_FORMED), and neither holds anything back across
// calls: where a call's input may end inside one, the call stops before it
// with EINVAL, and the last call of a text decides with what is there.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/gb2312_tables.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

using test::hex;

namespace {

const int HEX = GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL;
const int LOOK = GENERIC_ESCAPE_LOOKALIKES;
const int RNI = GENERIC_RESTORE_NON_ID, RIL = GENERIC_RESTORE_ILLEGAL;
const int WELL = GENERIC_RESTORE_WELL_FORMED;
const int ESCAPE = HEX | LOOK;
const int RESTORE = RNI | RIL | WELL;

const encoding_desc *const UTF8 = &utf8_desc;
const encoding_desc *const UCS4 = &ucs4le_desc;
const encoding_desc *const GB2312 = &gb2312_desc;
const encoding_desc *const GBK = &gbk_desc;
const encoding_desc *const GB18030 = &gb18030_desc;

const char *name_of(const encoding_desc *d) {
  return d == UTF8     ? "UTF-8"
         : d == UCS4   ? "UCS-4LE"
         : d == GB2312 ? "GB2312"
         : d == GBK    ? "GBK"
                       : "GB18030";
}

// A handle of any two descriptors, on the generic path.
class Pair {
 public:
  Pair(const encoding_desc *from, const encoding_desc *to, int flags)
      : st_((generic_iconv_state *)icv_open_pairing(from, to)) {
    st_->flags = flags;
  }
  ~Pair() { _icv_close(st_); }
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;
  generic_iconv_state *st() const { return st_; }

 private:
  generic_iconv_state *st_;
};

using convert_fn = size_t (*)(generic_iconv_state *, char **, size_t *, char **, size_t *);

size_t module_call(generic_iconv_state *st, char **ip, size_t *il, char **op, size_t *ol) {
  return _icv_iconv(st, ip, il, op, ol);
}

// One call and what a caller sees of it.
struct Call {
  size_t result;
  int err;
  std::string out;
  size_t consumed;
  generic_iconv_outcome outcome;
};

Call call(generic_iconv_state *st, const std::string &in, size_t room, bool last = false,
          convert_fn fn = _generic_iconv) {
  std::vector<char> buf(room + 16, test::kGuard);
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = buf.data();
  size_t ol = room;
  errno = 0;
  const size_t r = last ? _generic_iconv_end(st, &ip, &il, &op, &ol) : fn(st, &ip, &il, &op, &ol);
  const int e = errno;
  const size_t written = (size_t)(op - buf.data());
  EXPECT_EQ(test::stray_writes(buf.data(), written, buf.size()), "");
  EXPECT_EQ(written + ol, room);
  EXPECT_EQ((size_t)(ip - in.data()) + il, in.size());
  Call c{r, e, std::string(buf.data(), written), (size_t)(ip - in.data()), {}};
  _generic_iconv_outcome(st, &c.outcome);
  return c;
}

// A whole text as a caller converts it: each piece (the input cut at
// `cuts`) with what the call before left of its own, every call with
// `room` bytes of room, again after E2BIG; the last piece ends the text.
struct Stream {
  std::string out;
  int err = 0;  // what stopped it, 0 when it ran to the end
  size_t restored = 0, non_identical = 0;
  std::string violation;
};

Stream stream(const encoding_desc *from, const encoding_desc *to, int flags, const std::string &in,
              const std::vector<size_t> &cuts = {}, size_t room = 1 << 16,
              convert_fn fn = _generic_iconv) {
  Pair h(from, to, flags);
  generic_iconv_state *st = h.st();
  Stream s;
  std::vector<size_t> ends(cuts);
  ends.push_back(in.size());
  std::string carry;
  size_t begin = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    const bool last = k + 1 == ends.size();
    const std::string chunk = carry + in.substr(begin, ends[k] - begin);
    begin = ends[k];
    carry.clear();
    size_t at = 0;
    for (int stuck = 0;;) {
      const Call c = call(st, chunk.substr(at), room, last, fn);
      at += c.consumed;
      s.out += c.out;
      s.restored += c.outcome.restored;
      s.non_identical += c.outcome.non_identical;
      if (st->pending_len != 0 && (flags & (RNI | WELL)) == (RNI | WELL) && s.violation.empty())
        s.violation = "escape text held back";
      if (c.result != (size_t)-1) break;
      if (c.err == E2BIG) {
        if (c.out.empty() && c.consumed == 0 && ++stuck > 2) {
          s.err = E2BIG;
          return s;
        }
        continue;
      }
      if (c.err == EINVAL && !last) {
        if ((c.outcome.stop != GENERIC_STOP_INCOMPLETE ||
             c.outcome.stop_length != chunk.size() - at) &&
            s.violation.empty())
          s.violation = "EINVAL without the incomplete rest as its outcome";
        carry = chunk.substr(at);
        break;
      }
      s.err = c.err;
      return s;
    }
  }
  return s;
}

// Every split of a text in two gives what one call gives.
void expect_every_split(const encoding_desc *from, const encoding_desc *to, int flags,
                        const std::string &in, const std::string &whole, size_t room = 1 << 16,
                        convert_fn fn = _generic_iconv) {
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    const Stream s = stream(from, to, flags, in, {cut}, room, fn);
    ASSERT_EQ(s.err, 0) << hex(in) << " cut at " << cut;
    ASSERT_EQ(s.violation, "") << hex(in) << " cut at " << cut;
    ASSERT_EQ(hex(s.out), hex(whole)) << name_of(from) << " to " << name_of(to) << " flags "
                                      << flags << " " << hex(in) << " cut at " << cut;
  }
}

std::string repeat(const std::string &s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// The escape text of bytes, NI-- or IL--, upper-case digits.
std::string escapes(const std::string &bytes, const char *prefix = "NI--") {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (char c : bytes) {
    s += prefix;
    s += d[(unsigned char)c >> 4];
    s += d[(unsigned char)c & 15];
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Look-alikes on the way out.

TEST(Lookalikes, TheFirstCharacterIsWrittenAsTheEscapeOfItsOwnBytes) {
  struct Case {
    const encoding_desc *from;
    int flags;
    std::string in;  // UTF-8, made UCS-4LE for that source
    std::string out;
    size_t non_identical;
  } cases[] = {
      {UTF8, GENERIC_HEX_NON_ID | LOOK, "NI--41", "NI--4EI--41", 0},
      {UTF8, GENERIC_HEX_NON_ID | LOOK, "IL--FF", "NI--49L--FF", 0},
      {UTF8, GENERIC_HEX_ILLEGAL | LOOK, "NI--41", "IL--4EI--41", 0},
      {UTF8, GENERIC_HEX_ILLEGAL | LOOK, "IL--ff", "IL--49L--ff", 0},
      {UTF8, ESCAPE, "IL--41", "NI--49L--41", 0},
      {UTF8, ESCAPE, "NI--e4", "NI--4EI--e4", 0},
      {UTF8, ESCAPE, "NI--aF", "NI--4EI--aF", 0},
      {UTF8, ESCAPE, "xNI--41", "xNI--4EI--41", 0},
      {UTF8, ESCAPE, "NI--41x", "NI--4EI--41x", 0},
      {UTF8, ESCAPE, "NNI--41", "NNI--4EI--41", 0},
      {UTF8, ESCAPE, "NI--NI--41", "NI--NI--4EI--41", 0},
      {UTF8, ESCAPE, "NIL--41", "NNI--49L--41", 0},
      {UTF8, ESCAPE, "NI--41NI--42", "NI--4EI--41NI--4EI--42", 0},
      {UTF8, ESCAPE, "NI--41À", "NI--4EI--41NI--C3NI--80", 1},
      {UTF8, ESCAPE, "ÀNI--41", "NI--C3NI--80NI--4EI--41", 1},
      {UTF8, ESCAPE,
       "NI--\xFF"
       "41",
       "NI--IL--FF41", 0},
      // Not six characters of an escape: text as it is.
      {UTF8, ESCAPE, "NI--4G", "NI--4G", 0},
      {UTF8, ESCAPE, "NI-41", "NI-41", 0},
      {UTF8, ESCAPE, "ni--41", "ni--41", 0},
      {UTF8, ESCAPE, "NI--4", "NI--4", 0},
      // U+FEFF inside the text is a character (without a GB2312 form): it
      // breaks the look-alike. As the first of the text it is a mark, dropped.
      {UTF8, ESCAPE, "NI\xEF\xBB\xBF--41", "NINI--EFNI--BBNI--BF--41", 1},
      {UTF8, ESCAPE, "\xEF\xBB\xBFNI--41", "NI--4EI--41", 0},
      {UTF8, ESCAPE, "NI--4\xC3\x80", "NI--4NI--C3NI--80", 1},
      // Without the flag, or without an escaping policy, as before.
      {UTF8, HEX, "NI--41", "NI--41", 0},
      {UTF8, LOOK, "NI--41", "NI--41", 0},
      {UTF8, LOOK | GENERIC_DISCARD_NON_ID, "NI--41À", "NI--41", 1},
      // The bytes of the character in its own source.
      {UCS4, GENERIC_HEX_NON_ID | LOOK, "NI--41", "NI--4ENI--00NI--00NI--00I--41", 0},
      {UCS4, GENERIC_HEX_ILLEGAL | LOOK, "IL--41", "IL--49IL--00IL--00IL--00L--41", 0},
      {GB18030, ESCAPE, "NI--41", "NI--4EI--41", 0},
  };
  for (const Case &c : cases) {
    const std::string in = c.from == UCS4 ? test::ucs4le(c.in) : c.in;
    Pair h(c.from, GB2312, c.flags);
    const Call r = call(h.st(), in, 256, true);
    EXPECT_EQ(r.out, c.out) << name_of(c.from) << " " << c.in;
    EXPECT_EQ(r.result, c.non_identical) << c.in;
    EXPECT_EQ(r.consumed, in.size()) << c.in;
    EXPECT_EQ(r.outcome.non_identical, c.non_identical) << c.in;
  }
}

// The module's own loop (UCS-4LE to GB2312, with its kernels) gives what
// the generic path gives.
TEST(Lookalikes, TheModulesFastPathLeavesThemToTheLoop) {
  const std::string in = test::ucs4le("啊NI--41 IL--ff x NI-- NI--4 ni--41 NI--NI--E4啊" +
                                      repeat("啊b", 40) + "NI--00");
  // (Where escapes are restored but held back across calls, an escape
  // right after held-back text is not sought: ESCAPE | RNI is compared
  // whole only.)
  for (int flags : {GENERIC_HEX_NON_ID | LOOK, GENERIC_HEX_ILLEGAL | LOOK, ESCAPE | RESTORE,
                    ESCAPE | RNI, HEX, LOOK}) {
    const Stream fast = stream(UCS4, GB2312, flags, in, {}, 1 << 16, module_call);
    const Stream generic = stream(UCS4, GB2312, flags, in);
    EXPECT_EQ(fast.violation, "");
    EXPECT_EQ(hex(fast.out), hex(generic.out)) << flags;
    if (flags == (ESCAPE | RNI)) continue;
    for (size_t cut = 0; cut <= in.size(); cut += 4)
      ASSERT_EQ(hex(stream(UCS4, GB2312, flags, in, {cut}, 64, module_call).out), hex(generic.out))
          << flags << " cut " << cut;
  }
}

// Where the input of a call ends while what is there may still become a
// look-alike, the call stops at its first character, consuming nothing of
// it and holding nothing back.
TEST(Lookalikes, ACallEndingInsideOneStopsBeforeItWithEinval) {
  const std::string text = "aNI--41b";
  for (size_t k = 1; k <= text.size(); ++k) {
    Pair h(UTF8, GB2312, ESCAPE);
    const Call r = call(h.st(), text.substr(0, k), 256);
    const bool inside = k >= 2 && k <= 6;
    EXPECT_EQ(h.st()->pending_len, 0u);
    if (inside) {
      EXPECT_EQ(r.result, (size_t)-1) << k;
      EXPECT_EQ(r.err, EINVAL) << k;
      EXPECT_EQ(r.consumed, 1u) << k;
      EXPECT_EQ(r.out, "a") << k;
      EXPECT_EQ(r.outcome.stop, GENERIC_STOP_INCOMPLETE) << k;
      EXPECT_EQ(r.outcome.stop_length, k - 1) << k;
    } else {
      EXPECT_EQ(r.result, 0u) << k;
      EXPECT_EQ(r.consumed, k) << k;
    }
  }
  // From UCS-4LE, cut at every byte: a character cut short inside the
  // candidate stops the call at its first character too.
  const std::string wide = test::ucs4le(text);
  for (size_t k = 5; k < 4 * 7; ++k) {
    Pair h(UCS4, GB2312, ESCAPE);
    const Call r = call(h.st(), wide.substr(0, k), 256);
    EXPECT_EQ(r.err, EINVAL) << k;
    EXPECT_EQ(r.consumed, 4u) << k;
    EXPECT_EQ(r.out, "a") << k;
  }
}

TEST(Lookalikes, TheLastCallDecidesWithWhatThereIs) {
  for (const char *in : {"N", "NI", "NI-", "NI--", "NI--4", "IL--f"}) {
    Pair h(UTF8, GB2312, ESCAPE);
    const Call r = call(h.st(), in, 256, true);
    EXPECT_EQ(r.result, 0u) << in;
    EXPECT_EQ(r.out, in);
  }
  // A character cut short at the end is illegal there, and escaped.
  Pair h(UTF8, GB2312, ESCAPE);
  EXPECT_EQ(call(h.st(), "NI--4\xE4\xB8", 256, true).out, "NI--4IL--E4IL--B8");
  // A one-shot call is the whole text.
  char in[] = {'\x4E', 0, 0, 0, '\x49', 0, 0, 0};
  char out[64];
  size_t il = sizeof in, ol = sizeof out;
  ASSERT_EQ(_icv_iconvstr(in, &il, out, &ol, ESCAPE), 0u);
  EXPECT_EQ(std::string(out, sizeof out - ol), "NI");
}

TEST(Lookalikes, EveryCutOfATextGivesWhatOneCallGives) {
  for (const std::string &in :
       std::vector<std::string>{"aNI--41b", "NI--41", "IL--ff", "NNI--4NI--e4",
                                "NI--\xE4\xB8\xAD"
                                "NI--4",
                                "中NI--41中"}) {
    const Stream whole = stream(UTF8, GB2312, ESCAPE, in);
    ASSERT_EQ(whole.err, 0);
    expect_every_split(UTF8, GB2312, ESCAPE, in, whole.out);
    expect_every_split(UTF8, GB2312, ESCAPE, in, whole.out, 6);
    const std::string wide = test::ucs4le(in);
    const Stream wide_whole = stream(UCS4, GB2312, ESCAPE, wide);
    expect_every_split(UCS4, GB2312, ESCAPE, wide, wide_whole.out, 24, module_call);
  }
}

// ---------------------------------------------------------------------------
// Restoration into every target.

TEST(WellFormedRestoration, RunsComeBackOnlyAsWholeCharactersOfTheTarget) {
  struct Case {
    const encoding_desc *from, *to;
    int flags;
    std::string in;
    std::string out;
    size_t restored;
  } cases[] = {
      // UTF-8: an overlong '/', NUL, an encoded surrogate, FF.
      {GB2312, UTF8, RESTORE, "NI--C0NI--AF", "NI--C0NI--AF", 0},
      {GB2312, UTF8, RESTORE, "NI--00", "NI--00", 0},
      {GB2312, UTF8, RESTORE, "NI--EDNI--A0NI--80", "NI--EDNI--A0NI--80", 0},
      {GB2312, UTF8, RESTORE, "NI--FF", "NI--FF", 0},
      {GB2312, UTF8, RESTORE, "NI--E4NI--B8", "NI--E4NI--B8", 0},
      {GB2312, UTF8, RESTORE, "NI--C3NI--80", "\xC3\x80", 2},
      {GB2312, UTF8, RESTORE, "NI--c3NI--80", "\xC3\x80", 2},
      {GB2312, UTF8, RESTORE, "NI--E4NI--B8NI--AD", "中", 3},
      {GB2312, UTF8, RESTORE, "NI--41NI--FF", "NI--41NI--FF", 0},
      {GB2312, UTF8, RESTORE, "NI--FFNI--41", "NI--FFNI--41", 0},
      {GB2312, UTF8, RESTORE, "NI--41 NI--FF", "A NI--FF", 1},
      {GB2312, UTF8, RESTORE, "NI--C3 NI--80", "NI--C3 NI--80", 0},
      {GB2312, UTF8, RESTORE, "NI--4EI--41", "NI--41", 1},
      {GB2312, UTF8, RESTORE, "NI--4G", "NI--4G", 0},
      {GB2312, UTF8, RESTORE, "NI--41\xB0\xA1", "A啊", 1},
      // An IL-- escape ends a run and gives its byte, whatever it makes.
      {GB2312, UTF8, RESTORE, "NI--41IL--FFNI--42",
       "A\xFF"
       "B",
       3},
      {GB2312, UTF8, RESTORE, "IL--C0IL--AF", "\xC0\xAF", 2},
      {GB2312, UTF8, RNI | WELL, "IL--C0", "IL--C0", 0},
      {GB2312, UTF8, RIL | WELL, "IL--C0NI--C0", "\xC0NI--C0", 1},
      // GBK: bytes that would fuse with the character after them.
      {GB2312, GBK, RESTORE,
       "\xD6\xEC"
       "NI--E9NI--95NI--95\xBB\xF9",
       "\xD6\xEC"
       "NI--E9NI--95NI--95\xBB\xF9",
       0},
      {GB2312, GBK, RESTORE, "NI--E9NI--95", "\xE9\x95", 2},
      {GB2312, GBK, RESTORE, "NI--80", "\x80", 1},
      {GB2312, GBK, RESTORE, "NI--81NI--41", "\x81\x41", 2},
      {GB2312, GBK, RESTORE, "NI--81NI--7F", "NI--81NI--7F", 0},
      // UCS-4LE: whole little-endian characters, four bytes each.
      {GB2312, UCS4, RESTORE, "NI--41NI--00NI--00NI--00", std::string("\x41\x00\x00\x00", 4), 4},
      {GB2312, UCS4, RESTORE, "NI--41NI--00NI--00NI--00NI--42",
       test::ucs4le("NI--41NI--00NI--00NI--00NI--42"), 0},
      {GB2312, UCS4, RESTORE, "NI--00NI--D8NI--00NI--00", test::ucs4le("NI--00NI--D8NI--00NI--00"),
       0},
      {GB2312, UCS4, RESTORE, "NI--00NI--00NI--00NI--00", test::ucs4le("NI--00NI--00NI--00NI--00"),
       0},
      {GB2312, UCS4, RESTORE, "NI--00NI--00NI--00NI--80", test::ucs4le("NI--00NI--00NI--00NI--80"),
       0},
      {GB2312, UCS4, RESTORE, "NI--00NI--00NI--11NI--00", std::string("\0\0\x11\0", 4), 4},
      // GB2312 and GB18030.
      {UTF8, GB2312, RESTORE, "NI--B0NI--A1", "\xB0\xA1", 2},
      {UTF8, GB2312, RESTORE, "NI--B0", "NI--B0", 0},
      {UTF8, GB2312, RESTORE, "NI--B0NI--41", "NI--B0NI--41", 0},
      {UTF8, GB2312, RESTORE, "NI--B0NI--A0", "NI--B0NI--A0", 0},
      // The reader's verdict: a well-formed pair that no character is.
      {UTF8, GB2312, RESTORE, "NI--AANI--A1", "\xAA\xA1", 2},
      {GB2312, GB18030, RESTORE, "NI--81NI--30NI--81NI--30", "\x81\x30\x81\x30", 4},
      {GB2312, GB18030, RESTORE, "NI--81NI--30", "NI--81NI--30", 0},
      {UTF8, GB18030, RESTORE, "NI--FF", "NI--FF", 0},
      // Without the flag, the bytes the escapes name, whatever they make.
      {GB2312, UTF8, RNI, "NI--C0NI--AF", "\xC0\xAF", 2},
      {GB2312, UTF8, RNI, "NI--00NI--ff", std::string("\x00\xFF", 2), 2},
      {GB2312, UCS4, RNI, "NI--41NI--00NI--00NI--00NI--42", std::string("\x41\x00\x00\x00\x42", 5),
       5},
      {GB2312, UTF8, WELL, "NI--C0", "NI--C0", 0},
  };
  for (const Case &c : cases) {
    Pair h(c.from, c.to, c.flags);
    const Call r = call(h.st(), c.in, 4096, true);
    const std::string where = std::string(name_of(c.from)) + " to " + name_of(c.to) + " flags " +
                              std::to_string(c.flags) + " " + hex(c.in);
    EXPECT_EQ(hex(r.out), hex(c.out)) << where;
    EXPECT_EQ(r.result, 0u) << where;
    EXPECT_EQ(r.outcome.restored, c.restored) << where;
    // Through rooms of every size that fits a character, or all of a run
    // that stays text.
    const bool text = c.out.find("--") != std::string::npos ||
                      c.out.find(test::ucs4le("--")) != std::string::npos;
    for (size_t room : {(size_t)4, (size_t)5, (size_t)64, (size_t)4096, c.out.size()}) {
      if (text && room < c.out.size()) continue;
      const Stream s = stream(c.from, c.to, c.flags, c.in, {}, room);
      EXPECT_EQ(s.violation, "") << where;
      EXPECT_EQ(s.err, 0) << where << " room " << room;
      EXPECT_EQ(hex(s.out), hex(c.out)) << where << " room " << room;
      EXPECT_EQ(s.restored, c.restored) << where << " room " << room;
    }
    if ((c.flags & (RNI | WELL)) == (RNI | WELL))
      expect_every_split(c.from, c.to, c.flags, c.in, c.out);
  }
}

// The faults this mode answers, end to end: text that reads as escapes,
// escaped into GB2312 and restored, comes back as it was.
TEST(WellFormedRestoration, EscapedThenRestoredTextComesBackExactly) {
  const std::string original = "NI--41 À IL--FF";
  Pair out(UTF8, GB2312, ESCAPE);
  const Call escaped = call(out.st(), original, 256, true);
  ASSERT_EQ(escaped.out, "NI--4EI--41 NI--C3NI--80 NI--49L--FF");
  EXPECT_EQ(escaped.result, 1u);
  Pair back(GB2312, UTF8, RESTORE);
  EXPECT_EQ(call(back.st(), escaped.out, 256, true).out, original);
  // Without protecting the look-alikes, restoration gives other text.
  Pair plain(UTF8, GB2312, HEX);
  const std::string unprotected = call(plain.st(), original, 256, true).out;
  Pair back_plain(GB2312, UTF8, RNI | RIL);
  EXPECT_EQ(hex(call(back_plain.st(), unprotected, 256, true).out), hex("A \xC3\x80 \xFF"));

  // 朱镕基 through GB2312, which lacks 镕, and back into GBK: the escapes
  // of its UTF-8 bytes are no GBK text, so they stay escapes, and 基 is
  // still 基.
  Pair to_gb2312(UTF8, GB2312, ESCAPE);
  const std::string gb = call(to_gb2312.st(), "朱镕基", 256, true).out;
  ASSERT_EQ(gb,
            "\xD6\xEC"
            "NI--E9NI--95NI--95\xBB\xF9");
  Pair to_gbk(GB2312, GBK, RESTORE);
  EXPECT_EQ(hex(call(to_gbk.st(), gb, 256, true).out), hex(gb));
}

// Where the input of a call that is not the last ends inside what may
// still be an escape, or right after an escape a run may go on from, the
// call stops before the run; the last call decides with what is there.
TEST(WellFormedRestoration, ACallEndingInsideARunStopsBeforeIt) {
  const std::string text = "xNI--C3NI--80y";
  for (size_t k = 0; k <= text.size(); ++k) {
    Pair h(GB2312, UTF8, RESTORE);
    const Call r = call(h.st(), text.substr(0, k), 64);
    EXPECT_EQ(h.st()->pending_len, 0u) << k;
    if (k >= 2 && k < text.size()) {
      EXPECT_EQ(r.err, EINVAL) << k;
      EXPECT_EQ(r.consumed, 1u) << k;
      EXPECT_EQ(r.out, "x") << k;
      EXPECT_EQ(r.outcome.stop, GENERIC_STOP_INCOMPLETE) << k;
      EXPECT_EQ(r.outcome.stop_length, k - 1) << k;
      EXPECT_EQ(r.outcome.restored, 0u) << k;
    } else {
      EXPECT_EQ(r.result, 0u) << k;
      EXPECT_EQ(r.consumed, k) << k;
    }
  }
  struct Case {
    std::string in, last;
  } ends[] = {
      {"xNI--C3", "xNI--C3"}, {"xNI--C3NI--8", "xNI--C3NI--8"},
      {"xNI--41", "xA"},      {"xNI--41NI", "xANI"},
      {"IL--4", "IL--4"},     {"NI--C3NI--80", "\xC3\x80"},
  };
  for (const Case &c : ends) {
    Pair h(GB2312, UTF8, RESTORE);
    EXPECT_EQ(hex(call(h.st(), c.in, 64, true).out), hex(c.last)) << c.in;
  }
  // A complete IL-- escape is no run: it is restored where the input ends.
  Pair h(GB2312, UTF8, RESTORE);
  const Call il = call(h.st(), "xIL--41", 64);
  EXPECT_EQ(il.result, 0u);
  EXPECT_EQ(il.out, "xA");
  // A cut character after an escape may begin the next one.
  Pair w(UCS4, UTF8, RESTORE);
  const std::string wide = test::ucs4le("NI--41N");
  const Call cut = call(w.st(), wide.substr(0, wide.size() - 1), 64);
  EXPECT_EQ(cut.err, EINVAL);
  EXPECT_EQ(cut.consumed, 0u);
}

TEST(WellFormedRestoration, HeldBackTextOfEarlierFlagsComesFirst) {
  Pair h(GB2312, UTF8, RNI);
  ASSERT_EQ(call(h.st(), "NI-", 64).out, "");
  ASSERT_EQ(h.st()->pending_len, 3u);
  h.st()->flags = RNI | WELL;
  const Call r = call(h.st(), "xNI--41y", 64);
  EXPECT_EQ(r.out, "NI-xAy");
  EXPECT_EQ(h.st()->pending_len, 0u);
}

// A run longer than the bound is decided a piece at a time; a piece that
// ends inside a character of the target ends before it, and that
// character begins the next piece.
TEST(WellFormedRestoration, RunsAtTheBound) {
  const size_t bound = 128;
  const std::string a = "A", u = "\xC3\x80";
  struct Case {
    const encoding_desc *to;
    std::string bytes;  // named by a run of NI-- escapes
    std::string out;
    size_t restored;
  } cases[] = {
      {UTF8, repeat(a, bound - 1), repeat(a, bound - 1), bound - 1},
      {UTF8, repeat(a, bound), repeat(a, bound), bound},
      {UTF8, repeat(a, bound + 1), repeat(a, bound + 1), bound + 1},
      {UTF8, repeat(a, 3 * bound + 5), repeat(a, 3 * bound + 5), 3 * bound + 5},
      {UTF8, repeat(u, bound), repeat(u, bound), 2 * bound},
      {UTF8, a + repeat(u, bound), a + repeat(u, bound), 2 * bound + 1},
      // The second piece is no text of the target: it stays escapes.
      {UTF8, repeat(a, 150) + "\xFF" + repeat(a, 49),
       repeat(a, bound) + escapes(repeat(a, 22) + "\xFF" + repeat(a, 49)), bound},
      {UTF8, repeat(a, bound - 1) + "\xFF", escapes(repeat(a, bound - 1) + "\xFF"), 0},
      {UTF8, repeat(a, bound) + "\xFF", repeat(a, bound) + "NI--FF", bound},
      {UTF8, repeat(a, bound - 1) + "\xC3", repeat(a, bound - 1) + "NI--C3", bound - 1},
      {UCS4, repeat(std::string("A\0\0\0", 4), 32) + std::string("B\0", 2),
       test::ucs4le(repeat(a, 32)) + test::ucs4le("NI--42NI--00"), bound},
      {UCS4, repeat(std::string("A\0\0\0", 4), 32) + std::string("B\0\0", 3),
       test::ucs4le(repeat(a, 32)) + test::ucs4le("NI--42NI--00NI--00"), bound},
  };
  for (const Case &c : cases) {
    const std::string in = escapes(c.bytes);
    const std::string where = std::string(name_of(c.to)) + " " + std::to_string(c.bytes.size());
    const Stream s = stream(GB2312, c.to, RESTORE, in);
    EXPECT_EQ(s.err, 0) << where;
    EXPECT_EQ(hex(s.out), hex(c.out)) << where;
    EXPECT_EQ(s.restored, c.restored) << where;
    // In pieces of input, and through a room that takes a whole piece.
    for (size_t cut : {(size_t)1, (size_t)6 * 64 + 3, (size_t)6 * bound, in.size() - 2}) {
      if (cut > in.size()) continue;
      const Stream p = stream(GB2312, c.to, RESTORE, in, {cut}, 4 * 6 * bound);
      EXPECT_EQ(hex(p.out), hex(c.out)) << where << " cut " << cut;
    }
  }
}

// A piece cut by the bound is written whole or not at all, so that the
// next piece begins where it would whatever the room; a shorter run may be
// written a character at a time.
TEST(WellFormedRestoration, APieceAtTheBoundIsWrittenWhole) {
  const size_t bound = 128;
  const std::string in = escapes(repeat("A", bound + 10));
  Pair h(GB2312, UTF8, RESTORE);
  const Call tight = call(h.st(), in, bound - 1, true);
  EXPECT_EQ(tight.err, E2BIG);
  EXPECT_EQ(tight.consumed, 0u);
  EXPECT_EQ(tight.out, "");
  EXPECT_EQ(tight.outcome.stop, GENERIC_STOP_OUTPUT_FULL);
  const Call fits = call(h.st(), in, bound, true);
  EXPECT_EQ(fits.err, E2BIG);
  EXPECT_EQ(fits.out, repeat("A", bound));
  EXPECT_EQ(fits.consumed, 6 * bound);
  EXPECT_EQ(fits.outcome.restored, bound);

  const std::string shorter = escapes(repeat("\xC3\x80", 20));
  Pair g(GB2312, UTF8, RESTORE);
  const Call part = call(g.st(), shorter, 5, true);
  EXPECT_EQ(part.err, E2BIG);
  EXPECT_EQ(hex(part.out), hex("\xC3\x80\xC3\x80"));
  EXPECT_EQ(part.consumed, 6u * 4);
  EXPECT_EQ(part.outcome.restored, 4u);
}

// A run that is not restored is its text, written whole or not at all.
TEST(WellFormedRestoration, ARunAsTextIsWrittenWhole) {
  const std::string in = escapes("A\xFF");
  Pair h(GB2312, UCS4, RESTORE);
  const Call tight = call(h.st(), in, 4 * 12 - 1, true);
  EXPECT_EQ(tight.err, E2BIG);
  EXPECT_EQ(tight.consumed, 0u);
  const Call fits = call(h.st(), in, 4 * 12, true);
  EXPECT_EQ(fits.result, 0u);
  EXPECT_EQ(fits.out, test::ucs4le(in));
  // The most output of an input is room enough, whatever its runs are.
  for (const std::string &text :
       {escapes(repeat("\xFF", 300)), escapes(repeat("A", 127) + "\xFF") + "NI--4",
        escapes(repeat("\xC3", 200), "IL--")}) {
    for (int flags : {RESTORE, RESTORE | ESCAPE}) {
      Pair p(GB2312, UCS4, flags);
      const size_t most = _generic_iconv_max_output(p.st(), text.size());
      const Call r = call(p.st(), text, most, true);
      EXPECT_EQ(r.result, 0u) << flags;
      EXPECT_EQ(r.consumed, text.size()) << flags;
    }
  }
}

// Where look-alikes are escaped too, a run that stays text stays
// protected: restoring what a handle wrote gives its input back.
TEST(WellFormedRestoration, ARunLeftAsTextIsProtectedWhereLookalikesAreEscaped) {
  Pair h(GB2312, UTF8, RESTORE | ESCAPE);
  const Call r = call(h.st(), "NI--41NI--FF", 256, true);
  EXPECT_EQ(r.out, "NI--4EI--41NI--4EI--FF");
  Pair back(UTF8, GB2312, RESTORE);
  EXPECT_EQ(call(back.st(), r.out, 256, true).out, "NI--41NI--FF");
}

// ---------------------------------------------------------------------------
// Escaped, then restored: the original bytes, whatever they were.

namespace {

std::string convert_whole(const encoding_desc *from, const encoding_desc *to, int flags,
                          const std::string &in, size_t *result) {
  Pair h(from, to, flags);
  std::string out(in.size() * 96 + 64, '\0');
  char *ip = const_cast<char *>(in.data()), *op = out.data();
  size_t il = in.size(), ol = out.size();
  *result = _generic_iconv_end(h.st(), &ip, &il, &op, &ol);
  out.resize(out.size() - ol);
  return out;
}

// Random text of a source encoding: look-alikes of every kind and their
// parts, characters with and without a form in GB2312, illegal input,
// NUL, and now and then a character cut short at the end.
std::string random_source(const encoding_desc *from, std::mt19937 &rng) {
  static const char *const escapish[] = {"NI--41", "NI--e4", "IL--FF", "IL--0a", "NI--4", "NI--",
                                         "IL-",    "N",      "I",      "NI",     "IL",    "ni--41",
                                         "NI--4G", "NI--NI", "NNI--",  "IL--IL", "--41",  "4F"};
  static const uint32_t no_form[] = {0xC0,     0x20AC, 0x30FB, 0x2015, 0x10000, 0x1F600,
                                     0x10FFFF, 0xE5E5, 0x80,   0x4E02, 0x9555};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::string s;
  const int tokens = pick(20);
  for (int t = 0; t < tokens; ++t) {
    std::vector<uint32_t> cps;
    std::string raw;  // bytes that are no character of the source
    switch (pick(8)) {
      case 0:
        cps.push_back((uint32_t)std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        break;
      case 1:
        cps.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                             0, UNICODE_GB2312_TAB_LEN - 1)(rng)]
                          .ucs4);
        break;
      case 2:
        cps.push_back(no_form[pick(11)]);
        break;
      case 3:
        cps.push_back(pick(4) ? 0x20 : 0);
        break;
      case 4:
        if (from == UTF8) {
          static const char *const bad[] = {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                            "\x80", "\xE4\xB8", "\xC3"};
          raw = bad[pick(7)];
        } else if (from == UCS4) {
          static const uint32_t bad[] = {0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x80000000, 0xFFFFFFFF};
          raw = test::ucs4le({bad[pick(6)]});
        } else {
          static const char *const bad[] = {"\xFF", "\xA1", "\xAA\xA1", "\xD6", "\x81\x30"};
          raw = bad[pick(5)];
          if (from != GB2312 && raw == "\xAA\xA1") raw = "\xFF";
        }
        break;
      case 5:
        if (from == UCS4)
          cps.push_back(std::uniform_int_distribution<uint32_t>(0x110000, 0x7FFFFFFF)(rng));
        break;
      default: {
        for (const char *e = escapish[pick(18)]; *e; ++e) cps.push_back((unsigned char)*e);
      }
    }
    for (uint32_t u : cps) {
      if (from == UTF8) {
        s += test::utf8(u);
      } else if (from == UCS4) {
        s += test::ucs4le({u});
      } else {
        size_t r;
        const std::string c = convert_whole(UCS4, from, 0, test::ucs4le({u}), &r);
        if (r == 0) s += c;
      }
    }
    s += raw;
  }
  if (!s.empty() && pick(6) == 0) s.pop_back();  // cut short
  return s;
}

// Texts a round trip cannot give back as bytes: a byte-order mark, which
// is dropped (in UTF-8 only at the start of the text), and GBK's second
// form of the euro sign.
bool round_trips_as_bytes(const encoding_desc *from, const std::string &s) {
  if (from == UTF8) return s.compare(0, 3, "\xEF\xBB\xBF") != 0;
  if (from == UCS4) {
    for (size_t i = 0; i + 4 <= s.size(); i += 4)
      if (s.compare(i, 4, std::string("\xFF\xFE\0\0", 4)) == 0) return false;
    return true;
  }
  if (from == GBK) return s.find("\xA2\xE3") == std::string::npos;
  if (from == GB18030) return s.find("\x84\x31\x95\x33") == std::string::npos;
  return true;
}

}  // namespace

TEST(RoundTrip, RandomTextsComeBackByteForByte) {
  struct Route {
    const encoding_desc *source, *target;
  } routes[] = {
      {UTF8, GB2312},  {UCS4, GB2312},  {UTF8, GBK},    {UCS4, GBK},
      {UTF8, GB18030}, {UCS4, GB18030}, {GB2312, UTF8}, {GB2312, UCS4},
      {GBK, UTF8},     {GB18030, UCS4}, {UCS4, UTF8},   {UTF8, UCS4},
  };
  std::mt19937 rng(20240611);
  size_t checked = 0, with_escapes = 0;
  for (const Route &route : routes) {
    for (int n = 0; n < 150; ++n) {
      const std::string original = random_source(route.source, rng);
      if (!round_trips_as_bytes(route.source, original)) continue;
      const std::string where = std::string(name_of(route.source)) + " via " +
                                name_of(route.target) + ": " + hex(original);
      const Stream escaped = stream(route.source, route.target, ESCAPE, original);
      ASSERT_EQ(escaped.err, 0) << where;
      const Stream restored = stream(route.target, route.source, RESTORE, escaped.out);
      ASSERT_EQ(restored.err, 0) << where;
      ASSERT_EQ(hex(restored.out), hex(original)) << where << " escaped " << escaped.out;
      if (escaped.out.find("--") != std::string::npos) ++with_escapes;
      // Cut anywhere, through rooms that hold an escape or a piece.
      const size_t unit = route.source == UCS4 ? 4 : 1;
      for (size_t cut = 0; cut <= original.size(); cut += unit) {
        const Stream e = stream(route.source, route.target, ESCAPE, original, {cut}, 96);
        ASSERT_EQ(e.violation, "") << where << " cut " << cut;
        ASSERT_EQ(hex(e.out), hex(escaped.out)) << where << " cut " << cut;
      }
      for (size_t cut = 0; cut <= escaped.out.size(); ++cut) {
        const Stream r = stream(route.target, route.source, RESTORE, escaped.out, {cut}, 128);
        ASSERT_EQ(r.violation, "") << where << " cut " << cut;
        ASSERT_EQ(hex(r.out), hex(original)) << where << " cut " << cut;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 1500u);
  EXPECT_GT(with_escapes, 1000u);
}

// Two handles in one process, one escaping and one restoring, fed a piece
// at a time as a pipe would feed them.
TEST(RoundTrip, AnEscapingAndARestoringHandleSideBySide) {
  const std::string original = "NI--41 朱镕基 IL--ff \xFF NI--E9NI--95NI--95 NI--4";
  Pair out(UTF8, GB2312, ESCAPE);
  Pair back(GB2312, UTF8, RESTORE);
  std::string middle, result, carry_out, carry_back;
  for (size_t at = 0; at <= original.size(); at += 3) {
    const bool last = at + 3 > original.size();
    const std::string piece = carry_out + original.substr(at, 3);
    const Call e = call(out.st(), piece, 256, last);
    carry_out = piece.substr(e.consumed);
    ASSERT_TRUE(e.result != (size_t)-1 || e.err == EINVAL) << at;
    const std::string next = carry_back + e.out;
    const Call r = call(back.st(), next, 256, last);
    carry_back = next.substr(r.consumed);
    ASSERT_TRUE(r.result != (size_t)-1 || r.err == EINVAL) << at;
    middle += e.out;
    result += r.out;
  }
  EXPECT_EQ(carry_out, "");
  EXPECT_EQ(carry_back, "");
  EXPECT_EQ(hex(result), hex(original)) << middle;
}

// ---------------------------------------------------------------------------
// Where a caller may end a call.

TEST(CleanEnd, NeverInsideALookalikeOrARun) {
  struct Case {
    int flags;
    std::string in;
    size_t end;
  } cases[] = {
      {ESCAPE, "abc", 3},
      {ESCAPE, "abcN", 3},
      {ESCAPE, "abcNI-", 3},
      {ESCAPE, "abcIL--4", 3},
      {ESCAPE, "abcNI--41", 9},
      {ESCAPE, "abcNI--4G", 9},
      {ESCAPE, "abcni--4", 8},
      {HEX, "abcNI-", 6},
      {LOOK, "abcNI-", 6},
      {RESTORE, "abcNI--4", 3},
      {RESTORE, "abcNI--41", 3},
      {RESTORE, "abcNI--41x", 10},
      {RESTORE, "abcNI--41NI--4", 3},
      {RESTORE, "abcIL--41", 9},
      {RNI | WELL, "abcIL--4", 8},
      {RNI, "abcNI--41", 9},
      {RNI | RIL, "abcNI--41NI", 9},
      {RESTORE, "NI--41NI--42", 0},
  };
  for (const Case &c : cases) {
    Pair h(UTF8, GB2312, c.flags);
    EXPECT_EQ(_generic_iconv_clean_end(h.st(), c.in.data(), c.in.size()), c.end)
        << c.flags << " " << c.in;
  }
}

// A call given the input up to the clean end of any prefix converts all of
// it: it stops neither inside a look-alike nor inside a run.
TEST(CleanEnd, ACallEndingThereNeedsNothingMore) {
  std::mt19937 rng(7);
  int checked = 0;
  for (const encoding_desc *from : {UTF8, UCS4}) {
    // Illegal input is replaced or escaped, so that nothing but the end
    // of the input stops a call.
    for (int flags : {ESCAPE, RESTORE | GENERIC_STR_REPLACE_ILLEGAL, RESTORE | ESCAPE,
                      RNI | WELL | GENERIC_HEX_ILLEGAL | LOOK}) {
      for (int n = 0; n < 60; ++n) {
        const std::string text = random_source(from, rng);
        for (size_t len = 0; len <= text.size(); ++len) {
          Pair h(from, GB2312, flags);
          const size_t end = _generic_iconv_clean_end(h.st(), text.data(), len);
          ASSERT_LE(end, len);
          const Call r = call(h.st(), text.substr(0, end), 1 << 14);
          ASSERT_EQ(r.consumed, end) << flags << " " << hex(text.substr(0, len));
          ASSERT_NE(r.result, (size_t)-1) << flags << " " << hex(text.substr(0, len));
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 5000);
}
