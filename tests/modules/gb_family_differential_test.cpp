// A GBK or GB18030 module's own instantiation of the loop against the
// generic path, built once per pairing against that pairing's static form:
// the same calls on two handles give the same results, errno, pointers,
// counts, output bytes and handle state after every call, and neither
// touches the room beyond the bytes it reports; and a text in two pieces at
// every cut, through every room, gives what one call gives.
#include <gtest/gtest.h>

#include <random>

#include "differential_harness.h"
#include "encodings/GB18030.h"
#include "encodings/gb18030_tables.h"
#include "iconv_engine/encodings.h"
#include "random_text.h"

using differential::compare_on;
using differential::flag_word;

namespace {

const unsigned kSeed = 18030;

enum class Side { ucs4le, utf8, gb };

Side source_side() {
  test::Handle h;
  if (h.st()->from_enc == &ucs4le_desc) return Side::ucs4le;
  if (h.st()->from_enc == &utf8_desc) return Side::utf8;
  return Side::gb;
}

size_t unit() { return source_side() == Side::ucs4le ? 4 : 1; }

// Code points beyond GB2312's that these encodings treat each their own
// way: two-byte forms of GBK's extension, four-byte forms, the euro sign.
uint32_t gb_family_code_point(std::mt19937 &rng) {
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: {  // any two-byte code's character
      const unsigned lead = std::uniform_int_distribution<unsigned>(0x81, 0xFE)(rng);
      unsigned trail;
      do trail = std::uniform_int_distribution<unsigned>(0x40, 0xFE)(rng);
      while (!gb18030_is_two_byte_trail(trail));
      return gb18030_pair_index.ucs4[lead | trail << 8];
    }
    case 1:  // a BMP character, most of them with four-byte forms only
      return std::uniform_int_distribution<uint32_t>(0x80, 0xD7FF)(rng);
    case 2: {
      static const uint32_t special[] = {0x20AC, 0x80, 0xE5E5, 0xFFFD, 0x1E3F, 0x10000, 0x10FFFF};
      return special[std::uniform_int_distribution<int>(0, 6)(rng)];
    }
    default:
      return std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(rng);
  }
}

void append_utf8(std::string *s, uint32_t u, std::mt19937 &rng) {
  if (u >= 0x110000 || (u >= 0xD800 && u < 0xE000)) {
    // Ill-formed: no UTF-8 form; some bytes the reader must reject.
    static const char *const bad[] = {"\xFF",     "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                      "\xE4\xB8", "\x80"};
    *s += bad[std::uniform_int_distribution<int>(0, 5)(rng)];
    return;
  }
  if (u < 0x80) {
    *s += (char)u;
  } else if (u < 0x800) {
    *s += (char)(0xC0 | u >> 6);
    *s += (char)(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    *s += (char)(0xE0 | u >> 12);
    *s += (char)(0x80 | (u >> 6 & 0x3F));
    *s += (char)(0x80 | (u & 0x3F));
  } else {
    *s += (char)(0xF0 | u >> 18);
    *s += (char)(0x80 | (u >> 12 & 0x3F));
    *s += (char)(0x80 | (u >> 6 & 0x3F));
    *s += (char)(0x80 | (u & 0x3F));
  }
}

// Bytes of GBK or GB18030: the two-byte forms of the code points that have
// one, and in place of the rest four-byte codes (some beyond the assigned
// ones) and bytes that are no code at all.
void append_gb(std::string *s, uint32_t u, std::mt19937 &rng) {
  if (u < 0x80) {
    *s += (char)u;
    return;
  }
  const uint16_t form = u < 0x10000 ? gb18030_bmp_index.form[u] : 0;
  if (form != 0 && std::uniform_int_distribution<int>(0, 5)(rng)) {
    *s += (char)(form & 0xFF);
    *s += (char)(form >> 8);
    return;
  }
  auto byte = [&](unsigned lo, unsigned hi) {
    *s += (char)std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:
    case 1:  // four bytes, mostly of the BMP or the planes beyond
      byte(0x81, std::uniform_int_distribution<int>(0, 1)(rng) ? 0x84 : 0xE3);
      byte(0x30, 0x39);
      byte(0x81, 0xFE);
      byte(0x30, 0x39);
      break;
    case 2:  // a lead and a digit without the rest
      byte(0x81, 0xFE);
      byte(0x30, 0x39);
      byte(0x20, 0x7E);
      break;
    case 3:  // a lead before a byte that is no trail
      byte(0x81, 0xFE);
      *s += std::uniform_int_distribution<int>(0, 1)(rng) ? '\x7F' : '\xFF';
      break;
    case 4:
      *s += '\x80';
      break;
    default:
      *s += '\xFF';
  }
}

std::string random_source(std::mt19937 &rng) {
  std::vector<uint32_t> text = test::random_text(rng);
  const int extra = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int i = 0; i < extra; ++i)
    text.insert(
        text.begin() + (ptrdiff_t)std::uniform_int_distribution<size_t>(0, text.size())(rng),
        gb_family_code_point(rng));
  const Side side = source_side();
  if (side == Side::ucs4le) return test::to_ucs4le(text);
  std::string s;
  for (uint32_t u : text) {
    if (side == Side::utf8)
      append_utf8(&s, u, rng);
    else
      append_gb(&s, u, rng);
  }
  return s;
}

}  // namespace

