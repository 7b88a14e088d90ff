// The GB 18030 and GBK readers on illegal input: where each illegal
// sequence ends and reading resumes, against a step-by-step WHATWG
// decoder, and the policies of the engine on the sequences they cut.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding_driver.h"
#include "encodings/GB18030.h"
#include "encodings/GBK.h"
#include "encodings/gb18030_tables.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

using test::from_hex;
using test::hex;
using test::trace;

// Illegal input, cut as the WHATWG gb18030 decoder cuts it; GBK has no
// four-byte codes, and reads 0x80 as the euro sign.
TEST(Gb18030Descriptor, IllegalSequencesAndWhereReadingResumes) {
  const struct {
    const char *in;
    const char *gb18030;
    const char *gbk;
  } cases[] = {
      {"61 81 30 41 42 43", "U+0061 !81 U+0030 U+0041 U+0042 U+0043",
       "U+0061 !81 U+0030 U+0041 U+0042 U+0043"},
      {"81 30 81 30", "U+0080", "!81 U+0030 !81 U+0030"},
      {"81 30 81 20", "!81 U+0030 !81 U+0020", "!81 U+0030 !81 U+0020"},
      {"81 30 20", "!81 U+0030 U+0020", "!81 U+0030 U+0020"},
      {"81 30 FF 30", "!81 U+0030 !FF U+0030", "!81 U+0030 !FF U+0030"},
      {"81 30 81 81 30", "!81 U+0030 U+4E96 U+0030", "!81 U+0030 U+4E96 U+0030"},
      {"81 30 81 30 81 30 81", "U+0080 ~81 30 81", "!81 U+0030 !81 U+0030 !81 U+0030 ~81"},
      // The four-byte gaps: well formed, no code point.
      {"84 31 A5 30", "!84 31 A5 30", "!84 U+0031 !A5 U+0030"},
      {"8F 39 FE 39", "!8F 39 FE 39", "!8F U+0039 !FE U+0039"},
      {"E3 32 9A 36", "!E3 32 9A 36", "!E3 U+0032 !9A U+0036"},
      {"FE 39 FE 39", "!FE 39 FE 39", "!FE U+0039 !FE U+0039"},
      {"E3 32 9A 35", "U+10FFFF", "!E3 U+0032 !9A U+0035"},
      // Two-byte codes: an ASCII byte that cannot be the trail is read again.
      {"81 7A", "U+4E83", "U+4E83"},
      {"81 7F 41", "!81 U+007F U+0041", "!81 U+007F U+0041"},
      {"81 0A", "!81 U+000A", "!81 U+000A"},
      {"81 3F", "!81 U+003F", "!81 U+003F"},
      {"81 FF 41", "!81 FF U+0041", "!81 FF U+0041"},
      {"81 81", "U+4E96", "U+4E96"},
      // Single bytes.
      {"80 41", "!80 U+0041", "U+20AC U+0041"},
      {"FF 41", "!FF U+0041", "!FF U+0041"},
      {"A2 E3 80", "U+20AC !80", "U+20AC U+20AC"},
      // The end of the input inside a code whose length is not yet known.
      {"41 81", "U+0041 ~81", "U+0041 ~81"},
      {"81 30", "~81 30", "!81 U+0030"},
      {"81 30 81", "~81 30 81", "!81 U+0030 ~81"},
      {"84 31 A5", "~84 31 A5", "!84 U+0031 ~A5"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(trace(gb18030_desc, from_hex(c.in)), c.gb18030) << c.in;
    EXPECT_EQ(trace(gbk_desc, from_hex(c.in)), c.gbk) << c.in;
  }
}

namespace {

// The WHATWG Encoding Standard's gb18030 decoder, step by step as the
// standard writes it (a byte queue, three held bytes, bytes put back in
// front of the queue), with the code points taken from the generated
// tables. Two departures, each a parameter: GB 18030 here has no single
// byte 0x80 (the standard's decoder gives U+20AC), and GBK has no four-byte
// codes. Gives the same tokens as trace(): each output covers the bytes
// consumed since the previous one, bytes put back excluded.
std::string whatwg_trace(const std::string &in, bool euro_byte, bool four_byte_codes) {
  std::string out;
  size_t pos = 0, start = 0;
  unsigned first = 0, second = 0, third = 0;
  auto emit = [&](const std::string &token) {
    if (!out.empty()) out += ' ';
    out += token;
    start = pos;
  };
  auto code_point = [&](uint32_t u) {
    char buf[16];
    snprintf(buf, sizeof buf, "U+%04X", u);
    emit(buf);
  };
  auto error = [&] { emit("!" + hex(in.substr(start, pos - start))); };
  for (;;) {
    if (pos == in.size()) {
      if (first != 0 || second != 0 || third != 0) emit("~" + hex(in.substr(start)));
      return out;
    }
    const unsigned byte = (unsigned char)in[pos++];
    if (third != 0) {
      if (byte < 0x30 || byte > 0x39) {
        pos -= 3;  // second, third and byte go back
        first = second = third = 0;
        error();
        continue;
      }
      const uint32_t pointer = ((first - 0x81) * (10 * 126 * 10)) + ((second - 0x30) * (10 * 126)) +
                               ((third - 0x81) * 10) + byte - 0x30;
      first = second = third = 0;
      if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) {
        error();
        continue;
      }
      code_point(gb18030_pointer_to_ucs4(pointer));
      continue;
    }
    if (second != 0) {
      if (byte >= 0x81 && byte <= 0xFE) {
        third = byte;
        continue;
      }
      pos -= 2;  // second and byte go back
      first = second = 0;
      error();
      continue;
    }
    if (first != 0) {
      if (four_byte_codes && byte >= 0x30 && byte <= 0x39) {
        second = byte;
        continue;
      }
      const unsigned lead = first;
      first = 0;
      const unsigned offset = byte < 0x7F ? 0x40 : 0x41;
      uint32_t u = 0;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE))
        u = gb18030_two_byte_index[(lead - 0x81) * 190 + (byte - offset)];
      if (u != 0) {
        code_point(u);
        continue;
      }
      if (byte < 0x80) --pos;  // an ASCII byte goes back
      error();
      continue;
    }
    if (byte < 0x80) {
      code_point(byte);
    } else if (byte == 0x80 && euro_byte) {
      code_point(0x20AC);
    } else if (byte >= 0x81 && byte <= 0xFE) {
      first = byte;
    } else {
      error();
    }
  }
}

}  // namespace

