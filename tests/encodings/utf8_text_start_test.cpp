// Where a UTF-8 text starts: U+FEFF is a byte-order mark, and dropped,
// only as the first thing a handle reads after it is opened or reset; it is
// a character anywhere else, as U+FFFE and U+FFFF are everywhere. Every
// module with a UTF-8 source, loaded as a host framework loads it, all in
// one process, through its own conversion call (fast paths and its own
// instantiation of the loop) and through the generic path it exports: the
// same calls in turn on one handle, every room guarded.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "encoding_driver.h"
#include "encodings/UTF-8.h"
#include "family_table.h"
#include "host/iconv_host.h"
#include "iconv_engine/iconv_module.h"
#include "pairing_texts.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the modules are built into"
#endif

using test::hex;

namespace {

const std::string kMark = "\xEF\xBB\xBF";   // U+FEFF
const std::string kFffe = "\xEF\xBF\xBE";   // U+FFFE
const std::string kFfff = "\xEF\xBF\xBF";   // U+FFFF
const std::string kZhong = "\xE4\xB8\xAD";  // U+4E2D, which every target writes
const std::string kSmile = "\xC3\x80";      // U+00C0
const int kRestore = GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL;

// What a target writes for the three characters and for U+00C0: its
// forms, as its descriptor's writer gives them, or '?' for a character
// without one (counted); U+00C0 escaped where it has none. And its form of
// U+4E2D.
struct Target {
  std::string name;
  std::string feff, fffe, ffff, smile;
  size_t counted;     // what the three add to a call's result
  std::string zhong;  // U+4E2D
};

// Every target of a module that reads UTF-8 (the family's table).
std::vector<Target> targets() {
  std::vector<Target> all;
  for (const family::Pairing &p : family::kPairings) {
    if (std::string(p.from) != "UTF-8") continue;
    const encoding_desc *d = family::descriptor(p.to);
    EXPECT_NE(d, nullptr) << p.to;
    if (d == nullptr) continue;
    pairing::Writer write(*d);
    Target t{p.to, "?", "?", "?", write(0xC0), 0, write(0x4E2D)};
    EXPECT_FALSE(t.zhong.empty()) << p.to;
    std::string *forms[] = {&t.feff, &t.fffe, &t.ffff};
    const uint32_t values[] = {0xFEFF, 0xFFFE, 0xFFFF};
    for (int k = 0; k < 3; ++k) {
      if (write.writes(values[k]))
        *forms[k] = write(values[k]);
      else
        ++t.counted;
    }
    if (t.smile.empty()) t.smile = "NI--C3NI--80";
    all.push_back(t);
  }
  EXPECT_FALSE(all.empty());
  return all;
}

// One call on the handle: input (none for a flush), room, and what it must
// give: the output, errno of a failing call (else 0), the input consumed.
struct Step {
  std::optional<std::string> in;
  size_t room;
  std::string out;
  int err;
  size_t consumed;
};

struct Script {
  const char *what;
  int flags;
  std::vector<Step> steps;
  size_t dropped = 0;  // marks the first step drops (its outcome)
};

const std::nullopt_t kFlush = std::nullopt;

std::vector<Script> scripts(const Target &t) {
  const std::string ascii(40, 'a');  // a run the fast paths take
  return {
      {"the mark first is dropped", 0, {{kMark + "A", 64, "A", 0, 4}}, 1},
      {"twice in a row: one character", 0, {{kMark + kMark, 64, t.feff, 0, 6}}, 1},
      {"three in a row", 0, {{kMark + kMark + kMark, 64, t.feff + t.feff, 0, 9}}, 1},
      {"after a character", 0, {{"A" + kMark + "B", 64, "A" + t.feff + "B", 0, 5}}},
      {"after a run of ASCII", 0, {{ascii + kMark, 64, ascii + t.feff, 0, 43}}},
      {"after a run of Chinese",
       0,
       {{kZhong + kZhong + kZhong + kMark, 64, t.zhong + t.zhong + t.zhong + t.feff, 0, 12}}},
      {"U+FFFE and U+FFFF are characters, first or not",
       0,
       {{kFffe + kFfff + "A" + kFffe, 64, t.fffe + t.ffff + "A" + t.fffe, 0, 10}}},
      {"a noncharacter first begins the text", 0, {{kFfff + kMark, 64, t.ffff + t.feff, 0, 6}}},
      {"after the end of a call",
       0,
       {{"A", 64, "A", 0, 1}, {kMark, 64, t.feff, 0, 3}, {kMark, 64, t.feff, 0, 3}}},
      {"after a fast run that ended a call",
       0,
       {{ascii, 64, ascii, 0, 40}, {kMark + "b", 64, t.feff + "b", 0, 4}}},
      {"a mark cut by the end of a call is not begun",
       0,
       {{kMark.substr(0, 2), 64, "", EINVAL, 0},
        {kMark.substr(0, 1), 64, "", EINVAL, 0},
        {kMark + kMark, 64, t.feff, 0, 6}}},
      {"a flush starts a new text",
       0,
       {{"A", 64, "A", 0, 1}, {kFlush, 64, "", 0, 0}, {kMark + "B", 64, "B", 0, 4}}},
      {"a flush after a fast run",
       0,
       {{ascii, 64, ascii, 0, 40}, {kFlush, 64, "", 0, 0}, {kMark + kMark, 64, t.feff, 0, 6}}},
      {"a flush after the mark",
       0,
       {{kMark, 64, "", 0, 3}, {kFlush, 64, "", 0, 0}, {kMark + "B", 64, "B", 0, 4}},
       1},
      {"U+FEFF given back for want of room is read again as a character",
       0,
       {{kMark + "A" + kMark, t.feff.size(), "A", E2BIG, 4}, {kMark, 64, t.feff, 0, 3}},
       1},
      {"the first character given back: the mark after it is still a character",
       0,
       {{kZhong + kMark, 1, "", E2BIG, 0}, {kZhong + kMark, 64, t.zhong + t.feff, 0, 6}}},
      {"a first character that fails is not consumed: the text has not begun",
       0,
       {{"\xFF" + kMark + "A", 64, "", EILSEQ, 0}, {kMark + "A", 64, "A", 0, 4}}},
      {"an illegal first byte discarded begins the text",
       GENERIC_DISCARD_ILLEGAL,
       {{"\xFF" + kMark + "A", 64, t.feff + "A", 0, 5}}},
      {"an illegal first byte replaced begins the text",
       GENERIC_STR_REPLACE_ILLEGAL,
       {{"\xE4\xB8" + kMark, 64, "?" + t.feff, 0, 5}}},
      {"restoring: the mark first is dropped", kRestore, {{kMark + "A", 64, "A", 0, 4}}, 1},
      // "N" may begin an escape: it waits for what follows.
      {"restoring: twice", kRestore, {{kMark + kMark + "N", 64, t.feff, 0, 7}}, 1},
      {"restoring: after a character that may begin an escape",
       kRestore,
       {{"N" + kMark + "I" + kMark, 64, "N" + t.feff + "I" + t.feff, 0, 8}}},
      {"restoring: after an escape",
       kRestore,
       {{"NI--41" + kMark + "IL--42" + kMark, 64, "A" + t.feff + "B" + t.feff, 0, 18}}},
      {"restoring: after the start of an escape held back",
       kRestore,
       {{"NI", 64, "", 0, 2}, {kMark, 64, "NI" + t.feff, 0, 3}}},
      {"restoring: the mark first, then an escape held back",
       kRestore,
       {{kMark + "NI-", 64, "", 0, 6}, {kMark, 64, "NI-" + t.feff, 0, 3}},
       1},
      {"restoring: a mark cut after the start of an escape",
       kRestore,
       {{"NI", 64, "", 0, 2},
        {kMark.substr(0, 2), 64, "", EINVAL, 0},
        {kMark, 64, "NI" + t.feff, 0, 3}}},
      {"restoring: the start of an escape and a cut mark in one call",
       kRestore,
       {{"NI" + kMark.substr(0, 2), 64, "", EINVAL, 2}, {kMark, 64, "NI" + t.feff, 0, 3}}},
      {"restoring: a cut mark at the start, then the start of an escape",
       kRestore,
       {{kMark.substr(0, 2), 64, "", EINVAL, 0},
        {kMark + "N", 64, "", 0, 4},
        {kMark, 64, "N" + t.feff, 0, 3}}},
      {"restoring: given back for want of room",
       kRestore,
       {{"N" + kMark, 1, "N", E2BIG, 1}, {kMark, 64, t.feff, 0, 3}}},
      {"restoring: a flush starts a new text",
       kRestore,
       {{"NI", 64, "", 0, 2},
        {kFlush, 64, "NI", 0, 0},
        {kMark + "N", 64, "", 0, 4},
        {kFlush, 64, "N", 0, 0},
        {kMark + kMark, 64, t.feff, 0, 6}}},
      {"escaping what has no form: the mark first writes nothing",
       GENERIC_HEX_NON_ID,
       {{kMark + kSmile, 64, t.smile, 0, 5}},
       1},
  };
}

// The module's two conversion calls: its own, and the generic path it
// exports; and the outcome of a handle's last call.
struct Module {
  icv_module m{};
  size_t (*generic)(void *, char **, size_t *, char **, size_t *) = nullptr;
  int (*outcome)(void *, generic_iconv_outcome *) = nullptr;
  explicit Module(const char *to) {
    EXPECT_EQ(icv_module_load(&m, TEST_MODULE_DIR, "UTF-8", to), 0) << to;
    if (m.lib != nullptr) {
      generic = reinterpret_cast<decltype(generic)>(dlsym(m.lib, "_generic_iconv"));
      outcome = reinterpret_cast<decltype(outcome)>(dlsym(m.lib, "_generic_iconv_outcome"));
    }
    EXPECT_NE(generic, nullptr) << to;
    EXPECT_NE(outcome, nullptr) << to;
  }
  ~Module() { icv_module_unload(&m); }
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
};

// The bytes written by one call into a guarded room of `room` bytes.
size_t guarded_call(size_t (*call)(void *, char **, size_t *, char **, size_t *), void *cd,
                    const std::optional<std::string> &in, size_t room, std::string *out,
                    size_t *consumed, int *err) {
  std::vector<char> buf(room + 16, test::kGuard);
  std::string input = in.value_or(std::string());
  char *ip = input.data();
  size_t il = input.size();
  char *op = buf.data();
  size_t ol = room;
  errno = 0;
  const size_t r = in ? call(cd, &ip, &il, &op, &ol) : call(cd, nullptr, nullptr, &op, &ol);
  *err = r == (size_t)-1 ? errno : 0;
  const size_t written = (size_t)(op - buf.data());
  test::report_stray(test::stray_writes(buf.data(), written, buf.size()));
  out->assign(buf.data(), written);
  *consumed = (size_t)(ip - input.data());
  return r;
}

}  // namespace

