// Helpers for driving the module's entry points from tests.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <errno.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

namespace test {

// UCS-4LE bytes of the given code points.
inline std::string ucs4le(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps)
    for (int i = 0; i < 4; ++i) s.push_back((char)(c >> (8 * i)));
  return s;
}

// UCS-4LE bytes of an ASCII or UTF-8 text.
inline std::string ucs4le(const std::string &utf8) {
  std::string s;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = (unsigned char)utf8[i];
    uint32_t c;
    int n;
    if (b < 0x80) { c = b; n = 1; }
    else if (b < 0xE0) { c = b & 0x1F; n = 2; }
    else if (b < 0xF0) { c = b & 0x0F; n = 3; }
    else { c = b & 0x07; n = 4; }
    for (int k = 1; k < n; ++k) c = c << 6 | ((unsigned char)utf8[i + k] & 0x3F);
    i += (size_t)n;
    for (int k = 0; k < 4; ++k) s.push_back((char)(c >> (8 * k)));
  }
  return s;
}

inline std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s.push_back((char)b);
  return s;
}

inline std::string hex(const std::string &s) {
  static const char d[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    if (!h.empty()) h.push_back(' ');
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

// An open module handle, closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(int flags = 0) : cd_(flags ? _icv_open_attr(flags, nullptr) : _icv_open()) {}
  ~Handle() {
    if (cd_ != (void *)-1) _icv_close(cd_);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  void *cd() const { return cd_; }
  generic_iconv_state *st() const { return (generic_iconv_state *)cd_; }

 private:
  void *cd_;
};

// What one conversion call did.
struct Call {
  size_t result;
  int err;             // errno after the call
  std::string out;     // bytes written (counted by the output pointer)
  size_t consumed;     // input bytes consumed
  size_t in_left;      // *inbytesleft afterwards
  size_t out_left;     // *outbytesleft afterwards
};

inline Call convert(void *cd, const std::string &in, size_t room) {
  std::vector<char> buf(room + 1, '\x5A');
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = buf.data();
  size_t ol = room;
  errno = 12345;
  const size_t r = _icv_iconv(cd, &ip, &il, &op, &ol);
  const int e = errno;
  return {r, e, std::string(buf.data(), (size_t)(op - buf.data())),
          (size_t)(ip - in.data()), il, ol};
}

inline Call flush(void *cd, size_t room) {
  std::vector<char> buf(room + 1, '\x5A');
  char *op = buf.data();
  size_t ol = room;
  errno = 12345;
  const size_t r = _icv_iconv(cd, nullptr, nullptr, &op, &ol);
  const int e = errno;
  return {r, e, std::string(buf.data(), (size_t)(op - buf.data())), 0, 0, ol};
}

// The whole conversion of a text as a caller would run it: every piece of
// input in turn through an output buffer of `room` bytes, draining it and
// calling again after E2BIG, then a flush. Stops at the first other error.
struct Run {
  std::string out;
  size_t total = 0;      // characters without an identical form, over all calls
  int err = 0;           // the error that stopped the run, 0 if none
  size_t consumed = 0;   // input bytes consumed when it stopped
  std::vector<size_t> held;  // escape characters held back after each piece
};

inline Run run_pieces(int flags, const std::string &in, const std::vector<size_t> &cuts,
                      size_t room) {
  Handle h(flags);
  Run run;
  std::vector<char> buf(room);
  size_t begin = 0;
  std::vector<size_t> ends(cuts);
  ends.push_back(in.size());
  for (size_t end : ends) {
    char *ip = const_cast<char *>(in.data()) + begin;
    size_t il = end - begin;
    while (true) {
      char *op = buf.data();
      size_t ol = room;
      char *const ip_before = ip;
      const size_t r = _icv_iconv(h.cd(), &ip, &il, &op, &ol);
      const int e = errno;
      if (r == (size_t)-1 && e == E2BIG && op == buf.data() && ip == ip_before) {
        run.err = E2BIG;  // one character's output is larger than the buffer
        run.consumed = (size_t)(ip - in.data());
        return run;
      }
      run.out.append(buf.data(), (size_t)(op - buf.data()));
      if (r != (size_t)-1) {
        run.total += r;
        run.held.push_back(h.st()->pending_len);
        break;
      }
      // A failed call returns no count; the handle keeps the count of the
      // characters it did convert.
      run.total += h.st()->num_non_identical;
      if (e != E2BIG) {
        run.err = e;
        run.consumed = (size_t)(ip - in.data());
        return run;
      }
    }
    begin = end;
  }
  run.consumed = in.size();
  while (true) {
    char *op = buf.data();
    size_t ol = room;
    const size_t r = _icv_iconv(h.cd(), nullptr, nullptr, &op, &ol);
    run.out.append(buf.data(), (size_t)(op - buf.data()));
    if (r != (size_t)-1) break;
    if (op == buf.data()) {  // what is held back is larger than the buffer
      run.err = errno;
      break;
    }
  }
  return run;
}

inline Run run_whole(int flags, const std::string &in, size_t room = 1 << 16) {
  return run_pieces(flags, in, {}, room);
}

}  // namespace test

#endif
