// Text that reads as an escape is escaped itself on the way out
// (GENERIC_ESCAPE_LOOKALIKES), and nothing is held back across calls:
// where a call's input may end inside a look-alike, the call stops before
// it with EINVAL, and the last call of a text decides with what is there.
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

// Where escapes in the input are restored as well, an escape begun at the
// end of a call is not held back either: held-back text would be released
// unsearched, and "NIL--80" cut after "NI" would lose its protection and
// come back from restoration as the byte 0x80.
TEST(Lookalikes, RestoringTooEveryCutGivesWhatOneCallGives) {
  for (const int restore : {GENERIC_RESTORE_NON_ID, GENERIC_RESTORE_ILLEGAL,
                            GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL}) {
    const int flags = ESCAPE | restore;
    for (const std::string &in : std::vector<std::string>{
             "NIL--80N", "aNIL--80b", "NI--4EI--41", "INI--41", "IL--4EI--41x", "NNI-NI--41"}) {
      const Stream whole = stream(UTF8, GB2312, flags, in);
      ASSERT_EQ(whole.err, 0) << in;
      expect_every_split(UTF8, GB2312, flags, in, whole.out);
      const std::string wide = test::ucs4le(in);
      const Stream wide_whole = stream(UCS4, GB2312, flags, wide);
      expect_every_split(UCS4, GB2312, flags, wide, wide_whole.out, 24, module_call);
    }
  }
}
