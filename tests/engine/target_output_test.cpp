// Writing a character's target codes: all of a character or nothing of
// it, and nothing in the room beyond what is reported.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "encodings/GB2312.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/engine_internal.h"
#include "test_support.h"

namespace {

struct Written {
  int err;
  size_t reported;   // bytes the pointers moved by
  std::string room;  // the whole room afterwards
};

Written write_incs(const std::vector<uint32_t> &incs, size_t room) {
  generic_iconv_state st{};
  st.from_enc = &ucs4le_desc;
  st.to_enc = &gb2312_desc;
  std::string buf(room, test::kGuard);
  char *op = buf.data();
  size_t ol = room;
  output_incs(&st, incs.data(), incs.size(), &op, &ol);
  EXPECT_EQ((size_t)(op - buf.data()), room - ol) << "the pointer and the count disagree";
  return {st._errno, room - ol, buf};
}

std::string guard(size_t n) { return std::string(n, test::kGuard); }

}  // namespace

TEST(TargetOutput, ACharacterIsWrittenWholeOrNotAtAll) {
  const std::vector<uint32_t> escape = {'N', 'I', '-', '-', 'C', '0'};
  const struct {
    std::vector<uint32_t> incs;
    size_t room;
    int err;
    size_t reported;
    std::string room_after;
  } cases[] = {
      {escape, 6, 0, 6, "NI--C0"},
      {escape, 8, 0, 6, "NI--C0" + guard(2)},
      {escape, 5, E2BIG, 0, guard(5)},  // undone: not one byte of it stays
      {{0xB0A1}, 1, E2BIG, 0, guard(1)},
      {{0xB0A1, 0x41}, 2, E2BIG, 0, guard(2)},
      {{0xB0A1, 0x41},
       3,
       0,
       3,
       "\xB0\xA1"
       "A"},
      {{}, 4, 0, 0, guard(4)},
  };
  for (const auto &c : cases) {
    const Written w = write_incs(c.incs, c.room);
    EXPECT_EQ(w.err, c.err) << c.room;
    EXPECT_EQ(w.reported, c.reported) << c.room;
    EXPECT_EQ(test::hex(w.room), test::hex(c.room_after)) << c.room;
  }
}

// More bytes than the buffer a character is assembled in: written all the
// same, and refused as a whole where the room is short.
TEST(TargetOutput, ACharacterLongerThanItsAssemblyBuffer) {
  std::vector<uint32_t> incs(700, 0xB0A1);
  const Written fits = write_incs(incs, 1400);
  EXPECT_EQ(fits.err, 0);
  EXPECT_EQ(fits.reported, 1400u);
  std::string expected;
  for (int i = 0; i < 700; ++i) expected += "\xB0\xA1";
  EXPECT_EQ(fits.room, expected);
  const Written short_room = write_incs(incs, 1399);
  EXPECT_EQ(short_room.err, E2BIG);
  EXPECT_EQ(short_room.reported, 0u);
}

TEST(TargetOutput, CodesKnownToConvertBecomeTargetCodes) {
  generic_iconv_state st{};
  st.from_enc = &ucs4le_desc;
  st.to_enc = &gb2312_desc;
  const uint32_t src[] = {0x554A, 0x41, 0x00B7};
  uint32_t dst[3] = {0, 0, 0};
  EXPECT_EQ(incs_to_incs(&st, src, 3, dst), 12u);
  EXPECT_EQ(dst[0], 0xB0A1u);
  EXPECT_EQ(dst[1], 0x41u);
  EXPECT_EQ(dst[2], 0xA1A4u);
}
