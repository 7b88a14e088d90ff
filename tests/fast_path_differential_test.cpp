// The module's own instantiation of the loop (through _icv_iconv) against
// the generic path (_generic_iconv, both encodings through their slots):
// the same calls on two handles must give the same results, errno,
// pointers, counts, output bytes and handle state after every call.
#include <errno.h>
#include <gtest/gtest.h>

#include <random>

#include "encodings/GB2312.h"
#include "encodings/ucs_common.h"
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

using convert_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);
size_t generic(void *cd, char **i, size_t *il, char **o, size_t *ol) {
  return _generic_iconv((generic_iconv_state *)cd, i, il, o, ol);
}

Side call(convert_fn fn, void *cd, const std::string &in, size_t begin, size_t end,
          size_t room, bool flush, bool null_out) {
  std::string buf(room + 8, '\x5A');
  char *ip = flush ? nullptr : const_cast<char *>(in.data()) + begin;
  size_t il = end - begin;
  char *op = null_out ? nullptr : buf.data();
  size_t ol = room;
  errno = 777;
  const size_t r = fn(cd, flush ? nullptr : &ip, &il, null_out ? nullptr : &op, &ol);
  const int e = errno;
  Side s{r, e, flush ? 0 : (size_t)(ip - in.data()) - begin, il, ol,
         null_out ? std::string() : buf.substr(0, (size_t)(op - buf.data()))};
  // Bytes beyond what the call reports are not compared: an undone
  // character may leave some there, and both paths undo the same way.
  return s;
}

}  // namespace

TEST(FastPathDifferential, EveryFlagWordEveryCall) {
  std::mt19937 rng(kSeed);
  int calls = 0;
  for (int flags = 0; flags < 512; ++flags) {
    // The nine meaningful bits in every combination.
    static const int bits[9] = {GENERIC_STR_SKIP_NUL,   GENERIC_STR_REPLACE_ILLEGAL,
                                GENERIC_DISCARD_ILLEGAL, GENERIC_HEX_ILLEGAL,
                                GENERIC_RESTORE_ILLEGAL, GENERIC_DISCARD_NON_ID,
                                GENERIC_HEX_NON_ID,      GENERIC_RESTORE_NON_ID,
                                GENERIC_TRANSLITERATE};
    int word = 0;
    for (int b = 0; b < 9; ++b)
      if (flags & (1 << b)) word |= bits[b];
    for (int t = 0; t < kTextsPerFlagWord; ++t) {
      std::string in = test::to_ucs4le(test::random_text(rng));
      if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) in += "\x41\x00";  // cut short
      test::Handle fast(word), slow(word);
      // Some as the handle of a one-shot conversion, where NUL ends the text
      // and a cut last character counts as illegal.
      if (t % 4 == 0) fast.st()->via_iconvstr = slow.st()->via_iconvstr = 1;
      size_t pos = 0;
      int steps = 0;
      while (steps++ < 400) {
        const int action = std::uniform_int_distribution<int>(0, 19)(rng);
        const bool flush = action == 0 || pos == in.size();
        const bool null_out = flush && action == 0 && std::uniform_int_distribution<int>(0, 1)(rng);
        if (action == 1) {  // a control request on both, between calls
          int v = std::uniform_int_distribution<int>(0, 1)(rng) ? word : word ^ GENERIC_DISCARD_NON_ID;
          ASSERT_EQ(_icv_iconvctl(fast.cd(), ICVCTL_SET_FLAGS, &v), 0);
          ASSERT_EQ(_icv_iconvctl(slow.cd(), ICVCTL_SET_FLAGS, &v), 0);
          continue;
        }
        const size_t end = std::min(in.size(), pos + std::uniform_int_distribution<size_t>(0, 41)(rng));
        const size_t room = std::uniform_int_distribution<size_t>(0, 60)(rng);
        const Side a = call(_icv_iconv, fast.cd(), in, pos, end, room, flush, null_out);
        const Side b = call(generic, slow.cd(), in, pos, end, room, flush, null_out);
        ++calls;
        const std::string where = "flags " + std::to_string(word) + " input " + test::hex(in) +
                                  " at " + std::to_string(pos) + ".." + std::to_string(end) +
                                  " room " + std::to_string(room);
        ASSERT_EQ(a.result, b.result) << where;
        ASSERT_EQ(a.err, b.err) << where;
        ASSERT_EQ(a.consumed, b.consumed) << where;
        ASSERT_EQ(a.in_left, b.in_left) << where;
        ASSERT_EQ(a.out_left, b.out_left) << where;
        ASSERT_EQ(test::hex(a.out), test::hex(b.out)) << where;
        std::string why;
        ASSERT_TRUE(same_state(fast.st(), slow.st(), &why)) << why << ": " << where;
        if (flush) {
          if (pos == in.size() && a.result == 0) break;
          continue;
        }
        pos += a.consumed;
        if (a.result == (size_t)-1 && a.err != E2BIG) pos = std::min(in.size(), pos + 4);  // skip it
      }
    }
  }
  RecordProperty("calls", calls);
  EXPECT_GT(calls, 100000);
}

// The direct index gives the binary search's answer for every code point
// and for the values beyond Unicode.
TEST(FastPathDifferential, DirectIndexEqualsTheBinarySearch) {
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
