// The host framework stand-in: finding modules by name and driving them.
#include <errno.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/iconv_host.h"
#include "test_support.h"

#ifndef TEST_MODULE_DIR
#error "TEST_MODULE_DIR must name the directory the module is built into"
#endif

// Drives a module through the host layer: it is found in a directory by its pair of names, opened,
// run, queried and closed. icv_host_open takes the target before the source, and the target may
// carry // suffixes that turn into flags. A handle opened here is closed by the test that opened
// it; a refused open returns null and sets errno.
TEST(HostFramework, OpensTheModuleByItsPairAndConverts) {
  icv_host *h = icv_host_open(TEST_MODULE_DIR, "GB2312", "UCS-4LE", 0);
  ASSERT_NE(h, nullptr);
  const std::string in = test::ucs4le("啊A");
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char out[8];
  char *op = out;
  size_t ol = sizeof out;
  // Both characters have a GB2312 form, so the count is 0: U+554A gives B0 A1 and U+0041 stays 41.
  EXPECT_EQ(icv_host_iconv(h, &ip, &il, &op, &ol), 0u);
  EXPECT_EQ(test::hex(std::string(out, (size_t)(op - out))), "B0 A1 41");
  icv_host_close(h);
}

TEST(HostFramework, NamesAreCaseInsensitive) {
  icv_host *h = icv_host_open(TEST_MODULE_DIR, "gb2312", "ucs-4le", 0);
  ASSERT_NE(h, nullptr);
  icv_host_close(h);
}

TEST(HostFramework, RefusesNamesThatAreNoModuleNames) {
  for (const char *bad : {"", "../lib/GB2312", "/etc/passwd", "GB%2312"}) {
    errno = 0;
    EXPECT_EQ(icv_host_open(TEST_MODULE_DIR, bad, "UCS-4LE", 0), nullptr) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
  }
  errno = 0;
  // A well-formed name with no module for it gives ENOENT, unlike the malformed names above.
  EXPECT_EQ(icv_host_open(TEST_MODULE_DIR, "KOI8-R", "UCS-4LE", 0), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(HostFramework, TargetSuffixesBecomeFlags) {
  const struct {
    const char *to;
    int rc;
    int flags;
    const char *name;
  } cases[] = {
      {"GB2312", 0, 0, "GB2312"},
      {"GB2312//IGNORE", 0, GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID, "GB2312"},
      {"GB2312//translit", 0, GENERIC_TRANSLITERATE, "GB2312"},
      {"GB2312//TRANSLIT//IGNORE", 0,
       GENERIC_TRANSLITERATE | GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID, "GB2312"},
      {"GB2312//", 0, 0, "GB2312"},
      {"GB2312//FAST", -1, 0, nullptr},
  };
  for (const auto &c : cases) {
    char name[64];
    // Starts at a value no case expects, so a successful parse that leaves flags unset is caught.
    int flags = -1;
    EXPECT_EQ(icv_parse_target(c.to, name, sizeof name, &flags), c.rc) << c.to;
    if (c.rc == 0) {
      EXPECT_EQ(flags, c.flags) << c.to;
      EXPECT_STREQ(name, c.name) << c.to;
    }
  }
  // The flags argument is 0, so the bits read back can only come from the suffix.
  icv_host *h = icv_host_open(TEST_MODULE_DIR, "GB2312//IGNORE", "UCS-4LE", 0);
  ASSERT_NE(h, nullptr);
  int flags = 0;
  EXPECT_EQ(icv_host_ctl(h, ICVCTL_GET_FLAGS, &flags), 0);
  EXPECT_EQ(flags, GENERIC_DISCARD_ILLEGAL | GENERIC_DISCARD_NON_ID);
  icv_host_close(h);
}

TEST(HostFramework, ListsThePairsOfADirectory) {
  std::set<std::string> pairs;
  const int n = icv_host_list(
      TEST_MODULE_DIR,
      [](const char *from, const char *to, void *ctx) {
        // The lambda captures nothing; the set reaches it through ctx.
        static_cast<std::set<std::string> *>(ctx)->insert(std::string(from) + " " + to);
      },
      &pairs);
  EXPECT_GE(n, 1);
  EXPECT_TRUE(pairs.count("UCS-4LE GB2312"));
}
