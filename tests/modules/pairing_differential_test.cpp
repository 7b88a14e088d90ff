// A module's own instantiation of the loop against the generic path, built
// once and linked for every row of the family's table of pairings
// (cmake/IconvFamily.cmake) with that row's static form, whose two
// descriptors pairing_row::from and pairing_row::to are (pairing_row.h):
// through _icv_iconv with the kernel the processor chose, and with each
// kernel forced, the
// same calls on two handles give the same results, errno, pointers,
// counts, output bytes and handle state after every call, and neither
// touches the room beyond the bytes it reports. The texts are made of what
// the two descriptors read and write (pairing_texts.h). And the module's
// text in pieces, through rooms of any size, gives what one call gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "differential_harness.h"
#include "encodings/gb18030_tables.h"
#include "iconv_engine/encodings.h"
#include "pairing_row.h"
#include "pairing_texts.h"
#include "test_support.h"

using differential::compare_on;
using differential::compare_whole;
using differential::flag_word;

namespace {

const unsigned kSeed = 7070;

const pairing::Repertoire &repertoire() {
  static const pairing::Repertoire r = [] {
    const pairing::Writer from(pairing_row::from), to(pairing_row::to);
    return pairing::Repertoire(from, to);
  }();
  return r;
}

// The texts of this pairing, with writers of their own.
struct Texts : pairing::Texts {
  Texts() : pairing::Texts(pairing_row::from, pairing_row::to, repertoire()) {}
};

int pick(std::mt19937 &rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// Long runs of what the kernels convert, of the lengths at which the
// vector widths and the groups of eight start and end, each broken by what
// they leave to the loop; now and then something that stops every path
// between two runs.
std::string long_runs(Texts &t, std::mt19937 &rng, int max_run) {
  std::string s;
  for (int r = 1 + pick(rng, 6); r > 0; --r) {
    s += t.run(rng, pick(rng, Texts::kRunKinds), pick(rng, max_run + 1));
    s += t.random(rng, 12);
    if (pick(rng, 3) == 0) s += t.illegal(rng);
  }
  return s;
}

// Text of several blocks of the block-lookup kernels (256 characters) and
// windows of the byte kernels: long runs of one kind, with what stops a
// kernel now and then at any position of a block.
std::string block_text(Texts &t, std::mt19937 &rng) {
  std::string s;
  for (int r = 1 + pick(rng, 4); r > 0; --r) {
    const int kind = pick(rng, Texts::kRunKinds);
    for (int len = pick(rng, 900); len > 0;) {
      const int n = std::min(len, 1 + pick(rng, 400));
      s += t.run(rng, kind, n);
      len -= n;
      s += t.token(rng);
    }
  }
  return s;
}

}  // namespace

// The handle is of this pairing, and the kernels that ran, for the log.
TEST(FastPathKernels, ChosenIsTheBestAvailable) {
  const test::Handle h;
  ASSERT_NE(h.cd(), (void *)-1);
  EXPECT_EQ(h.st()->from_enc, &pairing_row::from);
  EXPECT_EQ(h.st()->to_enc, &pairing_row::to);
  const kernel_isa chosen = kernel_isa_chosen();
  ASSERT_TRUE(kernel_isa_available(chosen));
  for (int i = 0; i < (int)chosen; ++i) EXPECT_FALSE(kernel_isa_available((kernel_isa)i)) << i;
  EXPECT_TRUE(kernel_isa_available(KERNEL_SCALAR));
  std::string all;
  for (int i = 0; i < KERNEL_ISA_COUNT; ++i)
    if (kernel_isa_available((kernel_isa)i))
      all += std::string(" ") + kernel_isa_name((kernel_isa)i);
  RecordProperty("available", all);
  RecordProperty("chosen", kernel_isa_name(chosen));
}

namespace {

// One text of a round and how compare_on feeds it: the flag word, whether
// the handle is a one-shot conversion's, the longest piece and room.
struct Trial {
  int word;
  std::string in;
  bool one_shot;
  size_t max_piece, max_room;
};

}  // namespace

// With the kernel the processor chose, and with each kernel forced.
class PairingDifferential : public differential::KernelTest {
 protected:
  // The trials that `make` gives for n from 0 below `end` by `step` (none
  // where it gives none), each compared call by call from one generator
  // seeded with `seed`; then the number of calls compared, for the log,
  // which must be more than `least`.
  template <typename Make>
  void compare_rounds(unsigned seed, int end, int step, int least, Make make) {
    Texts t;
    std::mt19937 rng(seed);
    int calls = 0;
    for (int n = 0; n < end; n += step) {
      const std::optional<Trial> trial = make(t, rng, n);
      if (!trial) continue;
      compare_on(fast_, rng, trial->word, trial->in, trial->one_shot, trial->max_piece,
                 trial->max_room, &calls, t.unit());
      if (HasFatalFailure()) return;
    }
    RecordProperty("calls", calls);
    EXPECT_GT(calls, least);
  }

