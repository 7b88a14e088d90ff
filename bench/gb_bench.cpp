// The GBK and GB18030 modules against the converters users have today,
// side by side in one process, beside the GB2312 modules on the same text:
// Chinese text into GB18030, GBK and GB2312 from UCS-4LE and from UTF-8
// and back, and text with a quarter of four-byte GB18030 characters
// (Extension A, Extension B, emoji) both ways; and the Big5 modules the
// same way on traditional Chinese text. Each converter: the module
// (loaded the way a host framework loads it), the host C library's
// iconv(3), ICU (ucnv_convertEx, from the bytes) and Python's codecs
// (embedded: bytes.decode and str.encode).
//
// The inputs are made from the benchmark's UCS-4LE files by Python's codecs
// before any measurement. Throughput is reported as items (characters) per
// second; bench/pairs_report.py turns a JSON run into ns per character and
// ratios.
#include <string>
#include <vector>

#include "both_ways_bench.h"

namespace {

const bench::Encoding kGb18030 = {"GB18030", "GB18030", "gb18030"};
const bench::Encoding kGbk = {"GBK", "windows-936-2000", "gbk"};
const bench::Encoding kGb2312 = {"GB2312", "GB2312", "gb2312"};
const bench::Encoding kBig5 = {"BIG5", "windows-950-2000", "cp950"};

}  // namespace

// Usage: gb_bench [benchmark options] MODULE_DIR CHINESE.ucs4le FOUR_BYTE.ucs4le
//        [TRADITIONAL.ucs4le]
int main(int argc, char **argv) {
  if (!bench::start(&argc, argv, 3, 4,
                    "MODULE_DIR CHINESE.ucs4le FOUR_BYTE.ucs4le [TRADITIONAL.ucs4le]"))
    return 2;
  Py_Initialize();
  std::vector<bench::Text> texts;
  for (int i = 2; i < argc; ++i) {
    std::string name, ucs4;
    if (!bench::load_text(argv[i], &name, &ucs4)) return 1;
    std::vector<const bench::Encoding *> multibyte = {&kGb18030};
    if (i == 2) multibyte = {&kGb18030, &kGbk, &kGb2312};
    if (i == 4) multibyte = {&kBig5};
    for (const bench::Encoding *gb : multibyte)
      if (!bench::add_both_ways(&texts, name, ucs4, gb, argv[i], argv[1])) return 1;
  }
  bench::run_both_ways(texts);
  return 0;
}
