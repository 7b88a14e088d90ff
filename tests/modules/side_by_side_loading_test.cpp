// Modules loaded side by side into one process, globally, after a library
// that defines every exported name to fail: each module's entry points must
// still reach that module's own code and convert its own direction.
//
// Usage: side_by_side_loading_test INTERPOSER MODULE_DIR MODULE...
// where the MODULEs name the modules (FROM%TO) in load order.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "iconv_engine/encodings.h"
#include "iconv_engine/generic_iconv.h"
#include "iconv_engine/iconv_module.h"

namespace {

// Failed checks add up here and main turns the total into the exit status, so one wrong entry
// point doesn't hide the results of those after it.
int failures = 0;

void check(bool ok, const std::string &module, const char *what) {
  if (!ok) {
    fprintf(stderr, "%s: %s\n", module.c_str(), what);
    ++failures;
  }
}

// Looks the name up through the library's own handle, which searches that library before its
// dependencies and not the global scope, so the interposer's function of the same name is not what
// comes back. A missing name ends the run with status 2, since nothing after it could be called.
template <typename T>
T entry(void *lib, const char *name) {
  void *p = dlsym(lib, name);
  if (p == nullptr) {
    fprintf(stderr, "%s: %s\n", name, dlerror());
    exit(2);
  }
  return reinterpret_cast<T>(p);
}

struct Direction {
  std::string in, out;  // a text and its conversion
  const char *from_desc, *to_desc;
};

// "AB" and U+554A in each encoding, with the name of its descriptor; and
// where an encoding has them, U+9555 and U+20AC after those, which GB2312
// lacks and GBK and GB18030 write each their own way (Big5-HKSCS lacks
// U+9555, a simplified form).
struct Encoding {
  const char *name;
  std::string text;
  std::string wider;
  const char *desc;
};
// The lengths are explicit because UCS-4LE text is full of NULs, at which a plain C string would
// end: "AB" and U+554A take 3 * 4 = 12 bytes there, and the wider text 5 * 4 = 20. An empty wider
// text marks an encoding that is tested with the short one only.
const Encoding kEncodings[] = {
    {"GB2312", std::string("AB\xB0\xA1", 4), "", "gb2312_desc"},
    {"UCS-4LE", std::string("A\0\0\0B\0\0\0\x4A\x55\0\0", 12),
     std::string("A\0\0\0B\0\0\0\x4A\x55\0\0\x55\x95\0\0\xAC\x20\0\0", 20), "ucs4le_desc"},
    {"UTF-8", std::string("AB\xE5\x95\x8A", 5),
     std::string("AB\xE5\x95\x8A\xE9\x95\x95\xE2\x82\xAC", 11), "utf8_desc"},
    {"GBK", std::string("AB\xB0\xA1", 4), std::string("AB\xB0\xA1\xE9\x46\x80", 7), "gbk_desc"},
    {"GB18030", std::string("AB\xB0\xA1", 4), std::string("AB\xB0\xA1\xE9\x46\xA2\xE3", 8),
     "gb18030_desc"},
    {"BIG5", std::string("AB\xB0\xDA", 4), "", "big5_desc"},
    {"BIG5-HKSCS", std::string("AB\xB0\xDA", 4), "", "big5hkscs_desc"},
};

// Splits the name at '%' and compares both halves whole, so BIG5 does not match BIG5-HKSCS. For
// GB2312%UCS-4LE the '%' is at 6: characters 0..5 name the source, those from 7 on the target.
Direction direction_of(const std::string &module) {
  const size_t pct = module.find('%');
  const Encoding *from = nullptr, *to = nullptr;
  for (const Encoding &e : kEncodings) {
    if (module.compare(0, pct, e.name) == 0) from = &e;
    if (module.compare(pct + 1, std::string::npos, e.name) == 0) to = &e;
  }
  if (from == nullptr || to == nullptr) {
    fprintf(stderr, "%s: no test text for this pairing\n", module.c_str());
    exit(2);
  }
  // The wider text needs both sides to have it. GBK%GB18030 uses it, and its last character must
  // change from 80 to A2 E3; GB2312%UTF-8 falls back to the short text.
  if (!from->wider.empty() && !to->wider.empty())
    return {from->wider, to->wider, from->desc, to->desc};
  return {from->text, to->text, from->desc, to->desc};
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

  // Gives "failed", which equals no expected text, when the call returns anything but 0 or leaves
  // input unread, so callers need only compare with d.out.
  auto convert = [&](void *cd, size_t (*fn)(void *, char **, size_t *, char **, size_t *)) {
    std::string in = d.in;
    char out[64];
    char *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out;
    const size_t r = fn(cd, &ip, &il, &op, &ol);
    return r == 0 && il == 0 ? std::string(out, (size_t)(op - out)) : std::string("failed");
  };

  void *cd = open();
  check(cd != (void *)-1 && convert(cd, iconv) == d.out, module, "_icv_open and _icv_iconv");
  int flags = 0;
  check(iconvctl(cd, ICVCTL_GET_FLAGS, &flags) == 0 && flags == 0, module, "_icv_iconvctl");
  close(cd);

  cd = open_attr(GENERIC_DISCARD_NON_ID, nullptr);
  check(cd != (void *)-1 && convert(cd, iconv) == d.out, module, "_icv_open_attr");
  // The flags variable holds 0 from the first handle, so a request that succeeds without writing
  // the value fails here too.
  check(iconvctl(cd, ICVCTL_GET_FLAGS, &flags) == 0 && flags == GENERIC_DISCARD_NON_ID, module,
        "_icv_open_attr's flags");
  close(cd);

  {
    std::string in = d.in;
    char out[64];
    size_t il = in.size(), ol = sizeof out;
    errno = 0;
    const size_t r = iconvstr(in.data(), &il, out, &ol, 0);
    // The one-shot call moves no pointers; the bytes written are the room it used up. For 12 bytes
    // of output, ol falls from 64 to 52.
    check(r == 0 && il == 0 && std::string(out, sizeof out - ol) == d.out, module, "_icv_iconvstr");
  }

  // The caller owns this state: it is zeroed and given both descriptors before the open, and freed
  // only after the close.
  generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof *st);
  st->from_enc = entry<const encoding_desc *>(lib, d.from_desc);
  st->to_enc = entry<const encoding_desc *>(lib, d.to_desc);
  check(g_open(st) == 1, module, "_generic_iconv_open");
  check(convert(st, reinterpret_cast<size_t (*)(void *, char **, size_t *, char **, size_t *)>(
                        g_iconv)) == d.out,
        module, "_generic_iconv over the module's descriptors");
  g_close(st);
  free(st);

