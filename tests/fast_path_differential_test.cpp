// The module's own instantiation of the loop (through _icv_iconv, and with
// each kernel the processor has, forced in turn) against the generic path
// (_generic_iconv, both encodings through their slots): the same calls on
// two handles must give the same results, errno, pointers, counts, output
// bytes and handle state after every call, and neither may touch the
// output room beyond the bytes it reports.
#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "encodings/GB2312.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/module_hooks.h"
#include "kernels/kernel_isa.h"
#include "random_text.h"
#include "test_support.h"

namespace {

const unsigned kSeed = 7070;
const int kTextsPerFlagWord = 40;

struct Side {
  size_t result;
  int err;
  size_t consumed, in_left, out_left;
  std::string out;
  std::string overwritten;  // where the room beyond the output was touched, or empty
};

bool same_state(const generic_iconv_state *a, const generic_iconv_state *b, std::string *why) {
  if (a->flags != b->flags) *why = "flags";
  else if (a->num_non_identical != b->num_non_identical) *why = "num_non_identical";
  else if (a->_errno != b->_errno) *why = "_errno";
  else if (a->pending_len != b->pending_len ||
           memcmp(a->pending_incs, b->pending_incs, a->pending_len * 4) != 0)
    *why = "pending_incs";
  else if (a->raw_len != b->raw_len) *why = "raw_len";
  else if ((*(endianness_state *)a->from_enc_udata & UCS_STATE_FIELDS) !=
           (*(endianness_state *)b->from_enc_udata & UCS_STATE_FIELDS))
    *why = "byte-order state";
  else
    return true;
  return false;
}

using convert_fn = std::function<size_t(void *, char **, size_t *, char **, size_t *)>;
size_t generic(void *cd, char **i, size_t *il, char **o, size_t *ol) {
  return _generic_iconv((generic_iconv_state *)cd, i, il, o, ol);
}
convert_fn with_kernel(kernel_isa isa) {
  return [isa](void *cd, char **i, size_t *il, char **o, size_t *ol) {
    return icv_module_iconv_with_kernel(isa, (generic_iconv_state *)cd, i, il, o, ol);
  };
}

// The guard byte at offset i of a call's room: it differs from its
// neighbours and from call to call, so that no store of the right bytes at
// the wrong place, or of bytes read back from the room, goes unseen.
unsigned char guard(size_t i, unsigned salt) { return (unsigned char)(0x5A ^ (i * 29 + salt * 7)); }

// The room is `room` bytes followed by a margin that no call is told of;
// all of it holds the guard pattern, and all of it beyond the reported
// output must hold it still.
Side call(const convert_fn &fn, void *cd, const std::string &in, size_t begin, size_t end,
          size_t room, bool flush, bool null_out, unsigned salt) {
  const size_t kMargin = 72;
  std::string buf(room + kMargin, '\0');
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = (char)guard(i, salt);
  char *ip = flush ? nullptr : const_cast<char *>(in.data()) + begin;
  size_t il = end - begin;
  char *op = null_out ? nullptr : buf.data();
  size_t ol = room;
  errno = 777;
  const size_t r = fn(cd, flush ? nullptr : &ip, &il, null_out ? nullptr : &op, &ol);
  const int e = errno;
  const size_t out_len = null_out ? 0 : (size_t)(op - buf.data());
  Side s{r, e, flush ? 0 : (size_t)(ip - in.data()) - begin, il, ol,
         null_out ? std::string() : buf.substr(0, out_len), std::string()};
  for (size_t i = out_len; i < buf.size(); ++i) {
    if ((unsigned char)buf[i] != guard(i, salt)) {
      s.overwritten = "byte " + std::to_string(i) + " of a room of " + std::to_string(room) +
                      " with " + std::to_string(out_len) + " reported";
      break;
    }
  }
  return s;
}

std::string kernel_name(const ::testing::TestParamInfo<int> &info) {
  return info.param < 0 ? std::string("chosen") : kernel_isa_name((kernel_isa)info.param);
}

// -1: the module's own call with the kernel the processor chose; else a
// kernel forced.
class FastPathDifferential : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() >= 0 && !kernel_isa_available((kernel_isa)GetParam()))
      GTEST_SKIP() << kernel_isa_name((kernel_isa)GetParam()) << " is not available here";
    fast_ = GetParam() < 0 ? convert_fn(_icv_iconv) : with_kernel((kernel_isa)GetParam());
  }
  convert_fn fast_;
};