TEST(Utf8TextStart, EveryModuleEveryPathEveryScript) {
  for (const Target &t : targets()) {
    Module mod(t.name.c_str());
    if (mod.generic == nullptr || mod.outcome == nullptr) continue;
    for (const Script &s : scripts(t)) {
      for (bool own : {true, false}) {
        const std::string where =
            std::string("UTF-8%") + t.name + (own ? "" : " generic") + ": " + s.what;
        void *cd = mod.m.open_attr(s.flags, nullptr);
        ASSERT_NE(cd, (void *)-1) << where;
        for (size_t k = 0; k < s.steps.size(); ++k) {
          const Step &step = s.steps[k];
          std::string out;
          size_t consumed = 0;
          int err = 0;
          (void)guarded_call(own ? mod.m.iconv : mod.generic, cd, step.in, step.room, &out,
                             &consumed, &err);
          const std::string at = where + ", call " + std::to_string(k + 1);
          EXPECT_EQ(hex(out), hex(step.out)) << at;
          EXPECT_EQ(err, step.err) << at;
          if (step.in) {
            EXPECT_EQ(consumed, step.consumed) << at;
          }
          if (k == 0) {
            generic_iconv_outcome o{};
            ASSERT_EQ(mod.outcome(cd, &o), 0);
            EXPECT_EQ(o.dropped, s.dropped) << at;
          }
        }
        mod.m.close(cd);
      }
    }
  }
}

