// Allocation failures and the transliteration library, with the allocator
// and the dynamic loader replaced for the whole test binary: allocations
// can be made to fail one at a time and every block and library reference
// is accounted for.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "test_support.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

// The allocator's bookkeeping while a test watches: which call fails and
// which blocks are live.
struct Watch {
  bool on = false;
  int calls = 0;
  int fail_at = -1;  // the index of the allocation call that fails
  void *live[64];
  int n_live = 0;
  int library_refs = 0;
  int library_loads = 0;  // dlopen calls, found or not
  bool library_present = false;
  bool symbol_present = false;
  bool clobber_errno = false;  // the loader sets errno as a failed lookup does
} watch;

int fake_library;
int fake_transliterate(uint32_t *, size_t *, const uint32_t *, size_t) { return 0; }

void *track(void *p) {
  if (p != nullptr && watch.on && watch.n_live < 64) watch.live[watch.n_live++] = p;
  return p;
}

bool should_fail() {
  if (!watch.on) return false;
  return watch.calls++ == watch.fail_at;
}

}  // namespace

extern "C" {

void *malloc(size_t n) {
  if (should_fail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return track(__libc_malloc(n));
}

void *calloc(size_t n, size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return track(__libc_calloc(n, size));
}

void *realloc(void *p, size_t n) { return __libc_realloc(p, n); }

void free(void *p) {
  for (int i = 0; i < watch.n_live; ++i)
    if (watch.live[i] == p) watch.live[i] = watch.live[--watch.n_live];
  __libc_free(p);
}

void *dlopen(const char *, int) {
  ++watch.library_loads;
  if (watch.clobber_errno) errno = ENOENT;
  if (!watch.library_present) return nullptr;
  ++watch.library_refs;
  return &fake_library;
}

void *dlsym(void *lib, const char *name) {
  if (lib == &fake_library && watch.symbol_present && strcmp(name, "transliterate") == 0)
    return (void *)&fake_transliterate;
  return nullptr;
}

int dlclose(void *lib) {
  if (lib == &fake_library) --watch.library_refs;
  return 0;
}

}  // extern "C"

namespace {

class ResourceFailure : public ::testing::Test {
 protected:
  void SetUp() override { watch = Watch(); }
  void TearDown() override { watch.on = false; }
  void start(int fail_at) {
    watch.calls = 0;
    watch.fail_at = fail_at;
    watch.n_live = 0;
    watch.on = true;
  }
};

}  // namespace

// The open makes two allocations, the record and the byte-order state word;
// each failure leaves nothing allocated and no library reference.
TEST_F(ResourceFailure, EachAllocationOfOpenCanFail) {
  for (bool library : {false, true}) {
    for (int fail_at = 0; fail_at < 2; ++fail_at) {
      watch.library_present = library;
      watch.symbol_present = library;
      watch.clobber_errno = true;
      start(fail_at);
      errno = 0;
      void *cd = _icv_open();
      const int e = errno;
      watch.on = false;
      EXPECT_EQ(cd, (void *)-1) << "failing allocation " << fail_at;
      EXPECT_EQ(e, ENOMEM) << "failing allocation " << fail_at;
      EXPECT_EQ(watch.n_live, 0) << "failing allocation " << fail_at;
      EXPECT_EQ(watch.library_refs, 0) << "failing allocation " << fail_at;
    }
  }
  // No third allocation point exists: with it armed the open succeeds.
  start(2);
  void *cd = _icv_open();
  watch.on = false;
  ASSERT_NE(cd, (void *)-1);
  EXPECT_EQ(watch.calls, 2);
  _icv_close(cd);
}

TEST_F(ResourceFailure, OpenAttrFailsLikeOpen) {
  start(1);
  errno = 0;
  EXPECT_EQ(_icv_open_attr(GENERIC_DISCARD_NON_ID, nullptr), (void *)-1);
  EXPECT_EQ(errno, ENOMEM);
  watch.on = false;
  EXPECT_EQ(watch.n_live, 0);
}

// The library is loaded by the first character that asks for it, once per
// handle, and given back by close.
TEST_F(ResourceFailure, CloseGivesBackMemoryAndTheLibrary) {
  watch.library_present = watch.symbol_present = true;
  start(-1);
  void *cd = _icv_open_attr(GENERIC_TRANSLITERATE, nullptr);
  ASSERT_NE(cd, (void *)-1);
  EXPECT_EQ(watch.n_live, 2);
  EXPECT_EQ(watch.library_refs, 0) << "loaded before any character asked for it";
  EXPECT_EQ(test::convert(cd, test::ucs4le("A啊"), 8).out, "A\xB0\xA1");
  EXPECT_EQ(watch.library_loads, 0) << "loaded for characters that GB2312 has";
  // fake_transliterate has nothing to offer: the replacement follows.
  EXPECT_EQ(test::convert(cd, test::ucs4le({0xC0, 0xC1}), 8).out, "??");
  EXPECT_EQ(test::convert(cd, test::ucs4le({0xC2}), 8).out, "?");
  EXPECT_EQ(watch.library_refs, 1);
  EXPECT_EQ(watch.library_loads, 1);
  EXPECT_EQ(((generic_iconv_state *)cd)->translit_fn, &fake_transliterate);
  _icv_close(cd);
  watch.on = false;
  EXPECT_EQ(watch.n_live, 0);
  EXPECT_EQ(watch.library_refs, 0);
}

// Only a character without a GB2312 form on a handle that transliterates
// loads the library; the other policies never need it.
TEST_F(ResourceFailure, OnlyATransliteratingHandleLoadsTheLibrary) {
  watch.library_present = watch.symbol_present = true;
  const int flags[] = {0,
                       GENERIC_DISCARD_NON_ID,
                       GENERIC_HEX_NON_ID,
                       GENERIC_TRANSLITERATE | GENERIC_HEX_NON_ID,
                       GENERIC_TRANSLITERATE | GENERIC_DISCARD_NON_ID,
                       GENERIC_HEX_ILLEGAL | GENERIC_RESTORE_NON_ID};
  for (int f : flags) {
    void *cd = _icv_open_attr(f, nullptr);
    ASSERT_NE(cd, (void *)-1);
    (void)test::convert(cd, test::ucs4le({0xC0, 0xD800, 0x41}), 64);
    _icv_close(cd);
    EXPECT_EQ(watch.library_loads, 0) << std::hex << f;
  }
  // The one-shot conversion never transliterates.
  std::string in = test::ucs4le({0xC0, 0x41});
  char out[8];
  size_t il = in.size(), ol = sizeof out;
  EXPECT_EQ(_icv_iconvstr(in.data(), &il, out, &ol, GENERIC_TRANSLITERATE), 1u);
  EXPECT_EQ(watch.library_loads, 0);
}

// A handle that failed to load the library replaces, and does not look for
// the library again; close has nothing to give back.
TEST_F(ResourceFailure, AMissingLibraryIsLookedForOncePerHandle) {
  watch.library_present = false;
  watch.clobber_errno = true;
  void *cd = _icv_open_attr(GENERIC_TRANSLITERATE, nullptr);
  ASSERT_NE(cd, (void *)-1);
  for (int i = 0; i < 3; ++i) {
    errno = 0;
    const test::Call c = test::convert(cd, test::ucs4le({0xC0, 0x41}), 8);
    EXPECT_EQ(c.out, "?A");
    EXPECT_EQ(c.result, 1u);
    EXPECT_EQ(c.err, 0) << "the loader's errno showed through";
  }
  EXPECT_EQ(watch.library_loads, 1);
  EXPECT_EQ(((generic_iconv_state *)cd)->translit_fn, nullptr);
  _icv_close(cd);
  EXPECT_EQ(watch.library_refs, 0);
  // Another handle looks for itself.
  void *other = _icv_open_attr(GENERIC_TRANSLITERATE, nullptr);
  EXPECT_EQ(test::convert(other, test::ucs4le({0xC0}), 8).out, "?");
  EXPECT_EQ(watch.library_loads, 2);
  _icv_close(other);
}

TEST_F(ResourceFailure, LibraryWithoutTheSymbolStaysLoadedUntilClose) {
  watch.library_present = true;
  watch.symbol_present = false;
  void *cd = _icv_open_attr(GENERIC_TRANSLITERATE, nullptr);
  ASSERT_NE(cd, (void *)-1);
  // Without the function, transliteration falls back to the replacement.
  EXPECT_EQ(test::convert(cd, test::ucs4le({0xC0}), 8).out, "?");
  EXPECT_EQ(test::convert(cd, test::ucs4le({0xC0}), 8).out, "?");
  EXPECT_NE(((generic_iconv_state *)cd)->translit_lib, nullptr);
  EXPECT_EQ(((generic_iconv_state *)cd)->translit_fn, nullptr);
  EXPECT_EQ(watch.library_refs, 1);
  EXPECT_EQ(watch.library_loads, 1);
  _icv_close(cd);
  EXPECT_EQ(watch.library_refs, 0);
}

// The one-shot conversion opens a handle of its own: each allocation can
// fail, and on every path the handle is gone when the call returns.
TEST_F(ResourceFailure, OneShotConversionFailsCleanlyAndAlwaysCloses) {
  for (bool library : {false, true}) {
    watch.library_present = watch.symbol_present = library;
    for (int fail_at = -1; fail_at < 2; ++fail_at) {
      std::string in = test::ucs4le("啊A");
      char out[8];
      size_t il = in.size(), ol = sizeof out;
      start(fail_at);
      errno = 0;
      const size_t r = _icv_iconvstr(in.data(), &il, out, &ol, 0);
      const int e = errno;
      watch.on = false;
      if (fail_at < 0) {
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(ol, 5u);
      } else {
        EXPECT_EQ(r, (size_t)-1) << fail_at;
        EXPECT_EQ(e, ENOMEM) << fail_at;
        EXPECT_EQ(il, in.size()) << fail_at;
      }
      EXPECT_EQ(watch.n_live, 0) << fail_at;
      EXPECT_EQ(watch.library_refs, 0) << fail_at;
    }
  }
}

TEST_F(ResourceFailure, ConversionCallsAllocateNothing) {
  void *cd = _icv_open_attr(GENERIC_HEX_NON_ID | GENERIC_RESTORE_ILLEGAL, nullptr);
  ASSERT_NE(cd, (void *)-1);
  const std::string in = test::ucs4le("啊 text \xC3\x80 IL--41 NI-");
  start(-1);
  char out[512];
  char *ip = const_cast<char *>(in.data()), *op = out;
  size_t il = in.size(), ol = sizeof out;
  EXPECT_NE(_icv_iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
  EXPECT_EQ(_icv_iconv(cd, nullptr, nullptr, &op, &ol), 0u);
  watch.on = false;
  EXPECT_EQ(watch.calls, 0);
  _icv_close(cd);
}
