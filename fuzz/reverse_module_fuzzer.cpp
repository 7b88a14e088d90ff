// Coverage-guided fuzz target for the GB2312 to UCS-4LE module's entry
// points. The input's layout is fuzz_support.h's, the text GB2312 bytes
// (cuts fall anywhere, also inside a pair). Besides the checks every target
// runs: no ASCII byte of the input is lost where illegal input is
// discarded, replaced or escaped, and the one-shot call agrees with a
// handle.
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernel_isa.h"

namespace {

using fuzz::fail;

// The values of the UCS-4LE output.
std::vector<uint32_t> ucs4_values(const std::string &out) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i + 4 <= out.size(); i += 4) {
    uint32_t c;
    memcpy(&c, out.data() + i, 4);
    v.push_back(c);
  }
  return v;
}

// A pair needs two bytes of 0xA1 and above, so an ASCII byte is a character
// of its own wherever it stands; with a policy for illegal input each one
// reaches the output, in order, among whatever the policy writes (but where
// escapes are restored, or text that reads as one is escaped itself).
void check_ascii_kept(const fuzz::Case &c, const test::Run &whole) {
  const int policies = GENERIC_DISCARD_ILLEGAL | GENERIC_STR_REPLACE_ILLEGAL | GENERIC_HEX_ILLEGAL;
  const int restore = GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID;
  const bool lookalikes = (c.flags & GENERIC_ESCAPE_LOOKALIKES) &&
                          (c.flags & (GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID));
  if (!(c.flags & policies) || (c.flags & restore) || lookalikes || whole.err == E2BIG) return;
  const std::vector<uint32_t> out = ucs4_values(whole.out);
  size_t k = 0;
  for (size_t i = 0; i < whole.consumed; ++i) {
    const unsigned char b = (unsigned char)c.in[i];
    if (b >= 0x80) continue;
    while (k < out.size() && out[k] != b) ++k;
    if (k == out.size()) fail("an ASCII byte of the input is lost", test::hex(c.in));
    ++k;
  }
}

// Without NUL bytes the one-shot call converts what a handle with its
// policy for illegal input converts, and a cut last character becomes '?'
// with that policy.
void check_one_shot(const fuzz::Case &c) {
  const fuzz::OneShot got = fuzz::one_shot(c.in, c.flags);
  if (memchr(c.in.data(), 0, c.in.size()) != nullptr) return;
  const bool replace = c.flags & GENERIC_STR_REPLACE_ILLEGAL;
  test::Run expected = test::run_whole(c.flags & GENERIC_STR_REPLACE_ILLEGAL, c.in, 1 << 16, 1);
  if (expected.err == EINVAL && replace) {
    expected.out += std::string("?\0\0\0", 4);
    expected.err = 0;
  }
  if (got.out != expected.out)
    fail("one-shot output", test::hex(got.out) + " vs " + test::hex(expected.out));
  if (expected.err == 0 ? (got.result != expected.total || got.in_left != 0)
                        : (got.result != (size_t)-1 || got.err != expected.err))
    fail("one-shot result", test::hex(c.in));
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
  if (!fuzz::parse(data, size, 1, &c)) return 0;
  std::vector<uint32_t> values;
  for (char b : c.in) values.push_back((unsigned char)b);
  const test::Run whole = fuzz::check_streaming(c, values);
  check_every_kernel(c);
  check_ascii_kept(c, whole);
  check_one_shot(c);
  return 0;
}
