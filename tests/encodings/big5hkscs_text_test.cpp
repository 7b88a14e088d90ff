// Big5-HKSCS text through every module of the build that reads or writes
// it, loaded as a host framework loads them, through the one driver every
// encoding's tests share (encoding_driver.h): each text from UTF-8 and from
// UCS-4LE, whole, after padding, in pieces and through small rooms.
#include <errno.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "encoding_driver.h"
#include "encodings/big5hkscs_tables.h"
#include "iconv_engine/encodings.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the modules are built into"
#endif

using test::bytes;
using test::Converted;
using test::decode;
using test::encode;
using test::from_hex;
using test::hex;
using test::ucs4le;
using test::utf8;
using test::whole;

namespace {

std::string pair_bytes(unsigned pointer) {
  return bytes({(int)big5_pointer_lead(pointer), (int)big5_pointer_trail(pointer)});
}

// What a pointer reads as, in UTF-8; empty where it reads as nothing.
std::string text_of(unsigned pointer) {
  if (big5hkscs_index[pointer] != 0) return utf8(big5hkscs_index[pointer]);
  const big5hkscs_sequence *s = big5hkscs_sequence_at(pointer);
  return s != nullptr ? utf8(s->letter) + utf8(s->mark) : std::string();
}

// Every code point of the index and the pointers that read as it.
std::map<uint32_t, std::vector<unsigned>> pointers_by_code_point() {
  std::map<uint32_t, std::vector<unsigned>> by;
  for (unsigned p = 0; p < BIG5_POINTER_COUNT; ++p)
    if (big5hkscs_index[p] != 0) by[big5hkscs_index[p]].push_back(p);
  return by;
}

// The pointer of a pair in its bytes.
unsigned pointer_of(const std::string &pair) {
  return big5_pointer((unsigned char)pair[0], (unsigned char)pair[1]);
}

// A handle of a module of the build, with its calls one at a time.
class Session {
 public:
  Session(const char *from, const char *to)
      : m_(test::module_named(TEST_MODULE_DIR, from, to)), cd_(m_.open_attr(0, nullptr)) {}
  ~Session() { m_.close(cd_); }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  // One call on the whole of `in` (a flush where null) into a guarded room.
  test::Call call(const std::string *in, size_t room = 64) {
    std::vector<char> buf(room + 1, test::kGuard);
    char *ip = in != nullptr ? const_cast<char *>(in->data()) : nullptr;
    size_t il = in != nullptr ? in->size() : 0;
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    const size_t r = m_.iconv(cd_, in != nullptr ? &ip : nullptr, &il, &op, &ol);
    const int e = errno;
    const size_t written = (size_t)(op - buf.data());
    test::report_stray(test::stray_writes(buf.data(), written, buf.size()));
    return {r,  e, std::string(buf.data(), written), in != nullptr ? (size_t)(ip - in->data()) : 0,
            il, ol};
  }
  test::Call convert(const std::string &in, size_t room = 64) { return call(&in, room); }
  test::Call flush() { return call(nullptr); }

 private:
  test::Entry m_;
  void *cd_;
};

const char *const kUnicode[] = {"UTF-8", "UCS-4LE"};

std::string unicode_form(const std::string &encoding, const std::string &utf8_text) {
  return encoding == "UCS-4LE" ? ucs4le(utf8_text) : utf8_text;
}

}  // namespace

// Every pair the index has, and the four of two code points, in one text:
// each reads as its code point (or its letter and mark), whole and in
// pieces cut every few thousand bytes through a room that fills again and
// again; and the count is the index's.
TEST(Big5HkscsText, EveryPairReadsAsTheIndexHasIt) {
  std::string big5, text;
  size_t pairs = 0, supplementary = 0;
  for (unsigned p = 0; p < BIG5_POINTER_COUNT; ++p) {
    const std::string t = text_of(p);
    if (t.empty()) continue;
    big5 += pair_bytes(p);
    text += t;
    ++pairs;
    if (big5hkscs_index[p] > 0xFFFF) ++supplementary;
  }
  EXPECT_EQ(pairs, 18594u);
  EXPECT_EQ(supplementary, 1713u);
  std::vector<size_t> cuts;
  for (size_t c = 4099; c < big5.size(); c += 4099) cuts.push_back(c);
  for (const char *unicode : kUnicode) {
    SCOPED_TRACE(unicode);
    const std::string expected = unicode_form(unicode, text);
    const test::Entry m = test::module_named(TEST_MODULE_DIR, "BIG5-HKSCS", unicode);
    for (bool pieces : {false, true}) {
      const Converted c =
          test::convert(m, 0, big5, pieces ? cuts : std::vector<size_t>(), pieces ? 1021 : 0);
      EXPECT_EQ(c.err, 0);
      EXPECT_EQ(c.result, 0u);
      EXPECT_TRUE(c.out == expected) << (pieces ? "in pieces" : "whole");
    }
  }
}