// With the kernel the processor chose, and with each kernel forced (the
// pairings of UTF-8 have one per instruction set).
class GbFamilyDifferential : public differential::KernelTest {};

TEST_P(GbFamilyDifferential, EveryFlagWordEveryCall) {
  std::mt19937 rng(kSeed);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    for (int t = 0; t < 16; ++t) {
      std::string in = random_source(rng);
      if (!in.empty() && std::uniform_int_distribution<int>(0, 7)(rng) == 0)
        in.pop_back();  // cut short
      const bool one_shot = std::uniform_int_distribution<int>(0, 5)(rng) == 0;
      compare_on(fast_, rng, word, in, one_shot, 24, 24, &calls, unit());
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(calls, 60000);
}

// Long runs of what the fast path converts, so that it runs to the end of
// input and of room, broken by what it leaves to the loop.
TEST_P(GbFamilyDifferential, LongRunsAtEveryEdge) {
  std::mt19937 rng(kSeed + 1);
  int calls = 0;
  for (int t = 0; t < 400; ++t) {
    std::string in;
    for (int r = std::uniform_int_distribution<int>(1, 4)(rng); r > 0; --r) {
      std::string run = random_source(rng);
      for (int i = std::uniform_int_distribution<int>(0, 100)(rng); i > 0; --i) {
        // GB2312's rows, the bulk of Chinese text, or ASCII.
        const unsigned lead = std::uniform_int_distribution<unsigned>(0xB0, 0xD7)(rng);
        const unsigned trail = std::uniform_int_distribution<unsigned>(0xA1, 0xFE)(rng);
        const uint32_t u = std::uniform_int_distribution<int>(0, 2)(rng)
                               ? gb18030_pair_index.ucs4[lead | trail << 8]
                               : std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng);
        if (source_side() == Side::ucs4le)
          in += test::to_ucs4le({u});
        else if (source_side() == Side::utf8)
          append_utf8(&in, u, rng);
        else
          append_gb(&in, u, rng);
      }
      in += run;
    }
    compare_on(fast_, rng, flag_word(std::uniform_int_distribution<int>(0, 511)(rng)), in, false,
               600, 600, &calls, unit());
    if (HasFatalFailure()) return;
  }
}