  // The text `in` whole, one call each into every room within `span`
  // bytes of the output of its beginning `head`.
  void compare_in_rooms_near(const std::string &head, const std::string &in, size_t span,
                             int *calls) {
    test::Handle h;
    const size_t near = differential::call(differential::generic, h.cd(), head, 0, head.size(),
                                           8 * head.size() + 64, false, false, 0)
                            .out.size();
    for (size_t room = near > span ? near - span : 0; room <= near + span; ++room) {
      test::Handle a, b;
      const differential::Side x =
          differential::call(fast_, a.cd(), in, 0, in.size(), room, false, false, (unsigned)room);
      const differential::Side y = differential::call(
          differential::generic, b.cd(), in, 0, in.size(), room, false, false, (unsigned)room);
      ++*calls;
      differential::expect_same(
          x, y, a, b, [&] { return "input " + test::hex(in) + " room " + std::to_string(room); });
      if (HasFatalFailure()) return;
    }
  }
};

// Short texts of every kind under every word of the nine flags, in short
// pieces through small rooms, with control requests between calls; some
// as the handle of a one-shot conversion, where NUL ends the text and a
// cut last character is illegal, some cut short.
TEST_P(PairingDifferential, EveryFlagWordEveryCall) {
  const int per_word = 3 * test::depth();
  compare_rounds(kSeed, 512 * per_word, 1, 15000, [&](Texts &t, std::mt19937 &rng, int n) {
    const int w = n / per_word, k = n % per_word;
    // After ASCII of every length up to 31 at the start, now and then.
    std::string in = k ? "" : t.in(test::padding((size_t)w % 32).c_str());
    in += t.random(rng);
    if (pick(rng, 4) == 0) in = t.run(rng, pick(rng, Texts::kRunKinds), 40) + in;
    if (pick(rng, 8) == 0) in += t.cut(rng);
    return Trial{flag_word(w), in, pick(rng, 5) == 0, 41, 60};
  });
}

// Long runs in pieces of up to a few hundred characters and rooms that end
// anywhere in them, with flag words of every policy and restoration.
TEST_P(PairingDifferential, LongRunsInPiecesAndRooms) {
  compare_rounds(kSeed + 1, 512 * test::depth(), 5, 800, [](Texts &t, std::mt19937 &rng, int n) {
    std::string in = t.in(test::padding((size_t)n / 5 % 32).c_str()) + long_runs(t, rng, 150);
    if (n % 5 == 0) in += t.cut(rng);
    return Trial{flag_word(n % 512), in, n % 7 == 0, 1300, 700};
  });
}

// Texts of several blocks in pieces and rooms of up to several blocks, NUL
// among the characters in some, with a flag word of every kind of policy.
TEST_P(PairingDifferential, BlocksInPiecesAndRooms) {
  compare_rounds(kSeed + 2, 512 * test::depth(), 17, 60, [](Texts &t, std::mt19937 &rng, int n) {
    std::string in = block_text(t, rng);
    if (n % 5 == 0) in += t.cut(rng);
    return Trial{flag_word(n % 512), in, n % 7 == 0, 6000, 6000};
  });
}

// Text in which a kernel stops often: a quarter or more of what it leaves
// to the loop (four-byte forms, characters beyond GB2312's repertoire, the
// euro sign, NUL, 'N') between runs of GB2312's characters.
TEST_P(PairingDifferential, FourByteRichText) {
  compare_rounds(kSeed + 3, 40 * test::depth(), 1, 120, [](Texts &t, std::mt19937 &rng, int k) {
    std::string in;
    for (int i = 1 + pick(rng, 300); i > 0; --i) {
      const int p = pick(rng, 10);
      if (p < 3)
        in += t.in(t.pick(rng, t.wider()));
      else if (p == 3)
        in += t.token(rng);
      else
        in += t.in(t.pick(rng, t.common()));
    }
    const int word = k % 2 ? 0 : flag_word(pick(rng, 512));
    return Trial{word, in, k % 4 == 0, 1200, 1200};
  });
}

// U+FEFF after runs of every length that the kernels and the scalar steps
// take (ASCII, GB2312's characters, both mixed), and first, whoever
// converted what came before it; whole and in random pieces and rooms,
// with and without escapes restored.
TEST_P(PairingDifferential, UFeffAfterRunsOfEveryLength) {
  Texts t;
  if (!t.has_mark()) GTEST_SKIP() << "the source has no form of U+FEFF";
  std::mt19937 rng(kSeed + 4);
  int calls = 0;
  const std::string mark = t.in(0xFEFF);
  const int words[] = {0, GENERIC_RESTORE_NON_ID, GENERIC_HEX_ILLEGAL | GENERIC_RESTORE_ILLEGAL};
  for (int word : words) {
    for (uint32_t n = 0; n <= 80; ++n) {
      for (int kind = 0; kind < 3; ++kind) {
        std::string in;
        for (uint32_t i = 0; i < n; ++i)
          in += t.in(kind == 0 || (kind == 2 && i % 3 == 0) ? 'a' + i % 26 : 0x4E2D);
        in += mark + mark + t.in('z') + mark;
        compare_whole(fast_, word, in, false);
        if (HasFatalFailure()) return;
        if (n % 8 == (uint32_t)word % 8)
          compare_on(fast_, rng, word, in, false, 40, 40, &calls, t.unit());
        if (HasFatalFailure()) return;
      }
    }
  }
}

// NUL is ASCII to every kernel: long runs of it between Chinese and ASCII
// convert whole, each NUL to the target's NUL; a one-shot call still ends
// the string at the first NUL.
TEST_P(PairingDifferential, NulIsAscii) {
  Texts t;
  std::string nuls_in, nuls_out;
  for (int i = 0; i < 300; ++i) nuls_in += t.in(0u), nuls_out += t.out(0u);
  const std::string in = t.in(0x4E2D) + nuls_in + t.in("ab") + nuls_in + t.in(0x6587);
  const std::string expected =
      t.out(0x4E2D) + nuls_out + t.out('a') + t.out('b') + nuls_out + t.out(0x6587);
  test::Handle h;
  std::string out(expected.size(), '\0');
  char *ip = const_cast<char *>(in.data()), *op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_EQ(fast_(h.cd(), &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(il, 0u);
  EXPECT_EQ(ol, 0u);
  EXPECT_EQ(test::hex(out), test::hex(expected));
  compare_whole(fast_, 0, in, false);
  compare_whole(fast_, 0, in, true);
  std::string one_shot = in;
  std::string room(64, '\x55');
  il = one_shot.size();
  ol = room.size();
  EXPECT_EQ(_icv_iconvstr(one_shot.data(), &il, room.data(), &ol, 0), 0u);
  EXPECT_EQ(il, in.size() - t.in(0x4E2D).size());
  EXPECT_EQ(test::hex(room.substr(0, room.size() - ol)), test::hex(t.out(0x4E2D)));
}

// Where look-alikes are escaped and runs restored only as well-formed
// text, a fast path must leave every character that may begin an escape
// to the loop: every such word of the nine flags, on texts of escapes,
// look-alikes and their parts among the characters.
TEST_P(PairingDifferential, WhereEscapesStopTheFastPath) {
  compare_rounds(
      kSeed + 5, 512, 1, 600, [](Texts &t, std::mt19937 &rng, int n) -> std::optional<Trial> {
        const int word = flag_word(n, differential::kEscapeBits);
        if ((word & (GENERIC_ESCAPE_LOOKALIKES | GENERIC_RESTORE_WELL_FORMED)) == 0)
          return std::nullopt;
        std::string in;
        for (int i = pick(rng, 12); i > 0; --i) {
          const int p = pick(rng, 3);
          in += p == 0 ? t.token(rng) : t.run(rng, pick(rng, Texts::kRunKinds), pick(rng, 16));
        }
        return Trial{word, in, pick(rng, 6) == 0, 64, 96};
      });
}

// Texts longer than the fast paths' windows, in which a kernel stops now
// and then at what it leaves to the loop and rarely at an escape: what the
// fast path finds ahead must hold as the input goes on.
TEST_P(PairingDifferential, LongTextsAcrossWindows) {
  compare_rounds(kSeed + 6, 3, 1, 3, [](Texts &t, std::mt19937 &rng, int k) {
    const std::string escape = t.in("NI--41");
    const int words[] = {GENERIC_HEX_NON_ID | GENERIC_ESCAPE_LOOKALIKES,
                         GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_WELL_FORMED,
                         GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL};
    std::string in;
    while (in.size() < 20000) {
      const int p = pick(rng, 100);
      if (p < 2)
        in += t.token(rng);
      else if (p < 3 && k % 2 == 0)
        in += escape;
      else if (p < 50)
        in += t.in(t.pick(rng, t.common()));
      else
        in += t.in(p < 60 ? 'N' : p < 70 ? 'I' : (uint32_t)('a' + p % 26));
    }
    return Trial{words[k % 3], in, false, 25000, 25000};
  });
}

// A run of the characters every kernel converts, of each length around
// where a kernel's blocks and windows end (a vector's width, a block of
// code points between two kernels, the doubling blocks after it), then
// what stops the fast path (a character without a form in the target,
// else input the source's reader rejects) and more of the run: whole,
// and into rooms that end near the stop, with and without policies.
TEST_P(PairingDifferential, StopsAtEveryEndOfABlock) {
  Texts t;
  std::mt19937 rng(kSeed + 10);
  std::vector<int> lengths;
  for (int n = 0; n <= 72; ++n) lengths.push_back(n);
  for (int end : {128, 192, 256, 448, 512, 960, 1024, 1984, 2048})
    for (int n = end - 3; n <= end + 3; ++n) lengths.push_back(n);
  const int words[] = {0, GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL, GENERIC_DISCARD_NON_ID};
  int calls = 0;
  for (int n : lengths) {
    const std::string head = t.run(rng, 1 + n % 2, n);
    const std::string stop = t.no_form().empty() ? t.illegal(rng) : t.in(t.pick(rng, t.no_form()));
    const std::string in = head + stop + t.run(rng, 1, 40);
    for (int word : words) {
      compare_whole(fast_, word, in, false);
      if (HasFatalFailure()) return;
    }
    // The room of the run's output.
    compare_in_rooms_near(head, in, 8, &calls);
    if (HasFatalFailure()) return;
  }
  RecordProperty("calls", calls);
}

// Stops close together (short runs, each ended by a character without a
// form, or where the target has none by input the reader rejects), after
// which a call's runs start with the scalar steps, then a run of each
// length around where the steps' windows end, that hands back to the
// kernel anywhere in it, and stops again: whole under several flag words,
// into every room near the end of the long run's output (the counts of
// the characters without a form in every handle's state), and in pieces.
TEST_P(PairingDifferential, StopsCloseTogetherThenALongRun) {
  Texts t;
  std::mt19937 rng(kSeed + 12);
  std::vector<int> lengths;
  for (int n = 0; n <= 110; ++n) lengths.push_back(n);
  for (int end : {192, 256, 300, 384, 512})
    for (int n = end - 2; n <= end + 2; ++n) lengths.push_back(n);
  auto stop = [&] { return t.no_form().empty() ? t.illegal(rng) : t.in(t.pick(rng, t.no_form())); };
  const int words[] = {0, GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL, GENERIC_DISCARD_NON_ID,
                       GENERIC_TRANSLITERATE | GENERIC_DISCARD_ILLEGAL};
  int calls = 0;
  for (int n : lengths) {
    std::string dense;
    for (int k = 1 + pick(rng, 8); k > 0; --k)
      dense += t.run(rng, 1 + k % 2, pick(rng, 12)) + stop();
    const std::string head = dense + t.run(rng, 1 + n % 2, n);
    const std::string in = head + stop() + t.run(rng, 1, pick(rng, 60)) + stop() + stop();
    for (int word : words) {
      compare_whole(fast_, word, in, false);
      if (HasFatalFailure()) return;
    }
    compare_in_rooms_near(head, in, 6, &calls);
    if (HasFatalFailure()) return;
    compare_on(fast_, rng, n % 2 ? 0 : GENERIC_HEX_NON_ID, in, false, 300, 400, &calls, t.unit());
    if (HasFatalFailure()) return;
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 1500);
}

// The edges of the four-byte forms among characters of every width: the
// code points at each end of every run of GB 18030's four-byte codes of
// the BMP and next to them, the ends of the planes, U+FFFF and the other
// values the readers decide, and values beyond; in groups that mix them
// with ASCII, two-byte forms and supplementary characters, whole and in
// pieces through rooms that end inside forms of every width, under flag
// words of every kind. Where the target has no such forms they are what
// stops its fast path, which must hold as well.
TEST_P(PairingDifferential, FourByteFormsAtTheirEdges) {
  std::vector<uint32_t> edges = {0x80,    0xA4,    0x7FF,   0x800,    0xD7FF,  0xE000,  0xE5E5,
                                 0xFEFF,  0xFFFD,  0xFFFE,  0xFFFF,   0x10000, 0x1FFFF, 0x20000,
                                 0x2A6D6, 0x1F600, 0xFFFFF, 0x100000, 0x10FFFF};
  for (size_t i = 0; i < gb18030_bmp_run_count; ++i) {
    const uint32_t end = i + 1 < gb18030_bmp_run_count ? gb18030_bmp_ranges[i + 1].pointer
                                                       : GB18030_BMP_FOUR_BYTE_POINTERS;
    const uint32_t first = gb18030_bmp_ranges[i].ucs4;
    const uint32_t last = first + (end - 1 - gb18030_bmp_ranges[i].pointer);
    for (uint32_t u : {first - 1, first, last, last + 1})
      if (u < 0x10000) edges.push_back(u);
  }
  compare_rounds(kSeed + 11, 60 * test::depth(), 1, 150, [&](Texts &t, std::mt19937 &rng, int k) {
    std::string in;
    for (int i = 1 + pick(rng, 120); i > 0; --i) {
      const int p = pick(rng, 12);
      if (p < 3) {
        in += t.in(edges[(size_t)pick(rng, (int)edges.size())]);
      } else if (p < 6) {
        in += t.in(t.pick(rng, t.wider()));
      } else if (p < 9) {
        in += t.in(t.pick(rng, t.common()));
      } else if (p < 11) {
        in += t.in((uint32_t)('a' + pick(rng, 26)));
      } else if (t.unit() == 4) {
        const std::vector<uint32_t> &words = pairing::illegal_words();
        in += pairing::le_word(words[(size_t)pick(rng, (int)words.size())]);
      } else {
        in += t.illegal(rng);
      }
    }
    if (k % 9 == 0) in += t.cut(rng);
    const int word = k % 3 == 0 ? 0 : flag_word(pick(rng, 512));
    return Trial{word, in, k % 5 == 0, 300, 200};
  });
}

INSTANTIATE_TEST_SUITE_P(Kernels, PairingDifferential, DIFFERENTIAL_KERNELS,
                         differential::kernel_name);

namespace {

// Where a failing call may leave the source: at the start of a character,
// as the encoding's rules divide a text where the tests know them, else
// at any multiple of the source's unit.
std::vector<bool> source_starts(const std::string &in, size_t unit) {
  const struct {
    const encoding_desc *encoding;
    std::vector<test::Segment> (*segments)(const std::string &);
  } rules[] = {{&utf8_desc, test::utf8_segments}, {&gb2312_desc, test::gb2312_segments}};
  for (const auto &r : rules)
    if (r.encoding == &pairing_row::from) return test::starts(r.segments(in), in.size());
  return test::starts(unit, in.size());
}

// The source's values a unit at a time, where escape text is looked for.
std::vector<uint32_t> source_values(const std::string &in, size_t unit) {
  std::vector<uint32_t> values;
  for (size_t i = 0; i + unit <= in.size(); i += unit) {
    uint32_t v = 0;
    for (size_t k = 0; k < unit; ++k) v |= (uint32_t)(unsigned char)in[i + k] << (8 * k);
    values.push_back(v);
  }
  return values;
}

const int kStreamingWords[] = {
    0,
    GENERIC_DISCARD_ILLEGAL,
    GENERIC_STR_REPLACE_ILLEGAL | GENERIC_DISCARD_NON_ID,
    GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID,
    GENERIC_DISCARD_ILLEGAL | GENERIC_TRANSLITERATE,
    GENERIC_HEX_NON_ID | GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL};

}  // namespace

// Every cut into two pieces, also inside a character, and every room give
// one call's bytes, count and error; every call keeps the call invariants
// and the room guard (test_support.h).
TEST(PairingStreaming, EverySplitAndEveryRoomGiveOneCallsBytes) {
  Texts t;
  std::mt19937 rng(kSeed + 7);
  for (int k = 0; k < 8; ++k) {
    const std::string in = t.random(rng, 16);
    const std::vector<bool> at = source_starts(in, t.unit());
    const std::vector<uint32_t> values = source_values(in, t.unit());
    const size_t ample = 32 * in.size() + 64;
    for (int word : kStreamingWords) {
      test::Plan plan;
      plan.rooms = {ample};
      const test::Run one = test::run_plan(word, in, plan, at);
      ASSERT_EQ(one.violation, "") << test::hex(in);
      auto where = [&](const char *what, size_t n) {
        return "flags " + std::to_string(word) + " input " + test::hex(in) + what +
               std::to_string(n);
      };
      for (size_t cut = 0; cut <= in.size(); ++cut) {
        plan.cuts = {cut};
        const test::Run two = test::run_plan(word, in, plan, at);
        ASSERT_EQ(two.violation, "") << where(" cut at ", cut);
        if (test::release_may_differ(values, word, two.stops, two.held, t.unit())) continue;
        ASSERT_EQ(two.out, one.out) << where(" cut at ", cut);
        ASSERT_EQ(two.err, one.err) << where(" cut at ", cut);
        ASSERT_EQ(two.total, one.total) << where(" cut at ", cut);
      }
      plan.cuts.clear();
      for (size_t room = 1; room <= one.out.size() + 4; ++room) {
        plan.rooms = {room};
        const test::Run small = test::run_plan(word, in, plan, at);
        ASSERT_EQ(small.violation, "") << where(" room ", room);
        if (small.err == E2BIG) continue;  // one character's output is larger than the room
        ASSERT_EQ(small.out, one.out) << where(" room ", room);
        ASSERT_EQ(small.total, one.total) << where(" room ", room);
      }
      plan.rooms = {ample};
    }
  }
}

// Random texts cut anywhere into up to six pieces, through rooms that
// change from call to call: one call's bytes, count, error and stop, but
// where held-back escape text is released unsearched.
TEST(PairingStreaming, RandomPiecesAndRoomsGiveOneCallsBytes) {
  Texts t;
  std::mt19937 rng(kSeed + 8);
  static const int bits[] = {GENERIC_STR_SKIP_NUL,    GENERIC_STR_REPLACE_ILLEGAL,
                             GENERIC_DISCARD_ILLEGAL, GENERIC_HEX_ILLEGAL,
                             GENERIC_DISCARD_NON_ID,  GENERIC_HEX_NON_ID,
                             GENERIC_TRANSLITERATE};
  const int kCases = 600 * test::depth();
  int compared[2] = {0, 0};  // without restoration, and with
  for (int i = 0; i < kCases; ++i) {
    const std::string in = i % 3 ? t.random(rng) : long_runs(t, rng, 40);
    const std::vector<bool> at = source_starts(in, t.unit());
    int flags = 0;
    for (int b : bits)
      if (pick(rng, 3) == 0) flags |= b;
    if (i % 2) {
      const int kind = 1 + pick(rng, 3);
      if (kind & 1) flags |= GENERIC_RESTORE_NON_ID;
      if (kind & 2) flags |= GENERIC_RESTORE_ILLEGAL;
    }
    test::Plan plan;
    for (int k = pick(rng, 7); k > 0; --k)
      plan.cuts.push_back(std::uniform_int_distribution<size_t>(0, in.size())(rng));
    std::sort(plan.cuts.begin(), plan.cuts.end());
    // Each room holds the largest output of one character: the escape of
    // each byte of the longest, six characters a byte in the target.
    const size_t least = 6 * pairing_row::from.max_char_len * t.out('A').size();
    plan.rooms.clear();
    for (int k = 1 + pick(rng, 4); k > 0; --k)
      plan.rooms.push_back(std::uniform_int_distribution<size_t>(least, least + 40)(rng));
    test::Plan one_call;
    one_call.rooms = {32 * in.size() + 64};
    const test::Run whole = test::run_plan(flags, in, one_call, at);
    const test::Run pieces = test::run_plan(flags, in, plan, at);
    ASSERT_EQ(whole.violation, "") << test::hex(in);
    ASSERT_EQ(pieces.violation, "") << test::hex(in);
    // Without restoration there is no exception.
    if (i % 2 && test::release_may_differ(source_values(in, t.unit()), flags, pieces.stops,
                                          pieces.held, t.unit()))
      continue;
    std::string where = "flags " + std::to_string(flags) + " input " + test::hex(in) + " cuts";
    for (size_t c : plan.cuts) where += " " + std::to_string(c);
    where += " rooms";
    for (size_t r : plan.rooms) where += " " + std::to_string(r);
    ASSERT_EQ(test::hex(pieces.out), test::hex(whole.out))
        << where << " errors " << pieces.err << " " << whole.err;
    ASSERT_EQ(pieces.total, whole.total) << where;
    ASSERT_EQ(pieces.err, whole.err) << where;
    ASSERT_EQ(pieces.consumed, whole.consumed) << where;
    ++compared[i % 2];
  }
  EXPECT_EQ(compared[0], kCases / 2);
  // The exception of released escape text must stay rare, or the test
  // proves little.
  EXPECT_GT(compared[1], kCases / 2 * 3 / 4);
}

// A caller sees the whole output buffer: a call never writes beyond the
// bytes it reports, whatever the room, for text of every kind the fast
// path converts and the characters it leaves to the loop; and draining
// each room and calling again gives what one call gives.
TEST(PairingRoom, NothingWrittenBeyondTheReportedOutput) {
  Texts t;
  std::mt19937 rng(kSeed + 9);
  std::string text;
  for (int i = 0; i < 40; ++i) text += t.run(rng, i % Texts::kRunKinds, 6) + t.token(rng);
  for (int flags : {0, GENERIC_STR_REPLACE_ILLEGAL, GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID}) {
    test::Handle whole_handle(flags);
    const test::Call whole = test::convert(whole_handle.cd(), text, 16 * text.size() + 64);
    for (size_t room = 0; room < 64; ++room) {
      test::Handle h(flags);
      std::string buf(room + 32, test::kGuard), all;
      char *ip = text.data();
      size_t il = text.size();
      size_t r = 0;
      int err = 0;
      for (int calls = 0; calls < 100000; ++calls) {
        char *op = buf.data();
        size_t ol = room;
        std::fill(buf.begin(), buf.end(), test::kGuard);
        char *const ip0 = ip;
        errno = 0;
        r = _icv_iconv(h.cd(), &ip, &il, &op, &ol);
        err = errno;
        const size_t written = (size_t)(op - buf.data());
        ASSERT_EQ(test::stray_writes(buf.data(), written, buf.size()), "")
            << "room " << room << " flags " << flags;
        all += buf.substr(0, written);
        if (r != (size_t)-1 || err != E2BIG) break;  // done, or an error the policy leaves
        if (written == 0 && ip == ip0) break;        // one character larger than the room
      }
      if (r != (size_t)-1 || err != E2BIG) {
        EXPECT_EQ(test::hex(all), test::hex(whole.out)) << "room " << room << " flags " << flags;
        EXPECT_EQ(il, whole.in_left) << "room " << room << " flags " << flags;
      }
    }
  }
}
