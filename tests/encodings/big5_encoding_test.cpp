// The Big5 (CP950) descriptor against its tables and rules: the repertoire
// as Windows has it, the end-user-defined areas, the pairs written for the
// characters two pairs read, and where each illegal sequence ends and
// reading resumes, against a step-by-step WHATWG big5 decoder.
#include <errno.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "encoding_driver.h"
#include "encodings/BIG5.h"
#include "encodings/big5_tables.h"
#include "iconv_engine/encodings.h"
#include "test_support.h"

using test::from_hex;
using test::hex;
using test::trace;

namespace {

std::string pair_bytes(unsigned code) { return std::string{(char)(code >> 8), (char)code}; }

// The descriptor's form of a code point, empty where it has none.
std::string form_of(uint32_t u) {
  uint32_t inc = 0;
  if (big5_desc.ucs4_to_inc(&inc, &u, 4) != 4) return "";
  generic_iconv_state st{};
  unsigned char out[4];
  const int32_t n = big5_desc.output_char(&st, inc, out, sizeof out);
  return n > 0 ? std::string((const char *)out, (size_t)n) : "";
}

// The descriptor's reading of one pair: its code point, 0 where it is no
// character (or not all of one).
uint32_t read_pair(unsigned code) {
  const std::string in = pair_bytes(code);
  generic_iconv_state st{};
  uint32_t inc = 0, u = 0;
  size_t len = 0;
  if (big5_desc.read_char(&st, (const unsigned char *)in.data(), 2, &inc) != 2 || st._errno != 0)
    return 0;
  return big5_desc.inc_to_ucs4(&u, &len, inc) == 4 ? u : 0;
}

bool is_trail(unsigned t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }

}  // namespace

// Pairs as Java's x-windows-950 and ICU's windows-950-2000 read them: the
// punctuation where CP950 differs from other Big5 tables, the euro sign,
// the Eten extension F9D6..F9FE, the first and last of each area.
TEST(Big5Descriptor, ReadsAndWritesPairsAsCp950) {
  const struct {
    unsigned code;
    uint32_t u;
  } cases[] = {
      {0xA140, 0x3000}, {0xA145, 0x2027}, {0xA15A, 0x2574}, {0xA1A1, 0xFE5B}, {0xA1C2, 0x00AF},
      {0xA1C3, 0xFFE3}, {0xA1C5, 0x02CD}, {0xA1E3, 0xFF5E}, {0xA244, 0xFFE5}, {0xA3BF, 0x02CB},
      {0xA3E1, 0x20AC}, {0xA440, 0x4E00}, {0xC6A1, 0xF6B1}, {0xF9D5, 0x9F98}, {0xF9D6, 0x7881},
      {0xF9FE, 0x2593}, {0xFA40, 0xE000}, {0xFEFE, 0xE310}, {0x8140, 0xEEB8}, {0xC8FE, 0xF848},
  };
  for (const auto &c : cases) {
    char buf[16];
    snprintf(buf, sizeof buf, "U+%04X", c.u);
    EXPECT_EQ(trace(big5_desc, pair_bytes(c.code)), buf) << std::hex << c.code;
    EXPECT_EQ(hex(form_of(c.u)), hex(pair_bytes(c.code))) << std::hex << c.u;
  }
  // ASCII is itself; 0x80 is no character, and U+0080 has no form.
  EXPECT_EQ(trace(big5_desc, from_hex("00 41 7F")), "U+0000 U+0041 U+007F");
  EXPECT_EQ(form_of(0x80), "");
  EXPECT_EQ(form_of(0x10000), "");
  EXPECT_EQ(form_of(0x00C0), "");
}