// Every code point of the index is written as one pair that reads back as
// it, a pair of Big5 proper (lead 0xA1 or more) wherever it has one: of
// several, the last for U+2550, U+255E, U+2561, U+256A, U+5341 and U+5345,
// else the first, as CP950 writes them; of HKSCS pairs alone the first.
// U+00CA and U+00EA alone as their own pairs.
TEST(Big5HkscsText, EveryCharacterGoesBackToAPairThatReadsAsIt) {
  const auto by = pointers_by_code_point();
  std::string text;
  std::vector<uint32_t> order;
  for (const auto &[u, ps] : by) {
    text += utf8(u);
    order.push_back(u);
  }
  for (const char *unicode : kUnicode) {
    SCOPED_TRACE(unicode);
    const Converted c = whole(unicode, "BIG5-HKSCS", unicode_form(unicode, text));
    ASSERT_EQ(c.err, 0);
    ASSERT_EQ(c.result, 0u);
    ASSERT_EQ(c.out.size(), 2 * order.size());
    size_t wrong = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const std::string pair = c.out.substr(2 * i, 2);
      const std::vector<unsigned> &ps = by.at(order[i]);
      const unsigned p = pointer_of(pair);
      std::vector<unsigned> proper;
      for (unsigned q : ps)
        if (big5_pointer_lead(q) >= 0xA1) proper.push_back(q);
      const std::set<uint32_t> last = {0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345};
      const unsigned expected = proper.empty()         ? ps.front()
                                : last.count(order[i]) ? proper.back()
                                                       : proper.front();
      if (p >= BIG5_POINTER_COUNT || big5hkscs_index[p] != order[i] || p != expected) {
        if (++wrong <= 10) ADD_FAILURE() << std::hex << "U+" << order[i] << ": " << hex(pair);
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(whole("BIG5-HKSCS", unicode, c.out).out == unicode_form(unicode, text));
  }
}

// Where a character has several pairs, the one written: Big5 proper's
// rather than HKSCS's, and among Big5's what CP950 writes (the last for
// the box drawing and 十 卅, the first for the rest). Every pair of each
// still reads as it.
TEST(Big5HkscsText, DuplicatesAreWrittenAsBig5ProperAndCp950Write) {
  const struct {
    uint32_t u;
    const char *written;
    std::vector<const char *> also_read;
  } cases[] = {
      {0x8D77, "B05F", {"8FFE"}},  // 起
      {0x5341, "A451", {"A2CC"}},  // 十
      {0x5345, "A4CA", {"A2CE"}},  // 卅
      {0x5344, "A2CD", {"FAC5"}}, {0x2550, "F9F9", {"A2A4"}},
      {0x255E, "F9E9", {"A2A5"}}, {0x256A, "F9EA", {"A2A6"}},
      {0x2561, "F9EB", {"A2A7"}}, {0x256D, "A27E", {"F9FA"}},
      {0x256E, "A2A1", {"F9FB"}}, {0x256F, "A2A3", {"F9FD"}},
      {0x2570, "A2A2", {"F9FC"}}, {0x3003, "A1B2", {"C6DE"}},
      {0x7CCE, "A261", {"8E7E"}}, {0x5F0C, "9361", {"9FD8"}},  // HKSCS alone: the first
      {0x8503, "9242", {"9244"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.written);
    encode("BIG5-HKSCS", utf8(c.u), from_hex(c.written));
    decode("BIG5-HKSCS", from_hex(c.written), utf8(c.u));
    for (const char *other : c.also_read) decode("BIG5-HKSCS", from_hex(other), utf8(c.u));
  }
}

// The four pairs of two code points read as both, and the two code points
// are written back as the pair, whole and split at every point (the
// driver's two pieces), across the fast path's blocks (its padding) and
// into small rooms.
TEST(Big5HkscsText, SequencesBothWays) {
  const struct {
    const char *pair;
    uint32_t letter, mark;
  } cases[] = {
      {"8862", 0xCA, 0x304}, {"8864", 0xCA, 0x30C}, {"88A3", 0xEA, 0x304}, {"88A5", 0xEA, 0x30C}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pair);
    const std::string text = utf8(c.letter) + utf8(c.mark);
    decode("BIG5-HKSCS", from_hex(c.pair), text);
    encode("BIG5-HKSCS", text, from_hex(c.pair));
    // Among other text, and twice over.
    decode("BIG5-HKSCS", "a" + from_hex(c.pair) + from_hex("A440") + from_hex(c.pair),
           "a" + text + "\xE4\xB8\x80" + text);
    encode("BIG5-HKSCS", "a" + text + "\xE4\xB8\x80" + text,
           "a" + from_hex(c.pair) + from_hex("A440") + from_hex(c.pair));
  }
}

// A letter alone is its own pair, wherever the text goes on: before ASCII,
// before a pair, before another letter, before a mark it has no sequence
// with, at the end of the text; a mark alone has no form.
TEST(Big5HkscsText, LettersAloneAndMarksAlone) {
  const std::string E = utf8(0xCA), e = utf8(0xEA), macron = utf8(0x304), caron = utf8(0x30C);
  const struct {
    std::string text;
    const char *big5;
    size_t non_identical;
  } cases[] = {
      {E, "8866", 0},
      {e, "88A7", 0},
      {E + "x", "8866 78", 0},
      {e + "\xE4\xB8\x80", "88A7 A440", 0},
      {E + e + macron, "8866 88A3", 0},
      {E + E, "8866 8866", 0},
      {E + utf8(0x301), "8866 3F", 1},      // U+0301: no sequence, no form
      {E + macron + macron, "8862 3F", 1},  // the second mark alone
      {macron, "3F", 1},
      {"x" + caron, "78 3F", 1},
      {E + utf8(0x20021), "8866 9C71", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(hex(c.text));
    if (c.non_identical == 0) encode("BIG5-HKSCS", c.text, from_hex(c.big5));
    for (const char *unicode : kUnicode) {
      const Converted r = whole(unicode, "BIG5-HKSCS", unicode_form(unicode, c.text));
      EXPECT_EQ(r.err, 0) << unicode;
      EXPECT_EQ(r.result, c.non_identical) << unicode;
      EXPECT_EQ(hex(r.out), hex(from_hex(c.big5))) << unicode;
    }
  }
}

// The composite matching holds a letter back at the end of a call: the
// call consumes it and writes nothing; the next call's first character
// decides (a mark: the pair of the sequence; anything else: the letter's
// own pair first), and a flush writes it alone. Also when the room of the
// deciding call is too small: nothing is lost or written twice.
TEST(Big5HkscsText, ALetterIsHeldBackAcrossCalls) {
  for (const char *unicode : kUnicode) {
    SCOPED_TRACE(unicode);
    auto u = [&](const std::string &t) { return unicode_form(unicode, t); };
    const struct {
      std::string first, second;
      const char *second_out, *flushed;
    } cases[] = {
        {"a" + utf8(0xCA), utf8(0x304), "8862", ""},
        {utf8(0xEA), utf8(0x30C) + "b", "88A5 62", ""},
        {utf8(0xCA), "b", "8866 62", ""},
        {utf8(0xEA), utf8(0xCA), "88A7", "8866"},
        {utf8(0xEA), utf8(0x20021), "88A7 9C71", ""},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(hex(c.first) + " | " + hex(c.second));
      Session s(unicode, "BIG5-HKSCS");
      const std::string first = u(c.first), second = u(c.second);
      const test::Call one = s.convert(first);
      EXPECT_EQ(one.result, 0u);
      EXPECT_EQ(one.consumed, first.size());
      EXPECT_EQ(hex(one.out), c.first.size() > 2 ? "61" : "");
      const test::Call two = s.convert(second);
      EXPECT_EQ(two.result, 0u);
      EXPECT_EQ(two.consumed, second.size());
      EXPECT_EQ(hex(two.out), hex(from_hex(c.second_out)));
      EXPECT_EQ(hex(s.flush().out), hex(from_hex(c.flushed)));
    }
    // At the end of a text the flush writes the letter alone.
    {
      Session s(unicode, "BIG5-HKSCS");
      EXPECT_EQ(s.convert(u(utf8(0xCA))).out, "");
      EXPECT_EQ(hex(s.flush().out), "88 66");
      // The handle starts afresh: a mark now is alone.
      const test::Call alone = s.convert(u(utf8(0x304)));
      EXPECT_EQ(alone.result, 1u);
      EXPECT_EQ(alone.out, "?");
    }
    // A room too small for the letter's pair and the next character: the
    // call writes nothing, consumes nothing, and keeps the letter.
    {
      Session s(unicode, "BIG5-HKSCS");
      s.convert(u(utf8(0xCA)));
      const test::Call tight = s.convert(u("\xE4\xB8\x80"), 1);
      EXPECT_EQ(tight.err, E2BIG);
      EXPECT_EQ(tight.consumed, 0u);
      EXPECT_EQ(tight.out, "");
      EXPECT_EQ(hex(s.convert(u("\xE4\xB8\x80")).out), "88 66 A4 40");
      EXPECT_EQ(s.flush().out, "");
    }
  }
}

// A letter held back at the end of a call comes before what an escape
// that the next call begins with writes, restored or as text, wherever
// the text is cut.
TEST(Big5HkscsText, AHeldLetterComesBeforeAnEscapeAfterIt) {
  const int restore = GENERIC_RESTORE_NON_ID | GENERIC_RESTORE_ILLEGAL;
  for (const char *unicode : kUnicode) {
    SCOPED_TRACE(unicode);
    const test::Entry m = test::module_named(TEST_MODULE_DIR, unicode, "BIG5-HKSCS");
    const std::string in =
        unicode_form(unicode, "a" + utf8(0xCA) + "NI--41" + utf8(0xEA) + "IL--42b" + utf8(0xCA));
    for (const int flags : {restore, restore | GENERIC_RESTORE_WELL_FORMED}) {
      const test::Converted whole = test::convert(m, flags, in);
      EXPECT_EQ(hex(whole.out), "61 88 66 41 88 A7 42 62 88 66");
      for (size_t cut = 1; cut < in.size(); ++cut)
        EXPECT_EQ(hex(test::convert(m, flags, in, {cut}).out), hex(whole.out)) << cut;
      for (size_t room = 2; room < 12; ++room)
        EXPECT_EQ(hex(test::convert(m, flags, in, {4, 8}, room).out), hex(whole.out)) << room;
    }
  }
}

// Supplementary code points both ways, among BMP text.
TEST(Big5HkscsText, SupplementaryCodePoints) {
  const struct {
    uint32_t u;
    const char *big5;
  } cases[] = {{0x20021, "9C71"}, {0x2A3A9, "8940"}, {0x27267, "8745"}, {0x242BF, "8750"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.big5);
    decode("BIG5-HKSCS", "x" + from_hex(c.big5) + from_hex("A440"),
           "x" + utf8(c.u) + "\xE4\xB8\x80");
    encode("BIG5-HKSCS", "x" + utf8(c.u) + "\xE4\xB8\x80",
           "x" + from_hex(c.big5) + from_hex("A440"));
  }
}

// Every lead before every byte that makes no pair with it: illegal alone
// where the byte is ASCII, which is then read again, and one illegal
// sequence of both bytes otherwise; 0x80 and 0xFF alone. Replaced by '?'
// in one text through both partners; and without a policy the call stops
// at the lead.
TEST(Big5HkscsText, RecoveryOnEveryUnmappedPair) {
  std::string big5, text;
  size_t unmapped = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned b = 0; b < 0x100; ++b) {
      if (big5_is_trail(b) && !text_of(big5_pointer(lead, b)).empty()) continue;
      ++unmapped;
      big5 += bytes({(int)lead, (int)b});
      text += "?";
      if (b < 0x80) text += (char)b;
    }
  }
  big5 += bytes({0x80, 0x41, 0xFF, 0x42});
  text += "?A?B";
  EXPECT_EQ(unmapped, 126u * 256 - 18594);
  for (const char *unicode : kUnicode) {
    SCOPED_TRACE(unicode);
    const Converted c = whole("BIG5-HKSCS", unicode, big5, GENERIC_STR_REPLACE_ILLEGAL);
    EXPECT_EQ(c.err, 0);
    EXPECT_TRUE(c.out == unicode_form(unicode, text));
  }
  const test::DecodeCase cases[] = {
      {"61 87 66", GENERIC_STR_REPLACE_ILLEGAL, "a?f"},     // 8766: no pair
      {"61 A3 E2 42", GENERIC_STR_REPLACE_ILLEGAL, "a?B"},  // A3E2: no pair
      {"A3 E2 A4 40", GENERIC_DISCARD_ILLEGAL, "\xE4\xB8\x80"},
      {"61 87 7F 42", GENERIC_STR_REPLACE_ILLEGAL,
       "a?\x7F"
       "B"},
      {"81 40 41", GENERIC_DISCARD_ILLEGAL, "@A"},  // lead 0x81 has no pairs
      {"87 80 41", GENERIC_STR_REPLACE_ILLEGAL, "?A"},
      {"87 FF 41", GENERIC_HEX_ILLEGAL, "IL--87IL--FFA"},  // an escape a byte
      {"A1 A0 41", GENERIC_HEX_ILLEGAL, "IL--A1IL--A0A"},
      {"A1 30 A4 40", GENERIC_HEX_ILLEGAL, "IL--A10\xE4\xB8\x80"},
      {"80 A4 40", GENERIC_STR_REPLACE_ILLEGAL, "?\xE4\xB8\x80"},
      {"FF 88 62", GENERIC_DISCARD_ILLEGAL, "\xC3\x8A\xCC\x84"},
      {"C8 7F", GENERIC_STR_REPLACE_ILLEGAL, "?\x7F"},  // 7F: ASCII, no trail
  };
  test::decode_each("BIG5-HKSCS", cases);

  const struct {
    const char *in;
    int err;
    size_t consumed;
    const char *out;
  } stops[] = {
      {"41 87 66", EILSEQ, 1, "A"}, {"41 A3 E2", EILSEQ, 1, "A"},
      {"41 87 A0", EILSEQ, 1, "A"}, {"41 80", EILSEQ, 1, "A"},
      {"41 FF", EILSEQ, 1, "A"},    {"41 A4", EINVAL, 1, "A"},  // a lead at the end: incomplete
  };
  for (const auto &s : stops) {
    SCOPED_TRACE(s.in);
    const Converted c = whole("BIG5-HKSCS", "UTF-8", from_hex(s.in));
    EXPECT_EQ(c.err, s.err);
    EXPECT_EQ(c.consumed, s.consumed);
    EXPECT_EQ(c.out, s.out);
  }
}

