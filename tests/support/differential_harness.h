// The comparison of a module's own conversion call with the generic path:
// the same calls on two handles must give the same results, errno,
// pointers, counts, output bytes and handle state after every call, and
// neither may touch the output room beyond the bytes it reports.
#ifndef DIFFERENTIAL_HARNESS_H
#define DIFFERENTIAL_HARNESS_H

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <random>

#include "encodings/UTF-8.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/module_hooks.h"
#include "kernels/kernel_isa.h"
#include "test_support.h"

namespace test {

// How many rounds of random texts the differential and streaming tests
// run: ICONV_TEST_DEPTH where it is set (the memory checkers' runs, which
// look for what the same code does wrong once, set 1), else 8.
inline int depth() {
  static const int d = [] {
    const char *v = getenv("ICONV_TEST_DEPTH");
    const int n = v != nullptr ? atoi(v) : 8;
    return n > 0 ? n : 1;
  }();
  return d;
}

}  // namespace test

namespace differential {

struct Side {
  size_t result;
  int err;
  size_t consumed, in_left, out_left;
  std::string out;
  std::string overwritten;  // where the room beyond the output was touched, or empty
};

// The private word of one side of the handle: UCS-4's byte-order state,
// UTF-8's word of whether the text has begun (0 where there is none: no
// other encoding keeps private data).
inline uint32_t private_word(const encoding_desc *enc, const void *udata) {
  if (udata == nullptr) return 0;
  if (enc == &utf8_desc) return ((const utf8_reader_state *)udata)->word;
  return *(const endianness_state *)udata & UCS_STATE_FIELDS;
}

inline bool same_state(const generic_iconv_state *a, const generic_iconv_state *b,
                       std::string *why) {
  if (a->flags != b->flags)
    *why = "flags";
  else if (a->num_non_identical != b->num_non_identical)
    *why = "num_non_identical";
  else if (a->_errno != b->_errno)
    *why = "_errno";
  else if (a->pending_len != b->pending_len ||
           memcmp(a->pending_incs, b->pending_incs, a->pending_len * 4) != 0)
    *why = "pending_incs";
  else if (a->raw_len != b->raw_len)
    *why = "raw_len";
  else if (private_word(a->from_enc, a->from_enc_udata) !=
           private_word(b->from_enc, b->from_enc_udata))
    *why = "the source's private state";
  else if (private_word(a->to_enc, a->to_enc_udata) != private_word(b->to_enc, b->to_enc_udata))
    *why = "the target's private state";
  else
    return true;
  return false;
}

using convert_fn = std::function<size_t(void *, char **, size_t *, char **, size_t *)>;
inline size_t generic(void *cd, char **i, size_t *il, char **o, size_t *ol) {
  return _generic_iconv((generic_iconv_state *)cd, i, il, o, ol);
}
inline convert_fn with_kernel(kernel_isa isa) {
  return [isa](void *cd, char **i, size_t *il, char **o, size_t *ol) {
    return icv_module_iconv_with_kernel(isa, (generic_iconv_state *)cd, i, il, o, ol);
  };
}

// The guard byte at offset i of a call's room: it differs from its
// neighbours and from call to call, so that no store of the right bytes at
// the wrong place, or of bytes read back from the room, goes unseen.
inline unsigned char guard(size_t i, unsigned salt) {
  return (unsigned char)(0x5A ^ (i * 29 + salt * 7));
}

// The room is `room` bytes followed by a margin that no call is told of;
// all of it holds the guard pattern, and all of it beyond the reported
// output must hold it still.
inline Side call(const convert_fn &fn, void *cd, const std::string &in, size_t begin, size_t end,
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
  Side s{r,
         e,
         flush ? 0 : (size_t)(ip - in.data()) - begin,
         il,
         ol,
         null_out ? std::string() : buf.substr(0, out_len),
         std::string()};
  for (size_t i = out_len; i < buf.size(); ++i) {
    if ((unsigned char)buf[i] != guard(i, salt)) {
      s.overwritten = "byte " + std::to_string(i) + " of a room of " + std::to_string(room) +
                      " with " + std::to_string(out_len) + " reported";
      break;
    }
  }
  return s;
}

inline std::string kernel_name(const ::testing::TestParamInfo<int> &info) {
  return info.param < 0 ? std::string("chosen") : kernel_isa_name((kernel_isa)info.param);
}

// -1: the module's own call with the kernel the processor chose; else a
// kernel forced. Kernels that this processor or build lacks are skipped.
class KernelTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() >= 0 && !kernel_isa_available((kernel_isa)GetParam()))
      GTEST_SKIP() << kernel_isa_name((kernel_isa)GetParam()) << " is not available here";
    fast_ = GetParam() < 0 ? convert_fn(_icv_iconv) : with_kernel((kernel_isa)GetParam());
  }
  convert_fn fast_;
};

