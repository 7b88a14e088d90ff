// Modules loaded side by side into one process, globally, after a library
// that defines every exported name to fail: each module's entry points must
// still reach that module's own code and convert its own direction.
//
// Usage: side_by_side_loading_test INTERPOSER MODULE_DIR FIRST SECOND
// where FIRST and SECOND name the modules (FROM%TO) in load order.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "iconv_engine/encodings.h"
#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

namespace {

// Counts failed checks across both modules. A failed check does not end the run, so one run
// reports every mismatch, and main turns the count into the exit status.
int failures = 0;

void check(bool ok, const std::string &module, const char *what) {
  if (!ok) {
    fprintf(stderr, "%s: %s\n", module.c_str(), what);
    ++failures;
  }
}

// Looks the name up through the module's own handle, which searches that library before its
// dependencies and not the global scope, so the interposer loaded earlier cannot answer. A missing
// name ends the program with status 2, apart from the 1 that main returns for failed checks.
template <typename T>
T entry(void *lib, const char *name) {
  void *p = dlsym(lib, name);
  if (p == nullptr) {
    fprintf(stderr, "%s: %s\n", name, dlerror());
    exit(2);
  }
  return reinterpret_cast<T>(p);
}

// The last two fields are symbol names, not descriptors: exercise looks them up in the module
// under test.
struct Direction {
  std::string in, out;  // a text and its conversion
  const char *from_desc, *to_desc;
};

Direction direction_of(const std::string &module) {
  // The lengths are given explicitly because the UCS-4LE text contains NUL bytes, at which a plain
  // literal would end. Its 12 bytes are three characters, the last 4A 55 00 00 for U+554A, which
  // is B0 A1 in GB2312.
  const std::string gb("AB\xB0\xA1", 4);
  const std::string ucs4("A\0\0\0B\0\0\0\x4A\x55\0\0", 12);
  if (module == "UCS-4LE%GB2312") return {ucs4, gb, "ucs4le_desc", "gb2312_desc"};
  // Any other module name is taken as GB2312 to UCS-4LE.
  return {gb, ucs4, "gb2312_desc", "ucs4le_desc"};
}

void exercise(void *lib, const std::string &module) {
  const Direction d = direction_of(module);
  auto open = entry<void *(*)(void)>(lib, "_icv_open");
  auto open_attr = entry<void *(*)(int, void *)>(lib, "_icv_open_attr");
  auto iconv = entry<size_t (*)(void *, char **, size_t *, char **, size_t *)>(lib, "_icv_iconv");
  auto iconvstr = entry<size_t (*)(char *, size_t *, char *, size_t *, int)>(lib, "_icv_iconvstr");
  auto iconvctl = entry<int (*)(void *, int, void *)>(lib, "_icv_iconvctl");
  auto close = entry<void (*)(void *)>(lib, "_icv_close");
  auto g_open = entry<int (*)(generic_iconv_state *)>(lib, "_generic_iconv_open");
  auto g_iconv = entry<size_t (*)(generic_iconv_state *, char **, size_t *, char **, size_t *)>(
      lib, "_generic_iconv");
  auto g_close = entry<void (*)(generic_iconv_state *)>(lib, "_generic_iconv_close");
  auto mbtowc = entry<int (*)(void *, wchar_t *, const char *, size_t)>(lib, "__mbtowc_euc_euccn");
  auto wctomb = entry<int (*)(void *, char *, wchar_t)>(lib, "__wctomb_euc_euccn");

  // Converts a fresh copy of the input, since the entry points take a non-const pointer. A nonzero
  // count or input left over gives "failed", which equals neither expected text, so callers need
  // only one comparison.
  auto convert = [&](void *cd, size_t (*fn)(void *, char **, size_t *, char **, size_t *)) {
    std::string in = d.in;
    char out[64];
    char *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out;
    const size_t r = fn(cd, &ip, &il, &op, &ol);
    return r == 0 && il == 0 ? std::string(out, (size_t)(op - out)) : std::string("failed");
  };

  void *cd = open();
  // The handle is compared with (void *)-1 first, so a failed open is never passed on to the
  // conversion.
  check(cd != (void *)-1 && convert(cd, iconv) == d.out, module, "_icv_open and _icv_iconv");
  int flags = 0;
  check(iconvctl(cd, ICVCTL_GET_FLAGS, &flags) == 0 && flags == 0, module, "_icv_iconvctl");
  close(cd);

  // Every character of the sample has a form in the target, so discarding must leave the output
  // unchanged. Reading the flags back shows that the attribute was stored.
  cd = open_attr(GENERIC_DISCARD_NON_ID, nullptr);
  check(cd != (void *)-1 && convert(cd, iconv) == d.out, module, "_icv_open_attr");
  check(iconvctl(cd, ICVCTL_GET_FLAGS, &flags) == 0 && flags == GENERIC_DISCARD_NON_ID, module,
        "_icv_open_attr's flags");
  close(cd);

  {
    std::string in = d.in;
    char out[64];
    size_t il = in.size(), ol = sizeof out;
    errno = 0;
    const size_t r = iconvstr(in.data(), &il, out, &ol, 0);
    // The call lowers ol by what it writes, so sizeof out - ol is the length of the output.
    check(r == 0 && il == 0 && std::string(out, sizeof out - ol) == d.out, module,
          "_icv_iconvstr");
  }

  // The state starts zeroed, and both descriptors must be in place before g_open is called. They
  // come from this module's handle, so the generic entry points run on its own tables.
  generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof *st);
  st->from_enc = entry<const encoding_desc *>(lib, d.from_desc);
  st->to_enc = entry<const encoding_desc *>(lib, d.to_desc);
  check(g_open(st) == 1, module, "_generic_iconv_open");
  check(convert(st, reinterpret_cast<size_t (*)(void *, char **, size_t *, char **, size_t *)>(
                        g_iconv)) == d.out,
        module, "_generic_iconv over the module's descriptors");
  // The state was allocated here, so it is freed here, after g_close has finished with it.
  g_close(st);
  free(st);

  wchar_t wc = 0;
  // This pair of checks is a round trip: the value expected from B0 A1 is the one that must give
  // B0 A1 back.
  check(mbtowc(nullptr, &wc, "\xB0\xA1", 2) == 2 && wc == 0x30001821, module,
        "__mbtowc_euc_euccn");
  char mb[2];
  check(wctomb(nullptr, mb, 0x30001821) == 2 && memcmp(mb, "\xB0\xA1", 2) == 0, module,
        "__wctomb_euc_euccn");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s INTERPOSER MODULE_DIR FIRST SECOND\n", argv[0]);
    return 2;
  }
  // Being first in the global scope, the interposer's definitions win any ordinary symbol lookup
  // made by the modules loaded later. RTLD_NOW binds their functions at load time.
  if (dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  void *libs[2];
  // Both modules are loaded before either is exercised, so the first is also tested with the
  // second present.
  for (int i = 0; i < 2; ++i) {
    const std::string path = std::string(argv[2]) + "/" + argv[3 + i] + ".so";
    libs[i] = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (libs[i] == nullptr) {
      fprintf(stderr, "%s\n", dlerror());
      return 2;
    }
  }
  for (int i = 0; i < 2; ++i) exercise(libs[i], argv[3 + i]);
  if (failures == 0) printf("both modules convert their own direction\n");
  return failures == 0 ? 0 : 1;
}
