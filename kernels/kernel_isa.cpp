/*
 * The choice of kernel. It is made by the dynamic loader when it relocates
 * the module (an indirect function), so no state is written afterwards and
 * every handle of the process, on any thread, uses the same kernels.
 */
#include "kernels/kernel_isa.h"

namespace {

const char *const names[KERNEL_ISA_COUNT] = {"avx512", "avx2", "sse2", "scalar"};

#if ICONV_VECTOR_KERNELS
bool processor_runs(kernel_isa isa) {
  __builtin_cpu_init();
  switch (isa) {
    case KERNEL_AVX512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
             __builtin_cpu_supports("bmi2");
    case KERNEL_AVX2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
    default:
      return true;
  }
}
#else
bool processor_runs(kernel_isa isa) { return isa == KERNEL_SCALAR; }
#endif

kernel_isa best() {
  for (int i = 0; i < KERNEL_ISA_COUNT; ++i)
    if (processor_runs((kernel_isa)i)) return (kernel_isa)i;
  return KERNEL_SCALAR;
}

kernel_isa chosen_avx512() { return KERNEL_AVX512; }
kernel_isa chosen_avx2() { return KERNEL_AVX2; }
kernel_isa chosen_sse2() { return KERNEL_SSE2; }
kernel_isa chosen_scalar() { return KERNEL_SCALAR; }

}  // namespace

const char *kernel_isa_name(kernel_isa isa) {
  return isa >= 0 && isa < KERNEL_ISA_COUNT ? names[isa] : "none";
}

bool kernel_isa_available(kernel_isa isa) {
  return isa >= 0 && isa < KERNEL_ISA_COUNT && processor_runs(isa);
}

#if ICONV_VECTOR_KERNELS && defined(__ELF__) && !defined(ICONV_NO_IFUNC)
extern "C" {
// Runs while the module is relocated, before any of its code. (Not static:
// clang wants an indirect function's resolver to be a global definition.)
__attribute__((visibility("hidden"))) kernel_isa (*resolve_kernel_isa_chosen())();
kernel_isa (*resolve_kernel_isa_chosen())() {
  switch (best()) {
    case KERNEL_AVX512: return chosen_avx512;
    case KERNEL_AVX2: return chosen_avx2;
    case KERNEL_SSE2: return chosen_sse2;
    default: return chosen_scalar;
  }
}
}
kernel_isa kernel_isa_chosen() __attribute__((ifunc("resolve_kernel_isa_chosen")));
#else
kernel_isa kernel_isa_chosen() {
  (void)chosen_avx512;
  (void)chosen_avx2;
  (void)chosen_sse2;
  (void)chosen_scalar;
  return best();  // only the scalar kernel: nothing to choose
}
#endif
