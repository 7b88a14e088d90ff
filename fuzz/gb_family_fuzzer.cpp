// Coverage-guided fuzz target for the GBK and GB18030 modules, one source
// built for each of their eight pairings against that pairing's static
// form.
//
// The input's layout is fuzz_support.h's: cuts in source characters for
// UCS-4LE, in 255ths of the text for the byte sources, where they fall
// anywhere, also inside a character. Every run checks invariants, not only
// that nothing crashes: the calls keep their counts and the room guard,
// pieces give what one call gives, the module's path gives what the generic
// path gives, and the one-shot call gives what a handle with its flags
// gives for a text that converts without error.
#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "iconv_engine/encodings.h"

namespace {

using fuzz::fail;

size_t source_unit() {
  test::Handle h;
  return h.st()->from_enc == &ucs4le_desc ? 4 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const size_t unit = source_unit();
  fuzz::Case c;
  if (!fuzz::parse(data, size, unit, &c,
                   unit == 1 ? fuzz::Cuts::in_255ths : fuzz::Cuts::in_characters))
    return 0;
  std::vector<uint32_t> values;
  bool any_nul = false;
  for (size_t i = 0; i + unit <= c.in.size(); i += unit) {
    uint32_t v = 0;
    for (size_t k = 0; k < unit; ++k) v |= (uint32_t)(unsigned char)c.in[i + k] << (8 * k);
    values.push_back(v);
    any_nul |= v == 0;
  }
  (void)fuzz::check_streaming(c, values);

  // The one-shot call knows of the flag word only its own bits: a string
  // that converts without error through a handle with those gives the same
  // in one call.
  if (!any_nul) {
    const int one_shot_flags = c.flags & GENERIC_STR_REPLACE_ILLEGAL;
    const test::Run handle = test::run_whole(one_shot_flags, c.in, 1 << 16, unit);
    if (handle.err == 0) {
      const fuzz::OneShot one = fuzz::one_shot(c.in, c.flags);
      if (one.out != handle.out)
        fail("one-shot output",
             test::hex(c.in) + ": " + test::hex(one.out) + " vs " + test::hex(handle.out));
      if (one.result != handle.total || one.in_left != 0) fail("one-shot result", test::hex(c.in));
    }
  }
  return 0;
}
