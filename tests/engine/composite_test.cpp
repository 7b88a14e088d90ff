// The engine's composite paths, with a test-only pairing: a UCS-4 source
// whose table composes "ab" and "acd", and a GB2312 target whose table
// spreads composite keys into sequences. Nothing in the module attaches a
// table, so these descriptors exist only here.
#include <errno.h>
#include <gtest/gtest.h>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/engine_internal.h"
#include "test_support.h"

using test::hex;
using test::ucs4le;

namespace {

// Keys lie above U+10FFFF, so a key cannot be mistaken for a character of the text.
const uint32_t KEY_AB = 0xFFFF0001, KEY_ACD = 0xFFFF0002;
// An entry is a sequence, its length and the key that stands for it. Both sequences start with a,
// so one letter alone cannot decide between them and has to be held back.
const comp_entry source_table[] = {
    {{'a', 'b'}, 2, KEY_AB},
    {{'a', 'c', 'd'}, 3, KEY_ACD},
};

// The source knows its keys' UCS-4 forms: ab is 啊, acd is 一.
int32_t composing_inc_to_ucs4(uint32_t *ucs4, size_t *len, uint32_t inc) {
  if (inc == KEY_AB || inc == KEY_ACD) {
    *ucs4 = inc == KEY_AB ? 0x554A : 0x4E00;
    *len = 4;
    // The result is the number of bytes stored, four for one UCS-4 value, and *len is set to the
    // same number.
    return 4;
  }
  return dummy_inc_to_ucs4(ucs4, len, inc);
}

// A copy of the plain descriptor with only this one conversion replaced, so reading still follows
// the ordinary UCS-4LE rules.
const encoding_desc composing_ucs4 = [] {
  encoding_desc d = ucs4le_desc;
  d.inc_to_ucs4 = composing_inc_to_ucs4;
  return d;
}();

// KEY_WITHOUT_ENTRY is deliberately absent from target_table, which lets a test see what happens
// to a key that the lookup cannot find.
const uint32_t KEY_A_GRAVE = 0xFFFF0010, KEY_WITHOUT_ENTRY = 0xFFFF0011;
const comp_entry target_table[] = {
    {{'A', '`'}, 2, KEY_A_GRAVE},
    {{0}, 0, 0xFFFF0012},
};

// The target gives U+00C0 and U+00C1 composite keys.
int32_t expanding_ucs4_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t len) {
  if (*ucs4 == 0xC0 || *ucs4 == 0xC1) {
    *inc = *ucs4 == 0xC0 ? KEY_A_GRAVE : KEY_WITHOUT_ENTRY;
    return 4;
  }
  return ucs4_to_gb2312_inc(inc, ucs4, len);
}

const encoding_desc expanding_gb2312 = [] {
  encoding_desc d = gb2312_desc;
  d.ucs4_to_inc = expanding_ucs4_to_inc;
  return d;
}();

// Owns one engine state for a test. The descriptors, direction and table are set before the open
// call, and the destructor closes the state. Direction 0 is used here for composing input and 1
// for expanding output.
struct Pairing {
  generic_iconv_state st{};
  Pairing(const encoding_desc *from, const encoding_desc *to, int direction,
          const comp_entry *table, size_t n) {
    st.from_enc = from;
    st.to_enc = to;
    st.comp_direction = direction;
    st.comp_table = table;
    st.comp_table_len = n;
    EXPECT_EQ(_generic_iconv_open(&st), 1);
  }
  ~Pairing() { _generic_iconv_close(&st); }

  test::Call convert(const std::string &in, size_t room = 64) {
    std::string buf(room, '\0');
    char *ip = const_cast<char *>(in.data()), *op = buf.data();
    size_t il = in.size(), ol = room;
    const size_t r = _generic_iconv(&st, &ip, &il, &op, &ol);
    // Braced initialisers are evaluated from left to right, so errno is read before substr
    // allocates memory and could change it.
    return {r, errno, buf.substr(0, (size_t)(op - buf.data())), (size_t)(ip - in.data()), il, ol};
  }
  // A call with null input pointers asks the engine to write out what it holds back. The count of
  // such a call must be zero.
  std::string flush() {
    char buf[64];
    char *op = buf;
    size_t ol = sizeof buf;
    EXPECT_EQ(_generic_iconv(&st, nullptr, nullptr, &op, &ol), 0u);
    return std::string(buf, (size_t)(op - buf));
  }
};

struct Composing : Pairing {
  Composing() : Pairing(&composing_ucs4, &gb2312_desc, 0, source_table, 2) {}
};
struct Expanding : Pairing {
  Expanding() : Pairing(&ucs4le_desc, &expanding_gb2312, 1, target_table, 2) {}
};

}  // namespace

// The three results are 1 for a complete match with its key stored, 0 for a beginning that more
// characters could complete, and -1 when no entry fits. With this table "ab" gives 1, "ac" gives 0
// because of "acd", and "ax" gives -1.
TEST(ComposeMatch, FirstFittingEntryDecides) {
  uint32_t key = 0;
  const uint32_t a[] = {'a'}, ab[] = {'a', 'b'}, ac[] = {'a', 'c'}, acd[] = {'a', 'c', 'd'},
                 ax[] = {'a', 'x'};
  EXPECT_EQ(compose_match(a, 1, source_table, 2, &key), 0);
  EXPECT_EQ(compose_match(ab, 2, source_table, 2, &key), 1);
  EXPECT_EQ(key, KEY_AB);
  EXPECT_EQ(compose_match(ac, 2, source_table, 2, &key), 0);
  EXPECT_EQ(compose_match(acd, 3, source_table, 2, &key), 1);
  EXPECT_EQ(key, KEY_ACD);
  EXPECT_EQ(compose_match(ax, 2, source_table, 2, &key), -1);
  EXPECT_DEATH(compose_match(a, 1, source_table, 0, &key), "buf_len && comp_len && inc");
}