// Every input of up to four bytes drawn from the bytes where the rules
// change, and long random ones, are cut where the WHATWG decoder cuts them.
TEST(Gb18030Descriptor, CutsIllegalInputAsTheWhatwgDecoder) {
  const size_t compared = test::for_each_reader_input(
      {0x00, 0x30, 0x39, 0x3A, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0x84, 0x8F, 0x90, 0xA5, 0xE3, 0xFE,
       0xFF},
      20261221, [](const std::string &in) {
        EXPECT_EQ(trace(gb18030_desc, in), whatwg_trace(in, false, true)) << hex(in);
        EXPECT_EQ(trace(gbk_desc, in), whatwg_trace(in, true, false)) << hex(in);
        return !testing::Test::HasFailure();
      });
  EXPECT_EQ(compared, 16u + 256u + 4096u + 65536u);
}

namespace {

struct Outcome {
  std::string out;
  size_t result;
  int err;
  size_t consumed;
};

// The whole input through _generic_iconv in pieces cut at `cuts`, then a
// flush; stops at the first error other than an incomplete piece end.
Outcome run(const encoding_desc *from, const encoding_desc *to, int flags, const std::string &in,
            std::vector<size_t> cuts = {}) {
  test::Handle p(from, to, flags);
  Outcome o{"", 0, 0, 0};
  cuts.push_back(in.size());
  size_t given = 0;
  for (size_t cut : cuts) {
    given = cut;
    std::vector<char> room(64 + 8 * in.size(), test::kGuard);
    char *ip = const_cast<char *>(in.data()) + o.consumed;
    size_t il = given - o.consumed;
    char *op = room.data();
    size_t ol = room.size() - 1;
    errno = 0;
    const size_t r = _generic_iconv(p.st(), &ip, &il, &op, &ol);
    const size_t written = (size_t)(op - room.data());
    test::report_stray(test::stray_writes(room.data(), written, room.size()));
    o.out += std::string(room.data(), written);
    o.consumed = (size_t)(ip - in.data());
    if (r == (size_t)-1) {
      if (errno != EINVAL || given == in.size()) {
        o.err = errno;
        return o;
      }
    } else {
      o.result += r;
    }
  }
  char room[16];
  char *op = room;
  size_t ol = sizeof room;
  (void)_generic_iconv(p.st(), nullptr, nullptr, &op, &ol);
  o.out += std::string(room, (size_t)(op - room));
  return o;
}

}  // namespace

