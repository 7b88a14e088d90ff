// Driving the generic path where escapes are written and restored: a handle
// of any two descriptors, one guarded call with the outcome it leaves, and
// a whole text as a caller converts it in pieces, carrying over what a
// call leaves and ending the text with the last call
// (_generic_iconv_end), with the invariants escapes keep.
#ifndef ESCAPE_STREAM_H
#define ESCAPE_STREAM_H

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generic_iconv/module_hooks.h"
#include "iconv_engine/encodings.h"
#include "iconv_engine/iconv_module.h"
#include "test_support.h"

namespace escape_stream {

const int HEX = GENERIC_HEX_NON_ID | GENERIC_HEX_ILLEGAL;
const int LOOK = GENERIC_ESCAPE_LOOKALIKES;
const int RNI = GENERIC_RESTORE_NON_ID, RIL = GENERIC_RESTORE_ILLEGAL;
const int WELL = GENERIC_RESTORE_WELL_FORMED;
const int ESCAPE = HEX | LOOK;
const int RESTORE = RNI | RIL | WELL;

const encoding_desc *const UTF8 = &utf8_desc;
const encoding_desc *const UCS4 = &ucs4le_desc;
const encoding_desc *const GB2312 = &gb2312_desc;
const encoding_desc *const GBK = &gbk_desc;
const encoding_desc *const GB18030 = &gb18030_desc;

inline const char *name_of(const encoding_desc *d) {
  return d == UTF8     ? "UTF-8"
         : d == UCS4   ? "UCS-4LE"
         : d == GB2312 ? "GB2312"
         : d == GBK    ? "GBK"
                       : "GB18030";
}

// A handle of any two descriptors, on the generic path.
using Pair = test::Handle;

using convert_fn = size_t (*)(generic_iconv_state *, char **, size_t *, char **, size_t *);

inline size_t module_call(generic_iconv_state *st, char **ip, size_t *il, char **op, size_t *ol) {
  return _icv_iconv(st, ip, il, op, ol);
}

// One call and what a caller sees of it.
struct Call {
  size_t result;
  int err;
  std::string out;
  size_t consumed;
  generic_iconv_outcome outcome;
};

inline Call call(generic_iconv_state *st, const std::string &in, size_t room, bool last = false,
                 convert_fn fn = _generic_iconv) {
  std::vector<char> buf(room + 16, test::kGuard);
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = buf.data();
  size_t ol = room;
  errno = 0;
  const size_t r = last ? _generic_iconv_end(st, &ip, &il, &op, &ol) : fn(st, &ip, &il, &op, &ol);
  const int e = errno;
  const size_t written = (size_t)(op - buf.data());
  EXPECT_EQ(test::stray_writes(buf.data(), written, buf.size()), "");
  EXPECT_EQ(written + ol, room);
  EXPECT_EQ((size_t)(ip - in.data()) + il, in.size());
  Call c{r, e, std::string(buf.data(), written), (size_t)(ip - in.data()), {}};
  EXPECT_EQ(_generic_iconv_outcome(st, &c.outcome), 0);
  return c;
}

// A whole text as a caller converts it: each piece (the input cut at
// `cuts`) with what the call before left of its own, every call with
// `room` bytes of room, again after E2BIG; the last piece ends the text.
struct Stream {
  std::string out;
  int err = 0;  // what stopped it, 0 when it ran to the end
  size_t restored = 0, non_identical = 0;
  std::string violation;
};

inline Stream stream(const encoding_desc *from, const encoding_desc *to, int flags,
                     const std::string &in, const std::vector<size_t> &cuts = {},
                     size_t room = 1 << 16, convert_fn fn = _generic_iconv) {
  Pair h(from, to, flags);
  generic_iconv_state *st = h.st();
  Stream s;
  std::vector<size_t> ends(cuts);
  ends.push_back(in.size());
  std::string carry;
  size_t begin = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    const bool last = k + 1 == ends.size();
    const std::string chunk = carry + in.substr(begin, ends[k] - begin);
    begin = ends[k];
    carry.clear();
    size_t at = 0;
    for (int stuck = 0;;) {
      const Call c = call(st, chunk.substr(at), room, last, fn);
      at += c.consumed;
      s.out += c.out;
      s.restored += c.outcome.restored;
      s.non_identical += c.outcome.non_identical;
      if (st->pending_len != 0 && (flags & (RNI | WELL)) == (RNI | WELL) && s.violation.empty())
        s.violation = "escape text held back";
      if (c.result != (size_t)-1) break;
      if (c.err == E2BIG) {
        if (c.out.empty() && c.consumed == 0 && ++stuck > 2) {
          s.err = E2BIG;
          return s;
        }
        continue;
      }
      if (c.err == EINVAL && !last) {
        if ((c.outcome.stop != GENERIC_STOP_INCOMPLETE ||
             c.outcome.stop_length != chunk.size() - at) &&
            s.violation.empty())
          s.violation = "EINVAL without the incomplete rest as its outcome";
        carry = chunk.substr(at);
        break;
      }
      s.err = c.err;
      return s;
    }
  }
  return s;
}

// Every split of a text in two gives what one call gives.
inline void expect_every_split(const encoding_desc *from, const encoding_desc *to, int flags,
                               const std::string &in, const std::string &whole,
                               size_t room = 1 << 16, convert_fn fn = _generic_iconv) {
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    const Stream s = stream(from, to, flags, in, {cut}, room, fn);
    ASSERT_EQ(s.err, 0) << test::hex(in) << " cut at " << cut;
    ASSERT_EQ(s.violation, "") << test::hex(in) << " cut at " << cut;
    ASSERT_EQ(test::hex(s.out), test::hex(whole))
        << name_of(from) << " to " << name_of(to) << " flags " << flags << " " << test::hex(in)
        << " cut at " << cut;
  }
}

inline std::string repeat(const std::string &s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// The escape text of bytes, NI-- or IL--, upper-case digits.
inline std::string escapes(const std::string &bytes, const char *prefix = "NI--") {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (char c : bytes) {
    s += prefix;
    s += d[(unsigned char)c >> 4];
    s += d[(unsigned char)c & 15];
  }
  return s;
}

}  // namespace escape_stream

#endif
