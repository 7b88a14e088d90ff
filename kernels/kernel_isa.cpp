/*
 * The instruction sets of the kernels, one row each: its name, what it
 * asks of the processor (the features its folder is compiled for, from
 * the same list) and its kernels. The choice is made once per process:
 * the best that the build has and the processor runs, so that every
 * handle on any thread uses the same kernels.
 */
#include "kernels/kernel_isa.h"

#include <atomic>

#include "kernels/avx2/isa.h"
#include "kernels/avx512/isa.h"
#include "kernels/kernels.h"
#include "kernels/scalar/isa.h"
#include "kernels/sse2/isa.h"

#if ICONV_VECTOR_KERNELS
#include <cpuid.h>
#endif

namespace {

#if ICONV_VECTOR_KERNELS
// What the processor has was read by libgcc's constructor when the module
// was loaded; PREFETCHW, which that does not report everywhere, from CPUID.
bool processor_has_prfchw() {
  unsigned a, b, c, d;
  return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & bit_PRFCHW) != 0;
}
#define KERNEL_CPU_HAS(feature) KERNEL_CPU_HAS_##feature
#define KERNEL_CPU_HAS_sse2 __builtin_cpu_supports("sse2")
#define KERNEL_CPU_HAS_avx2 __builtin_cpu_supports("avx2")
#define KERNEL_CPU_HAS_bmi __builtin_cpu_supports("bmi")
#define KERNEL_CPU_HAS_bmi2 __builtin_cpu_supports("bmi2")
#define KERNEL_CPU_HAS_popcnt __builtin_cpu_supports("popcnt")
#define KERNEL_CPU_HAS_prfchw processor_has_prfchw()
#define KERNEL_CPU_HAS_avx512f __builtin_cpu_supports("avx512f")
#define KERNEL_CPU_HAS_avx512bw __builtin_cpu_supports("avx512bw")
#define KERNEL_CPU_HAS_avx512vl __builtin_cpu_supports("avx512vl")
#define KERNEL_CPU_HAS_avx512vbmi2 __builtin_cpu_supports("avx512vbmi2")
#define KERNEL_CPU_HAS_NEXT(feature) &&KERNEL_CPU_HAS(feature)
#endif

struct isa_row {
  const char *name;
  bool (*processor_runs)();
  const kernel_set *kernels;  // nullptr where the build leaves them out
};

// A vector row asks for every feature of its folder's list; where the
// build leaves the vector kernels out, it has none.
#if ICONV_VECTOR_KERNELS
#define KERNEL_RUNS(features) []() -> bool { return features(KERNEL_CPU_HAS, KERNEL_CPU_HAS_NEXT); }
#define KERNEL_VECTOR_SET(name) &name##_kernel_set
#else
#define KERNEL_RUNS(features) []() -> bool { return false; }
#define KERNEL_VECTOR_SET(name) nullptr
#endif

// By kernel_isa, best first.
const isa_row isas[KERNEL_ISA_COUNT] = {
    {"avx512", KERNEL_RUNS(KERNEL_AVX512_FEATURES), KERNEL_VECTOR_SET(avx512)},
    {"avx2", KERNEL_RUNS(KERNEL_AVX2_FEATURES), KERNEL_VECTOR_SET(avx2)},
    {"sse2", KERNEL_RUNS(KERNEL_SSE2_FEATURES), KERNEL_VECTOR_SET(sse2)},
    {"scalar", []() -> bool { return true; }, &scalar_kernel_set},
};

bool known(kernel_isa isa) { return isa >= 0 && isa < KERNEL_ISA_COUNT; }

// Which rows this build has and the processor runs, a bit each, settled by
// the first call in the process and kept: the one word of the module that
// is written after it is loaded (the processor's answers cost more than a
// call's conversion in a virtual machine). Threads that race to make it
// make the same one, and the atomic keeps the race well defined. (An
// indirect function resolved at load time would need no word at all, but
// its resolver runs before sanitizer runtimes are ready.)
constexpr unsigned kSettled = 1u << 31;
unsigned runnable() {
  static std::atomic<unsigned> word{0};
  unsigned rows = word.load(std::memory_order_relaxed);
  if (rows == 0) {
    rows = kSettled;
    for (int i = 0; i < KERNEL_ISA_COUNT; ++i)
      if (isas[i].kernels != nullptr && isas[i].processor_runs()) rows |= 1u << i;
    word.store(rows, std::memory_order_relaxed);
  }
  return rows;
}

}  // namespace

const char *kernel_isa_name(kernel_isa isa) { return known(isa) ? isas[isa].name : "none"; }

bool kernel_isa_available(kernel_isa isa) { return known(isa) && (runnable() >> isa & 1) != 0; }

// An instruction set the build leaves out has the scalar kernels, as any
// processor runs them.
const kernel_set *kernel_set_for(kernel_isa isa) {
  return known(isa) && isas[isa].kernels != nullptr ? isas[isa].kernels : &scalar_kernel_set;
}

// The best: the rows are best first, and the scalar one always runs.
kernel_isa kernel_isa_chosen() { return (kernel_isa)__builtin_ctz(runnable() & ~kSettled); }