TEST(InputComposition, OneCall) {
  // In "aab" the second a cannot continue the first, so the first is written and matching starts
  // again at the second. In "acx" the x breaks a two-letter beginning, and all three letters come
  // out unchanged.
  const struct {
    std::string in, out, flushed;
  } cases[] = {
      {"ab", "\xB0\xA1", ""},
      {"acd", "\xD2\xBB", ""},
      {"xaby", "x\xB0\xA1y", ""},
      {"aab", "a\xB0\xA1", ""},
      {"acx", "acx", ""},
      {"ac", "", "ac"},  // the input ended inside "acd": held back for the flush
      {"ba", "b", "a"},
  };
  for (const auto &c : cases) {
    // A fresh object per case keeps text held back by one case out of the next.
    Composing p;
    const test::Call r = p.convert(ucs4le(c.in));
    EXPECT_EQ(r.result, 0u) << c.in;
    EXPECT_EQ(r.in_left, 0u) << c.in;
    EXPECT_EQ(hex(r.out), hex(c.out)) << c.in;
    EXPECT_EQ(hex(p.flush()), hex(c.flushed)) << c.in;
  }
}

TEST(InputComposition, AcrossACallBoundary) {
  Composing p;
  const test::Call first = p.convert(ucs4le("xa"));
  EXPECT_EQ(first.out, "x");
  EXPECT_EQ(first.in_left, 0u);
  EXPECT_EQ(p.st.comp_buf_len, 1u);
  const test::Call second = p.convert(ucs4le("by"));
  EXPECT_EQ(hex(second.out), hex("\xB0\xA1y"));
  EXPECT_EQ(p.st.comp_buf_len, 0u);
}

TEST(InputComposition, HeldBackCharactersThatStartNoCompositeAreWrittenFirst) {
  Composing p;
  p.convert(ucs4le("a"));
  // The held a and the new x fit no entry, so a goes out ahead of x, and the later "ab" still
  // composes.
  const test::Call r = p.convert(ucs4le("xab"));
  EXPECT_EQ(hex(r.out), hex("ax\xB0\xA1"));
  Composing q;
  q.convert(ucs4le("ac"));
  EXPECT_EQ(hex(q.convert(ucs4le("ab")).out), hex("ac\xB0\xA1"));
}

TEST(InputComposition, FlushWritesAHeldBackPartialComposite) {
  Composing p;
  p.convert(ucs4le("ac"));
  EXPECT_EQ(p.st.comp_buf_len, 2u);
  EXPECT_EQ(p.flush(), "ac");
  EXPECT_EQ(p.st.comp_buf_len, 0u);
}

TEST(InputComposition, ACompositeThatDoesNotFitIsReadAgain) {
  Composing p;
  p.convert(ucs4le("a"));
  // The composite is the two-byte B0 A1 and the room is one. The b stays unconsumed and the buffer
  // returns to holding only a, otherwise the retry would see b twice.
  const test::Call tight = p.convert(ucs4le("b"), 1);
  EXPECT_EQ(tight.err, E2BIG);
  EXPECT_EQ(tight.consumed, 0u);
  EXPECT_EQ(p.st.comp_buf_len, 1u);  // "a" is still there for the retry
  EXPECT_EQ(hex(p.convert(ucs4le("b"), 2).out), "B0 A1");
}

TEST(InputComposition, ACutCharacterKeepsThePartialComposite) {
  Composing p;
  const std::string in = ucs4le("ab");
  // Six bytes are the whole a and half of b. The error leaves a held back, and the next call
  // resumes at offset 4, where b begins.
  const test::Call cut = p.convert(in.substr(0, 6));
  EXPECT_EQ(cut.err, EINVAL);
  EXPECT_EQ(cut.consumed, 4u);
  EXPECT_EQ(hex(p.convert(in.substr(4)).out), "B0 A1");
}

// The mark writes nothing itself but still separates a from b. Before illegal input is reported,
// the held a is written and consumed, so the four consumed bytes point at the illegal character
// and nothing stays behind.
TEST(InputComposition, AMarkOrIllegalInputBreaksAComposite) {
  Composing p;
  EXPECT_EQ(p.convert(ucs4le({'a', 0xFEFF, 'b'})).out, "ab");
  Composing q;
  const test::Call r = q.convert(ucs4le({'a', 0xD800, 'b'}));
  EXPECT_EQ(r.err, EILSEQ);
  EXPECT_EQ(r.out, "a");
  EXPECT_EQ(r.consumed, 4u);
  EXPECT_EQ(q.st.comp_buf_len, 0u);
}

TEST(OutputExpansion, KeysAreWrittenAsTheirSequences) {
  Expanding p;
  // Characters that become composite keys are not counted as lacking a form, so the result is 0
  // even though U+00C1 writes nothing.
  const test::Call r = p.convert(ucs4le({'x', 0xC0, 0xC1, 'y', 0x554A}));
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(hex(r.out), hex("xA`y\xB0\xA1"));  // U+00C1's key has no entry: nothing
}

TEST(OutputExpansion, ASequenceThatDoesNotFitIsUndoneAsAWhole) {
  Expanding p;
  // The x leaves one byte and the sequence needs two. The A would fit alone but must not remain,
  // since the retry writes the whole sequence again.
  const test::Call r = p.convert(ucs4le({'x', 0xC0}), 2);
  EXPECT_EQ(r.err, E2BIG);
  EXPECT_EQ(r.out, "x");
  EXPECT_EQ(r.consumed, 4u);
}
