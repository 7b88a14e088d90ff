// Coverage-guided fuzz target for the UCS-4LE to GB2312 module's entry
// points. The input's layout is fuzz_support.h's, the text UCS-4LE; every
// run checks invariants, not only that nothing crashes.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "generic_iconv/module_hooks.h"
#include "kernels/kernel_isa.h"

namespace {

using fuzz::fail;

std::vector<uint32_t> code_points(const std::string &in) {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i + 4 <= in.size(); i += 4)
    cps.push_back((uint32_t)(unsigned char)in[i] | (uint32_t)(unsigned char)in[i + 1] << 8 |
                  (uint32_t)(unsigned char)in[i + 2] << 16 |
                  (uint32_t)(unsigned char)in[i + 3] << 24);
  return cps;
}

// _icv_iconvstr on the text against what a handle with the one-shot
// policies gives for the string as the one-shot call sees it.
void check_one_shot(int flags, const std::string &in) {
  const bool skip_nul = flags & GENERIC_STR_SKIP_NUL;
  const bool replace = flags & GENERIC_STR_REPLACE_ILLEGAL;
  const std::vector<uint32_t> cps = code_points(in);
  std::string seen;  // the string up to its NUL, or without its NULs
  bool stopped_at_nul = false;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == 0) {
      if (skip_nul) continue;
      stopped_at_nul = true;
      break;
    }
    seen += in.substr(4 * i, 4);
  }
  const size_t tail = stopped_at_nul ? 0 : in.size() % 4;
  test::Run expected =
      test::run_whole(flags & GENERIC_STR_REPLACE_ILLEGAL, seen + in.substr(in.size() - tail));
  if (expected.err == EINVAL && replace) {
    expected.out += "?";
    expected.err = 0;
  }

  const fuzz::OneShot got = fuzz::one_shot(in, flags);
  if (got.out != expected.out)
    fail("one-shot output", test::hex(got.out) + " vs " + test::hex(expected.out));
  if (expected.err == 0) {
    if (got.result != expected.total) fail("one-shot result");
    const bool any_nul = std::find(cps.begin(), cps.end(), 0u) != cps.end();
    if (!any_nul && got.in_left != 0) fail("one-shot left input");
  } else if (got.result != (size_t)-1 || got.err != expected.err) {
    fail("one-shot error");
  }
}

// The module's call with each kernel forced, where the processor has it.
template <kernel_isa Isa>
size_t with_kernel(void *cd, char **ip, size_t *il, char **op, size_t *ol) {
  return icv_module_iconv_with_kernel(Isa, (generic_iconv_state *)cd, ip, il, op, ol);
}
void check_every_kernel(const fuzz::Case &c) {
  static const fuzz::kernel_call all[KERNEL_ISA_COUNT] = {
      with_kernel<KERNEL_AVX512>, with_kernel<KERNEL_AVX2>, with_kernel<KERNEL_SSE2>,
      with_kernel<KERNEL_SCALAR>};
  fuzz::kernel_call available[KERNEL_ISA_COUNT];
  for (int k = 0; k < KERNEL_ISA_COUNT; ++k)
    available[k] = kernel_isa_available((kernel_isa)k) ? all[k] : nullptr;
  fuzz::check_kernels(c, available, KERNEL_ISA_COUNT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Case c;
  if (!fuzz::parse(data, size, 4, &c)) return 0;
  fuzz::check_streaming(c, code_points(c.in));
  check_every_kernel(c);
  check_one_shot(c.flags, c.in);
  return 0;
}