// A call's result counts U+FEFF, U+FFFE and U+FFFF where the target has no
// form for them, as any character without one; the mark at the start is
// not counted, and not written.
TEST(Utf8TextStart, ResultsCountTheCharactersNotTheMark) {
  for (const Target &t : targets()) {
    const test::Entry e = test::module_named(TEST_MODULE_DIR, "UTF-8", t.name);
    const test::Converted c = test::convert(e, 0, kMark + "A" + kMark + kFffe + kFfff);
    EXPECT_EQ(c.err, 0) << t.name;
    EXPECT_EQ(c.result, t.counted) << t.name;
    EXPECT_EQ(hex(c.out), hex("A" + t.feff + t.fffe + t.ffff)) << t.name;
  }
}

// The same texts whole, in two pieces at every cut (also inside the mark)
// and through every room from 4 bytes that is too small for the output: a
// piece's end never starts a text, and a character given back for want of
// room is read again as it was.
TEST(Utf8TextStart, PiecesAndRoomsGiveWhatOneCallGives) {
  const std::string chinese = kZhong + kZhong + kZhong + kZhong + kZhong;
  for (const Target &t : targets()) {
    SCOPED_TRACE(t.name);
    const std::string zh = t.zhong + t.zhong + t.zhong + t.zhong + t.zhong;
    struct Case {
      int flags;
      std::string in, out;
    } cases[] = {
        {0, kMark + kMark + "ab" + kMark, t.feff + "ab" + t.feff},
        {0, kMark + chinese + kMark + kFfff, zh + t.feff + t.ffff},
        {0, "x" + kMark + kMark + kFffe, "x" + t.feff + t.feff + t.fffe},
        {0, std::string(70, 'q') + kMark + chinese, std::string(70, 'q') + t.feff + zh},
        {GENERIC_DISCARD_ILLEGAL, "\x80" + kMark + "z", t.feff + "z"},
        {kRestore, kMark + "NI--41" + kMark, "A" + t.feff},
        {kRestore, kMark + "N" + kMark + "IL--5A" + kMark, "N" + t.feff + "Z" + t.feff},
    };
    // Padding would take the mark away from the start of a text.
    for (const Case &c : cases)
      test::expect_converts(
          "UTF-8", t.name, c.flags, c.in, c.out,
          c.in.compare(0, kMark.size(), kMark) == 0 ? test::Padded::no : test::Padded::yes);
  }
}