// Text in which a kernel stops often: a quarter or more of four-byte
// characters (of the BMP, Extension B, emoji), among them the euro sign
// (GBK's byte 0x80), NUL and ASCII, between runs of GB2312's rows; the GB
// side in the forms GB18030 writes, with now and then a 0x80.
TEST_P(GbFamilyDifferential, FourByteRichText) {
  std::mt19937 rng(kSeed + 3);
  int calls = 0;
  for (int t = 0; t < 300; ++t) {
    std::string in;
    const int chars = std::uniform_int_distribution<int>(1, 300)(rng);
    for (int i = 0; i < chars; ++i) {
      uint32_t u;
      switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:
          u = std::uniform_int_distribution<uint32_t>(0x3400, 0x4DBF)(rng);  // Extension A
          break;
        case 1:
          u = std::uniform_int_distribution<uint32_t>(0x20000, 0x2A6DF)(rng);  // Extension B
          break;
        case 2:
          u = std::uniform_int_distribution<uint32_t>(0x1F300, 0x1F64F)(rng);  // emoji
          break;
        case 3: {
          static const uint32_t special[] = {0x20AC, 0, 'N', 'a', 0x80, 0xE7C7, 0x1E3F, 0xFFFF};
          u = special[std::uniform_int_distribution<int>(0, 7)(rng)];
          break;
        }
        default: {
          const unsigned lead = std::uniform_int_distribution<unsigned>(0xB0, 0xD7)(rng);
          const unsigned trail = std::uniform_int_distribution<unsigned>(0xA1, 0xFE)(rng);
          u = gb18030_pair_index.ucs4[lead | trail << 8];
        }
      }
      if (source_side() == Side::ucs4le) {
        in += test::to_ucs4le({u});
      } else if (source_side() == Side::utf8) {
        append_utf8(&in, u, rng);
      } else if (u == 0x80) {
        in += '\x80';
      } else if (const uint32_t pointer = gb18030_ucs4_to_pointer(u); pointer != GENERIC_INC_NONE) {
        in += (char)(0x81 + pointer / 12600);
        in += (char)(0x30 + pointer / 1260 % 10);
        in += (char)(0x81 + pointer / 10 % 126);
        in += (char)(0x30 + pointer % 10);
      } else {
        append_gb(&in, u, rng);
      }
    }
    const int word = std::uniform_int_distribution<int>(0, 1)(rng)
                         ? 0
                         : flag_word(std::uniform_int_distribution<int>(0, 511)(rng));
    const bool one_shot = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    compare_on(fast_, rng, word, in, one_shot, 1200, 1200, &calls, unit());
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(calls, 3000);
}

