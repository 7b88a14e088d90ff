// Runs of NI-- escapes come back only as well-formed target text
// (GENERIC_RESTORE_WELL_FORMED), into every target, and nothing is held
// back across calls: where a call's input may end inside a run, the call
// stops before it with EINVAL, and the last call decides with what is there.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/gb2312_tables.h"
#include "escape_stream.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

using namespace escape_stream;
using test::hex;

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