// Runs a text through both paths in random pieces into random rooms, with
// control requests between calls, and compares every call.
void compare_on(const convert_fn &fast, std::mt19937 &rng, int word, const std::string &in,
                bool one_shot, size_t max_piece, size_t max_room, int *calls) {
  test::Handle a(word), b(word);
  if (one_shot) a.st()->via_iconvstr = b.st()->via_iconvstr = 1;
  size_t pos = 0;
  int steps = 0;
  while (steps++ < 400) {
    const int action = std::uniform_int_distribution<int>(0, 19)(rng);
    const bool flush = action == 0 || pos == in.size();
    const bool null_out = flush && action == 0 && std::uniform_int_distribution<int>(0, 1)(rng);
    if (action == 1) {  // a control request on both, between calls
      int v = std::uniform_int_distribution<int>(0, 1)(rng) ? word : word ^ GENERIC_DISCARD_NON_ID;
      ASSERT_EQ(_icv_iconvctl(a.cd(), ICVCTL_SET_FLAGS, &v), 0);
      ASSERT_EQ(_icv_iconvctl(b.cd(), ICVCTL_SET_FLAGS, &v), 0);
      continue;
    }
    const size_t end =
        std::min(in.size(), pos + std::uniform_int_distribution<size_t>(0, max_piece)(rng));
    const size_t room = std::uniform_int_distribution<size_t>(0, max_room)(rng);
    const unsigned salt = (unsigned)rng();
    const Side x = call(fast, a.cd(), in, pos, end, room, flush, null_out, salt);
    const Side y = call(generic, b.cd(), in, pos, end, room, flush, null_out, salt);
    ++*calls;
    const std::string where = "flags " + std::to_string(word) + " input " + test::hex(in) +
                              " at " + std::to_string(pos) + ".." + std::to_string(end) +
                              " room " + std::to_string(room);
    ASSERT_EQ(x.overwritten, "") << "fast path: " << where;
    ASSERT_EQ(y.overwritten, "") << "generic path: " << where;
    ASSERT_EQ(x.result, y.result) << where;
    ASSERT_EQ(x.err, y.err) << where;
    ASSERT_EQ(x.consumed, y.consumed) << where;
    ASSERT_EQ(x.in_left, y.in_left) << where;
    ASSERT_EQ(x.out_left, y.out_left) << where;
    ASSERT_EQ(test::hex(x.out), test::hex(y.out)) << where;
    std::string why;
    ASSERT_TRUE(same_state(a.st(), b.st(), &why)) << why << ": " << where;
    if (flush) {
      if (pos == in.size() && x.result == 0) break;
      continue;
    }
    pos += x.consumed;
    if (x.result == (size_t)-1 && x.err != E2BIG) pos = std::min(in.size(), pos + 4);  // skip it
  }
}

// The flag word of the nine meaningful bits for a number below 512.
int flag_word(int n) {
  static const int bits[9] = {GENERIC_STR_SKIP_NUL,   GENERIC_STR_REPLACE_ILLEGAL,
                              GENERIC_DISCARD_ILLEGAL, GENERIC_HEX_ILLEGAL,
                              GENERIC_RESTORE_ILLEGAL, GENERIC_DISCARD_NON_ID,
                              GENERIC_HEX_NON_ID,      GENERIC_RESTORE_NON_ID,
                              GENERIC_TRANSLITERATE};
  int word = 0;
  for (int b = 0; b < 9; ++b)
    if (n & (1 << b)) word |= bits[b];
  return word;
}