#define DIFFERENTIAL_KERNELS \
  ::testing::Values(-1, (int)KERNEL_AVX512, (int)KERNEL_AVX2, (int)KERNEL_SSE2, (int)KERNEL_SCALAR)

// The same call on the two paths' handles: the same, and nothing touched
// beyond the output on either. `where` says which call, only when one
// differs: it is made from the whole input.
template <typename Where>
inline void expect_same(const Side &x, const Side &y, const test::Handle &a, const test::Handle &b,
                        const Where &where) {
  ASSERT_EQ(x.overwritten, "") << "fast path: " << where();
  ASSERT_EQ(y.overwritten, "") << "generic path: " << where();
  ASSERT_EQ(x.result, y.result) << where();
  ASSERT_EQ(x.err, y.err) << where();
  ASSERT_EQ(x.consumed, y.consumed) << where();
  ASSERT_EQ(x.in_left, y.in_left) << where();
  ASSERT_EQ(x.out_left, y.out_left) << where();
  ASSERT_EQ(x.out, y.out) << test::hex(x.out) << " and " << test::hex(y.out) << ": " << where();
  std::string why;
  ASSERT_TRUE(same_state(a.st(), b.st(), &why)) << why << ": " << where();
}

// Runs a text through both paths in random pieces into random rooms, with
// control requests between calls, and compares every call. A character that
// fails is stepped over by `unit` bytes (a source of variable width gives 1,
// and the next call starts wherever that lands).
inline void compare_on(const convert_fn &fast, std::mt19937 &rng, int word, const std::string &in,
                       bool one_shot, size_t max_piece, size_t max_room, int *calls,
                       size_t unit = 4) {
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
    auto where = [&] {
      return "flags " + std::to_string(word) + " input " + test::hex(in) + " at " +
             std::to_string(pos) + ".." + std::to_string(end) + " room " + std::to_string(room);
    };
    expect_same(x, y, a, b, where);
    if (::testing::Test::HasFatalFailure()) return;
    if (flush) {
      if (pos == in.size() && x.result == 0) break;
      continue;
    }
    pos += x.consumed;
    if (x.result == (size_t)-1 && x.err != E2BIG) pos = std::min(in.size(), pos + unit);  // skip it
  }
}

// One call on each of two handles, the whole of `in` with room for all of
// its output, then a flush on each: the same, call for call.
inline void compare_whole(const convert_fn &fast, int word, const std::string &in, bool one_shot) {
  test::Handle a(word), b(word);
  if (one_shot) a.st()->via_iconvstr = b.st()->via_iconvstr = 1;
  const size_t room = 8 * in.size() + 64;
  for (bool flush : {false, true}) {
    const Side x = call(fast, a.cd(), in, 0, in.size(), room, flush, false, 1);
    const Side y = call(generic, b.cd(), in, 0, in.size(), room, flush, false, 1);
    auto where = [&] {
      return std::string(flush ? "flush after " : "") + "flags " + std::to_string(word) +
             " input " + test::hex(in);
    };
    expect_same(x, y, a, b, where);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The nine meaningful bits of a flag word.
inline constexpr int kPolicyBits[9] = {
    GENERIC_STR_SKIP_NUL, GENERIC_STR_REPLACE_ILLEGAL, GENERIC_DISCARD_ILLEGAL,
    GENERIC_HEX_ILLEGAL,  GENERIC_RESTORE_ILLEGAL,     GENERIC_DISCARD_NON_ID,
    GENERIC_HEX_NON_ID,   GENERIC_RESTORE_NON_ID,      GENERIC_TRANSLITERATE};

// The nine where escapes stop a fast path: look-alikes escaped and runs
// restored only as well-formed text, the policies they work with, and
// those that change what is written.
inline constexpr int kEscapeBits[9] = {
    GENERIC_HEX_NON_ID,      GENERIC_HEX_ILLEGAL,         GENERIC_ESCAPE_LOOKALIKES,
    GENERIC_RESTORE_NON_ID,  GENERIC_RESTORE_ILLEGAL,     GENERIC_RESTORE_WELL_FORMED,
    GENERIC_DISCARD_ILLEGAL, GENERIC_STR_REPLACE_ILLEGAL, GENERIC_DISCARD_NON_ID};

// The flag word of nine bits for a number below 512: bit k of the number
// sets the k-th.
inline int flag_word(int n, const int (&bits)[9] = kPolicyBits) {
  int word = 0;
  for (int b = 0; b < 9; ++b)
    if (n & (1 << b)) word |= bits[b];
  return word;
}

}  // namespace differential

#endif