// CP950's repertoire: 19,720 of the frame's 19,782 pairs read as
// characters, the 62 others (A3C0..A3E0, A3E2..A3FE) as none; 6,217 of
// them end-user-defined, the rest 13,503 characters; and of the 19,720,
// ten read as a character another pair is written for.
TEST(Big5Descriptor, RepertoireAsWindowsHasIt) {
  size_t characters = 0, private_use = 0;
  std::set<uint32_t> distinct;
  std::string unmapped;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!is_trail(trail)) continue;
      const uint32_t u = read_pair(lead << 8 | trail);
      if (u == 0) {
        unmapped += hex(pair_bytes(lead << 8 | trail)) + ",";
        continue;
      }
      ++characters;
      private_use += u >= 0xE000 && u <= 0xF8FF;
      distinct.insert(u);
      // Every character reads back from its form as itself.
      EXPECT_EQ(read_pair((unsigned char)form_of(u)[0] << 8 | (unsigned char)form_of(u)[1]), u)
          << std::hex << lead << trail;
    }
  EXPECT_EQ(characters, 19720u);
  EXPECT_EQ(private_use, 6217u);
  EXPECT_EQ(characters - private_use, 13503u);
  EXPECT_EQ(distinct.size(), 19710u);
  std::string expected;
  for (unsigned c = 0xA3C0; c <= 0xA3FE; ++c)
    if (c != 0xA3E1) expected += hex(pair_bytes(c)) + ",";
  EXPECT_EQ(unmapped, expected);
  // No other code point has a form.
  size_t forms = 0;
  for (uint32_t u = 0x80; u < 0x110000; ++u) forms += !form_of(u).empty();
  EXPECT_EQ(forms, 19710u);
}

// The end-user-defined areas are the private use area from U+E000, area by
// area in the order FA40..FEFE, 8E40..A0FE, 8140..8DFE, C6A1..C8FE.
TEST(Big5Descriptor, UserDefinedAreasFromE000InOrder) {
  const struct {
    unsigned first_lead, last_lead, first_trail;
    size_t pairs;
  } areas[] = {{0xFA, 0xFE, 0x40, 785},
               {0x8E, 0xA0, 0x40, 2983},
               {0x81, 0x8D, 0x40, 2041},
               {0xC6, 0xC6, 0xA1, 94},
               {0xC7, 0xC8, 0x40, 314}};
  uint32_t u = 0xE000;
  for (const auto &a : areas) {
    size_t n = 0;
    for (unsigned lead = a.first_lead; lead <= a.last_lead; ++lead)
      for (unsigned trail = a.first_trail; trail <= 0xFE; ++trail) {
        if (!is_trail(trail)) continue;
        ASSERT_EQ(read_pair(lead << 8 | trail), u) << std::hex << lead << trail;
        ASSERT_EQ(hex(form_of(u)), hex(pair_bytes(lead << 8 | trail))) << std::hex << u;
        ++u, ++n;
      }
    EXPECT_EQ(n, a.pairs) << std::hex << a.first_lead;
  }
  EXPECT_EQ(u, 0xE000u + 6217u);
  EXPECT_EQ(form_of(u), "") << "beyond the last area";
  EXPECT_EQ(form_of(0xDFFF), "");
}

// Where two pairs read as one character, the writer writes the pair
// Windows writes, and both pairs read as the character.
TEST(Big5Descriptor, DuplicatesWrittenAsWindowsWritesThem) {
  const struct {
    uint32_t u;
    unsigned written, read_only;
  } cases[] = {
      {0x5341, 0xA451, 0xA2CC}, {0x5345, 0xA4CA, 0xA2CE}, {0x2550, 0xF9F9, 0xA2A4},
      {0x255E, 0xF9E9, 0xA2A5}, {0x256A, 0xF9EA, 0xA2A6}, {0x2561, 0xF9EB, 0xA2A7},
      {0x256D, 0xA27E, 0xF9FA}, {0x256E, 0xA2A1, 0xF9FB}, {0x2570, 0xA2A2, 0xF9FC},
      {0x256F, 0xA2A3, 0xF9FD},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(hex(form_of(c.u)), hex(pair_bytes(c.written))) << std::hex << c.u;
    EXPECT_EQ(read_pair(c.written), c.u) << std::hex << c.written;
    EXPECT_EQ(read_pair(c.read_only), c.u) << std::hex << c.read_only;
  }
}

