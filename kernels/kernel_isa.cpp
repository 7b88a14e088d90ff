/*
 * The choice of kernel: once per process, the best that the build has and
 * the processor runs, so that every handle on any thread uses the same
 * kernels.
 */
#include "kernels/kernel_isa.h"

#include <atomic>

namespace {

const char *const names[KERNEL_ISA_COUNT] = {"avx512", "avx2", "sse2", "scalar"};

#if ICONV_VECTOR_KERNELS
// What the processor has was read by libgcc's constructor when the module
// was loaded.
bool processor_runs(kernel_isa isa) {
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

}  // namespace

const char *kernel_isa_name(kernel_isa isa) {
  return isa >= 0 && isa < KERNEL_ISA_COUNT ? names[isa] : "none";
}

bool kernel_isa_available(kernel_isa isa) {
  return isa >= 0 && isa < KERNEL_ISA_COUNT && processor_runs(isa);
}

// The choice is made by the first call in the process and kept: the one
// word of the module that is written after it is loaded. Threads that race
// to make it make the same one, and the atomic keeps the race well defined.
// (An indirect function resolved at load time would need no word at all,
// but its resolver runs before sanitizer runtimes are ready.)
kernel_isa kernel_isa_chosen() {
  static std::atomic<int> chosen{-1};
  int isa = chosen.load(std::memory_order_relaxed);
  if (isa < 0) {
    isa = (int)best();
    chosen.store(isa, std::memory_order_relaxed);
  }
  return (kernel_isa)isa;
}