// Real text: the verse excerpt as far as Big5-HKSCS writes it goes back to
// the same text from both partners.
TEST(Big5HkscsText, RealTextRoundTrips) {
  const std::string text = test::sample_text();
  const Converted big5 = whole("UTF-8", "BIG5-HKSCS", text);
  ASSERT_EQ(big5.err, 0);
  EXPECT_TRUE(whole("UCS-4LE", "BIG5-HKSCS", ucs4le(text)).out == big5.out);
  const Converted back = whole("BIG5-HKSCS", "UTF-8", big5.out);
  EXPECT_EQ(back.result, 0u);
  EXPECT_TRUE(whole("UTF-8", "BIG5-HKSCS", back.out).out == big5.out);
  if (big5.result == 0) {
    EXPECT_TRUE(back.out == text);
  }
}

// The names it is found by, none of them Big5's.
TEST(Big5HkscsText, NamesAndAliases) {
  for (const char *name :
       {"BIG5-HKSCS", "big5-hkscs", "BIG5HKSCS", "Big5-HKSCS:2008", "HKSCS", "x-big5-hkscs"})
    EXPECT_EQ(iconv_family_find_encoding(name), &big5hkscs_desc) << name;
  for (const char *name :
       {"BIG5", "CP950", "BIG-5", "BIG5-CP950", "WINDOWS-950", "MS950", "X-WINDOWS-950", "CSBIG5"})
    EXPECT_NE(iconv_family_find_encoding(name), &big5hkscs_desc) << name;
}
