/*
 * Conversions through the modules of the build as a host framework loads
 * them: one call and a flush, with a handle kept open per pairing and
 * flags (the flush returns it to its initial state), closed at exit.
 */
#ifndef HOST_SUPPORT_H
#define HOST_SUPPORT_H

#include <errno.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/iconv_host.h"

namespace test {

struct HostConverted {
  size_t result;
  int err;
  std::string out;
  size_t consumed;
};

inline HostConverted convert_through_host(const char *module_dir, const char *from, const char *to,
                                          int flags, const std::string &in) {
  struct OpenHandles {
    std::map<std::string, icv_host *> by_pairing;
    ~OpenHandles() {
      for (auto &entry : by_pairing) icv_host_close(entry.second);
    }
  };
  static OpenHandles handles;
  icv_host *&h = handles.by_pairing[std::string(from) + " " + to + " " + std::to_string(flags)];
  if (h == nullptr) h = icv_host_open(module_dir, to, from, flags);
  EXPECT_NE(h, nullptr) << from << " to " << to;
  if (h == nullptr) return {(size_t)-1, errno, "", 0};
  std::string out(8 * in.size() + 64, '\0');
  char *ip = const_cast<char *>(in.data()), *op = out.data();
  size_t il = in.size(), ol = out.size();
  errno = 0;
  const size_t r = icv_host_iconv(h, &ip, &il, &op, &ol);
  const int e = errno;
  icv_host_iconv(h, nullptr, nullptr, &op, &ol);
  out.resize(out.size() - ol);
  return {r, e, out, (size_t)(ip - in.data())};
}

}  // namespace test

#endif