// The descriptors on the engine: the policies see the illegal sequences
// the readers cut, whole four-byte codes and characters without a form.
TEST(Gb18030OnTheEngine, PoliciesSeeTheSequencesTheReadersCut) {
  const struct {
    const encoding_desc *from, *to;
    int flags;
    const char *in;
    const char *out;  // UTF-8 or GB bytes, as hex
    int err;
  } cases[] = {
      // "a?0ABC" and "a0ABC": the digit and the letters after a broken
      // four-byte code are read again.
      {&gb18030_desc, &utf8_desc, GENERIC_STR_REPLACE_ILLEGAL, "61 81 30 41 42 43",
       "61 3F 30 41 42 43", 0},
      {&gb18030_desc, &utf8_desc, GENERIC_DISCARD_ILLEGAL, "61 81 30 41 42 43", "61 30 41 42 43",
       0},
      {&gb18030_desc, &utf8_desc, GENERIC_HEX_ILLEGAL, "61 81 30 41", "61 49 4C 2D 2D 38 31 30 41",
       0},
      {&gb18030_desc, &utf8_desc, 0, "61 81 30 41", "61", EILSEQ},
      {&gbk_desc, &utf8_desc, GENERIC_STR_REPLACE_ILLEGAL, "61 81 30 81 30", "61 3F 30 3F 30", 0},
      // A four-byte code without a code point is one illegal sequence
      // (escaped a byte at a time), a broken one the lead alone.
      {&gb18030_desc, &utf8_desc, GENERIC_HEX_ILLEGAL, "84 31 A5 30 41",
       "49 4C 2D 2D 38 34 49 4C 2D 2D 33 31 49 4C 2D 2D 41 35 49 4C 2D 2D 33 30 41", 0},
      {&gb18030_desc, &utf8_desc, GENERIC_STR_REPLACE_ILLEGAL, "84 31 A5 30 84 31 A4 20",
       "3F 3F 31 3F 20", 0},
      {&gb18030_desc, &utf8_desc, GENERIC_DISCARD_ILLEGAL, "84 31 A5 30 41", "41", 0},
      {&gb18030_desc, &utf8_desc, 0, "94 39 FC 36 81 30 81 30", "F0 9F 98 80 C2 80", 0},
      {&utf8_desc, &gb18030_desc, 0, "F0 9F 98 80 C2 80 E2 82 AC", "94 39 FC 36 81 30 81 30 A2 E3",
       0},
      // GBK: U+20AC is 0x80; the emoji has no form.
      {&utf8_desc, &gbk_desc, 0, "E2 82 AC F0 9F 98 80 E4 B8 82", "80 3F 81 40", 0},
      {&utf8_desc, &gbk_desc, GENERIC_HEX_NON_ID, "F0 9F 98 80",
       "4E 49 2D 2D 46 30 4E 49 2D 2D 39 46 4E 49 2D 2D 39 38 4E 49 2D 2D 38 30", 0},
      {&gbk_desc, &utf8_desc, 0, "80 A2 E3", "E2 82 AC E2 82 AC", 0},
      {&gb18030_desc, &utf8_desc, GENERIC_DISCARD_ILLEGAL, "80 A2 E3", "E2 82 AC", 0},
  };
  for (const auto &c : cases) {
    const Outcome o = run(c.from, c.to, c.flags, from_hex(c.in));
    EXPECT_EQ(hex(o.out), c.out) << c.in;
    EXPECT_EQ(o.err, c.err) << c.in;
  }
  const Outcome o = run(&utf8_desc, &gbk_desc, 0, from_hex("F0 9F 98 80 41"));
  EXPECT_EQ(o.result, 1u);  // one character without an identical form
}

// A text cut anywhere converts as it does whole: a code cut after its lead,
// its digit or its third byte waits for the rest.
TEST(Gb18030OnTheEngine, ATextCutAnywhereConvertsAsWhole) {
  const std::string text =
      from_hex("41 94 39 FC 36 B0 A1 81 30 81 30 81 30 41 84 31 A5 30 81 7A 80 FF 42");
  for (const encoding_desc *d : {&gb18030_desc, &gbk_desc}) {
    const Outcome whole = run(d, &utf8_desc, GENERIC_STR_REPLACE_ILLEGAL, text);
    ASSERT_EQ(whole.err, 0);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const Outcome split = run(d, &utf8_desc, GENERIC_STR_REPLACE_ILLEGAL, text, {cut});
      EXPECT_EQ(hex(split.out), hex(whole.out)) << "cut at " << cut;
      EXPECT_EQ(split.err, 0) << "cut at " << cut;
    }
  }
}
