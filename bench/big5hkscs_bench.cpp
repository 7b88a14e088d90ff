// The Big5-HKSCS modules against the converters users have today, side by
// side in one process: traditional Chinese text into Big5-HKSCS from
// UCS-4LE and from UTF-8, and back. Each converter: the module (loaded the
// way a host framework loads it), the host C library's iconv(3)
// BIG5-HKSCS, ICU's Big5-HKSCS (ucnv_convertEx, from the bytes) and
// Python's big5hkscs codec (embedded: bytes.decode and str.encode).
//
// The inputs are made from the benchmark's UCS-4LE file by Python's codecs
// before any measurement. Throughput is reported as items (characters) per
// second; bench/pairs_report.py turns a JSON run into ns per character and
// ratios.
#include <string>
#include <vector>

#include "both_ways_bench.h"

// Usage: big5hkscs_bench [benchmark options] MODULE_DIR TRADITIONAL.ucs4le
int main(int argc, char **argv) {
  if (!bench::start(&argc, argv, 2, 2, "MODULE_DIR TRADITIONAL.ucs4le")) return 2;
  Py_Initialize();
  const bench::Encoding big5hkscs = {"BIG5-HKSCS", "Big5-HKSCS", "big5hkscs"};
  std::string name, ucs4;
  if (!bench::load_text(argv[2], &name, &ucs4)) return 1;
  std::vector<bench::Text> texts;
  if (!bench::add_both_ways(&texts, name, ucs4, &big5hkscs, argv[2], argv[1])) return 1;
  bench::run_both_ways(texts);
  return 0;
}