// U+FEFF read from GB18030 comes back: written as EF BB BF, and read back
// as the character it is, but where it is the very first character of a
// text, which UTF-8 reads as the byte-order mark.
TEST(Utf8TextStart, Gb18030ThroughUtf8AndBack) {
  const std::string feff = "\x84\x31\x95\x33", fffe = "\x84\x31\xA4\x38", ffff = "\x84\x31\xA4\x39";
  const struct {
    std::string gb, back;
  } cases[] = {
      {"A" + feff + "B", "A" + feff + "B"},
      {feff + feff + "B", feff + "B"},
      {fffe + feff + ffff, fffe + feff + ffff},
      {feff, ""},
  };
  for (const auto &c : cases) {
    const test::Converted utf8 =
        test::convert(test::module_named(TEST_MODULE_DIR, "GB18030", "UTF-8"), 0, c.gb);
    ASSERT_EQ(utf8.err, 0) << hex(c.gb);
    const test::Converted back =
        test::convert(test::module_named(TEST_MODULE_DIR, "UTF-8", "GB18030"), 0, utf8.out);
    EXPECT_EQ(back.err, 0) << hex(c.gb);
    EXPECT_EQ(hex(back.out), hex(c.back)) << hex(c.gb);
  }
}

// Asking about input leaves the handle's word alone, and its checkpoint
// too; the answers do not depend on whether the text has begun.
TEST(Utf8TextStart, InputQueriesLeaveTheWordAndItsCheckpoint) {
  for (const Target &t : targets()) {
    Module mod(t.name.c_str());
    ASSERT_NE(mod.m.illegal_length, nullptr);
    const std::string text = kMark + "NI-" + kMark + "\xE4\xB8";
    for (uint32_t word : {0u, UTF8_TEXT_BEGUN}) {
      for (uint32_t saved : {0u, UTF8_TEXT_BEGUN}) {
        void *cd = mod.m.open_attr(kRestore, nullptr);
        generic_iconv_state *st = (generic_iconv_state *)cd;
        ASSERT_NE(st->from_enc_udata, nullptr);
        utf8_reader_state *state = (utf8_reader_state *)st->from_enc_udata;
        state->word = word;
        state->saved = saved;
        const std::string before((const char *)st, sizeof *st);
        EXPECT_EQ(mod.m.illegal_length(cd, text.data(), text.size()), 3u);
        EXPECT_EQ(mod.m.illegal_length(cd, text.data() + 9, 2), 2u);
        // Before the escape that may begin at "N", and after the mark that
        // breaks it.
        EXPECT_EQ(mod.m.clean_end(cd, text.data(), 6), 3u);
        EXPECT_EQ(mod.m.clean_end(cd, text.data(), text.size()), 9u);
        EXPECT_EQ(std::string((const char *)st, sizeof *st), before);
        EXPECT_EQ(state->word, word);
        EXPECT_EQ(state->saved, saved);
        mod.m.close(cd);
      }
    }
  }
}

// U+FEFF after runs of every length that the fast paths take (ASCII,
// three- and two-byte sequences of GB2312's characters), and first: the
// mark at the start of the text is dropped, every other U+FEFF is a
// character, whoever converted what came before it; whole, in two pieces
// at every cut and through small rooms.
TEST(Utf8TextStart, AfterRunsOfEveryLength) {
  for (const Target &t : targets()) {
    SCOPED_TRACE(t.name);
    const encoding_desc *d = family::descriptor(t.name.c_str());
    ASSERT_NE(d, nullptr);
    pairing::Writer write(*d);
    const test::Entry m = test::module_named(TEST_MODULE_DIR, "UTF-8", t.name);
    for (uint32_t n = 0; n <= 80; ++n) {
      for (int kind = 0; kind < 3; ++kind) {
        std::string in, out;
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t u = kind == 0 ? 'a' + i % 26 : kind == 1 ? 0x4E2D : 0x00B7;
          in += test::utf8(u);
          out += write(u);
        }
        in += kMark + kMark + "z" + kMark;
        out += (n == 0 ? "" : t.feff) + t.feff + "z" + t.feff;
        test::expect_converts("UTF-8", t.name, 0, in, out, test::Padded::no);
        const size_t each = t.feff == "?";
        EXPECT_EQ(test::convert(m, 0, in).result, (n == 0 ? 2 : 3) * each) << n;
        if (HasFailure()) return;
      }
    }
  }
}