// Long runs of what the kernels convert, broken by what they leave to the
// loop: text of the lengths at which the vector widths and the eight-
// character groups start and end.
std::string long_run_text(std::mt19937 &rng) {
  std::vector<uint32_t> text;
  const int runs = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int r = 0; r < runs; ++r) {
    const int len = std::uniform_int_distribution<int>(0, 150)(rng);
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < len; ++i) {
      const bool ascii = kind == 0 || (kind == 2 && std::uniform_int_distribution<int>(0, 9)(rng) == 0) ||
                         (kind == 3 && std::uniform_int_distribution<int>(0, 1)(rng));
      if (ascii)
        text.push_back(std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng));
      else
        text.push_back(unicode_gb2312_tab[std::uniform_int_distribution<int>(
                                              0, UNICODE_GB2312_TAB_LEN - 1)(rng)].ucs4);
    }
    for (uint32_t c : test::random_text(rng)) text.push_back(c);
  }
  return test::to_ucs4le(text);
}

}  // namespace

TEST_P(FastPathDifferential, EveryFlagWordEveryCall) {
  std::mt19937 rng(kSeed);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    for (int t = 0; t < kTextsPerFlagWord; ++t) {
      std::string in = test::to_ucs4le(test::random_text(rng));
      if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) in += "\x41\x00";  // cut short
      // Some as the handle of a one-shot conversion, where NUL ends the text
      // and a cut last character counts as illegal.
      compare_on(fast_, rng, word, in, t % 4 == 0, 41, 60, &calls);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 100000);
}

// Long runs in pieces up to a few hundred characters and rooms that end
// anywhere in them, with every flag word of the policies and restoration.
TEST_P(FastPathDifferential, LongRunsInPiecesAndRooms) {
  std::mt19937 rng(kSeed + 1);
  int calls = 0;
  for (int n = 0; n < 512; ++n) {
    const int word = flag_word(n);
    for (int t = 0; t < 6; ++t) {
      std::string in = long_run_text(rng);
      if (t == 5) in += "\x41\x00";  // cut short
      compare_on(fast_, rng, word, in, t == 4, 1300, 700, &calls);
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 20000);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastPathDifferential,
                         ::testing::Values(-1, (int)KERNEL_AVX512, (int)KERNEL_AVX2,
                                           (int)KERNEL_SSE2, (int)KERNEL_SCALAR),
                         kernel_name);

// The kernels that ran, for the log.
TEST(FastPathKernels, ChosenIsTheBestAvailable) {
  const kernel_isa chosen = kernel_isa_chosen();
  ASSERT_TRUE(kernel_isa_available(chosen));
  for (int i = 0; i < (int)chosen; ++i) EXPECT_FALSE(kernel_isa_available((kernel_isa)i)) << i;
  EXPECT_TRUE(kernel_isa_available(KERNEL_SCALAR));
  std::string all;
  for (int i = 0; i < KERNEL_ISA_COUNT; ++i)
    if (kernel_isa_available((kernel_isa)i)) all += std::string(" ") + kernel_isa_name((kernel_isa)i);
  RecordProperty("available", all);
  RecordProperty("chosen", kernel_isa_name(chosen));
}

TEST(DirectIndex, EqualsTheBinarySearch) {
  auto check = [](uint32_t u) {
    const int i = gb2312_table_search(u);
    uint32_t inc = 0xDEAD;
    const int32_t r = ucs4_to_gb2312_inc(&inc, &u, 4);
    if (u < 0x80) return r == 4 && inc == u;
    if (i < 0) return r == 0 && inc == 0xDEAD && (u >= 0x10000 || gb2312_bmp_index.euc[u] == 0);
    const uint32_t euc = unicode_gb2312_tab[i].gb_code | 0x8080;
    const uint16_t e = gb2312_bmp_index.euc[u];
    return r == 4 && inc == euc && (uint32_t)((e & 0xFF) << 8 | e >> 8) == euc;
  };
  uint32_t wrong = 0;
  for (uint32_t u = 0; u <= 0x10FFFF; ++u)
    if (!check(u)) ++wrong;
  for (uint32_t u : {0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFF0000u, 0xFFFFFFFEu, 0xFFFFFFFFu,
                     0x1000554Au, 0x0001554Au, 0x8000554Au})
    if (!check(u)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}