TEST(Big5Descriptor, IllegalSequencesAndWhereReadingResumes) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"80 41", "!80 U+0041"},
      {"FF 41", "!FF U+0041"},
      {"80 A4 40 FF", "!80 U+4E00 !FF"},
      // A lead before an ASCII byte that is no trail: alone, the byte read
      // again; before a byte beyond ASCII that is none: both.
      {"A4 0A", "!A4 U+000A"},
      {"A4 3F 41", "!A4 U+003F U+0041"},
      {"A4 7F", "!A4 U+007F"},
      {"A4 80 41", "!A4 80 U+0041"},
      {"A4 A0 41", "!A4 A0 U+0041"},
      {"A4 FF 41", "!A4 FF U+0041"},
      // A lead before a lead: a pair if the two make one, else both.
      {"A4 A4", "U+4E2D"},
      {"81 81 A4 40", "!81 81 U+4E00"},
      {"A3 C0 A4 40", "!A3 C0 U+4E00"},
      {"A3 E2 41", "!A3 E2 U+0041"},
      {"A3 E1 A3 FE", "U+20AC !A3 FE"},
      // The end of the input after a lead.
      {"A4", "~A4"},
      {"41 A4 40 A4", "U+0041 U+4E00 ~A4"},
      {"A3 C0 FE", "!A3 C0 ~FE"},
  };
  for (const auto &c : cases) EXPECT_EQ(trace(big5_desc, from_hex(c.in)), c.out) << c.in;
}

namespace {

// The WHATWG Encoding Standard's big5 decoder, step by step (one held lead,
// an ASCII byte put back), with the code points of CP950's pairs, which
// its index does not give (it has the HKSCS ones, and two code points for a
// few pairs of them). Gives the tokens of trace().
std::string whatwg_trace(const std::string &in) {
  std::string out;
  size_t pos = 0, start = 0;
  unsigned lead = 0;
  auto emit = [&](const std::string &token) {
    if (!out.empty()) out += ' ';
    out += token;
    start = pos;
  };
  for (;;) {
    if (pos == in.size()) {
      if (lead != 0) emit("~" + hex(in.substr(start)));
      return out;
    }
    const unsigned byte = (unsigned char)in[pos++];
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      const unsigned offset = byte < 0x7F ? 0x40 : 0x62;
      uint32_t u = 0;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE))
        u = big5_index[(l - 0x81) * 157 + (byte - offset)];
      if (u != 0) {
        char buf[16];
        snprintf(buf, sizeof buf, "U+%04X", u);
        emit(buf);
        continue;
      }
      if (byte < 0x80) --pos;
      emit("!" + hex(in.substr(start, pos - start)));
      continue;
    }
    if (byte < 0x80) {
      char buf[16];
      snprintf(buf, sizeof buf, "U+%04X", byte);
      emit(buf);
    } else if (byte >= 0x81 && byte <= 0xFE) {
      lead = byte;
    } else {
      emit("!" + hex(in.substr(start, pos - start)));
    }
  }
}

}  // namespace

// Every input of up to four bytes drawn from the bytes where the rules
// change, and long random ones, are cut where the WHATWG decoder cuts them.
TEST(Big5Descriptor, CutsIllegalInputAsTheWhatwgDecoder) {
  const size_t compared =
      test::for_each_reader_input({0x00, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0xA0, 0xA1, 0xA3, 0xC0,
                                   0xC6, 0xE1, 0xF9, 0xFE, 0xFF},
                                  20261222, [](const std::string &in) {
                                    EXPECT_EQ(trace(big5_desc, in), whatwg_trace(in)) << hex(in);
                                    return !testing::Test::HasFailure();
                                  });
  EXPECT_EQ(compared, 16u + 256u + 4096u + 65536u);
}