// U+FEFF after runs of every length that the kernels and the scalar steps
// take (ASCII, two-byte forms, both), and first, whoever converted what came
// before it: from UTF-8 the mark at the start of the text is dropped and
// every other U+FEFF is a character, from UCS-4LE every one is dropped, and
// GB18030's form of it is a character wherever it stands; with and without
// escapes restored, whole and against the generic path in random pieces
// and rooms.
TEST_P(GbFamilyDifferential, UFeffAfterRunsOfEveryLength) {
  const test::Handle probe;
  const Side side = source_side();
  const bool to_gb = side != Side::gb;
  const encoding_desc *const gb = to_gb ? probe.st()->to_enc : probe.st()->from_enc;
  if (gb != &gb18030_desc && !to_gb) GTEST_SKIP() << "GBK has no form of U+FEFF";
  const bool ucs4 = side == Side::ucs4le || probe.st()->to_enc == &ucs4le_desc;
  std::mt19937 rng(kSeed + 4);
  // A character in the Unicode side's bytes (all scalar values here, so
  // append_utf8 draws nothing), and in the GB side's.
  auto unicode = [&](uint32_t u) {
    if (ucs4) return test::to_ucs4le({u});
    std::string s;
    append_utf8(&s, u, rng);
    return s;
  };
  auto gb_form = [&](uint32_t u) -> std::string {
    if (u < 0x80) return std::string(1, (char)u);
    if (u == 0x4E2D) return "\xD6\xD0";
    return gb == &gb18030_desc ? "\x84\x31\x95\x33" : "?";  // U+FEFF
  };
  int calls = 0;
  for (int word : {0, GENERIC_RESTORE_NON_ID, GENERIC_HEX_ILLEGAL | GENERIC_RESTORE_ILLEGAL}) {
    for (size_t n = 0; n <= 80; ++n) {
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<uint32_t> text;
        for (size_t i = 0; i < n; ++i)
          text.push_back(kind == 0 || (kind == 2 && i % 3 == 0) ? 'a' + (uint32_t)(i % 26)
                                                                : 0x4E2D);
        for (uint32_t u : {0xFEFFu, 0xFEFFu, (uint32_t)'z', 0xFEFFu}) text.push_back(u);
        std::string in, expected;
        size_t counted = 0;
        for (size_t i = 0; i < text.size(); ++i) {
          const uint32_t u = text[i];
          in += to_gb ? unicode(u) : gb_form(u);
          const bool dropped =
              u == 0xFEFF && (side == Side::ucs4le || (side == Side::utf8 && i == 0));
          if (dropped) continue;
          expected += to_gb ? gb_form(u) : unicode(u);
          if (u == 0xFEFF && gb != &gb18030_desc) ++counted;
        }
        test::Handle h(word);
        std::string out(expected.size() + 16, '\x5A');
        char *ip = in.data(), *op = out.data();
        size_t il = in.size(), ol = out.size();
        const size_t r = fast_(h.cd(), &ip, &il, &op, &ol);
        const std::string where = "flags " + std::to_string(word) + " of " + test::hex(in);
        EXPECT_EQ(r, counted) << where;
        EXPECT_EQ(il, 0u) << where;
        EXPECT_EQ(test::hex(out.substr(0, out.size() - ol)), test::hex(expected)) << where;
        compare_on(fast_, rng, word, in, false, 40, 40, &calls, unit());
        if (HasFatalFailure()) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, GbFamilyDifferential, DIFFERENTIAL_KERNELS,
                         differential::kernel_name);

// Streaming: every cut into two pieces and every room give one call's
// bytes, count and error; the runs keep the call invariants and the room
// guard (test_support.h).
TEST(GbFamilyStreaming, EverySplitAndEveryRoomGiveOneCallsBytes) {
  std::mt19937 rng(kSeed + 2);
  const int words[] = {
      0, GENERIC_DISCARD_ILLEGAL, GENERIC_STR_REPLACE_ILLEGAL | GENERIC_DISCARD_NON_ID,
      GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID, GENERIC_DISCARD_ILLEGAL | GENERIC_TRANSLITERATE};
  for (int t = 0; t < 30; ++t) {
    const std::string in = random_source(rng);
    for (int word : words) {
      const test::Run one = test::run_whole(word, in, 1 << 16, unit());
      ASSERT_EQ(one.violation, "");
      for (size_t cut = 0; cut <= in.size(); ++cut) {
        const test::Run two = test::run_pieces(word, in, {cut}, 1 << 16, unit());
        ASSERT_EQ(two.violation, "") << test::hex(in) << " cut " << cut;
        ASSERT_EQ(test::hex(two.out), test::hex(one.out)) << test::hex(in) << " cut " << cut;
        ASSERT_EQ(two.err, one.err) << test::hex(in) << " cut " << cut;
        ASSERT_EQ(two.total, one.total) << test::hex(in) << " cut " << cut;
      }
      for (size_t room = 1; room <= one.out.size() + 4; ++room) {
        const test::Run small = test::run_whole(word, in, room, unit());
        ASSERT_EQ(small.violation, "") << test::hex(in) << " room " << room;
        if (small.err == E2BIG) continue;  // one character's output is larger than the room
        ASSERT_EQ(test::hex(small.out), test::hex(one.out)) << test::hex(in) << " room " << room;
        ASSERT_EQ(small.total, one.total) << test::hex(in) << " room " << room;
      }
    }
  }
}