  // The EUC-CN helpers, where the module exports them.
  if (dlsym(lib, "__mbtowc_euc_euccn") == nullptr) return;
  auto mbtowc = entry<int (*)(void *, wchar_t *, const char *, size_t)>(lib, "__mbtowc_euc_euccn");
  auto wctomb = entry<int (*)(void *, char *, wchar_t)>(lib, "__wctomb_euc_euccn");
  wchar_t wc = 0;
  // The expected value holds the low seven bits of each byte: 0x30 << 7 | 0x21 is 0x1821, under a
  // fixed 0x30000000.
  check(mbtowc(nullptr, &wc, "\xB0\xA1", 2) == 2 && wc == 0x30001821, module, "__mbtowc_euc_euccn");
  char mb[2];
  check(wctomb(nullptr, mb, 0x30001821) == 2 && memcmp(mb, "\xB0\xA1", 2) == 0, module,
        "__wctomb_euc_euccn");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s INTERPOSER MODULE_DIR MODULE...\n", argv[0]);
    return 2;
  }
  const int n = argc - 3;
  // The interposer must come first: global symbols are searched in load order, so a module that
  // reached its own exported functions through that search would get the failing ones.
  if (dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  std::vector<void *> libs((size_t)n);
  // Every module is loaded before the first is exercised, so each is tested with all the others'
  // names in the global scope as well.
  for (int i = 0; i < n; ++i) {
    const std::string path = std::string(argv[2]) + "/" + argv[3 + i] + ".so";
    libs[(size_t)i] = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (libs[(size_t)i] == nullptr) {
      fprintf(stderr, "%s\n", dlerror());
      return 2;
    }
  }
  for (int i = 0; i < n; ++i) exercise(libs[(size_t)i], argv[3 + i]);
  if (failures == 0) printf("every module converts its own direction\n");
  // Status 1 means a failed check; 2 is kept for bad usage, a library that won't load, a missing
  // symbol or an unknown pairing.
  return failures == 0 ? 0 : 1;
}
