/*
 * Which vector units the conversion kernels may use. Every kernel of a
 * direction is compiled into the module; the processor decides once per
 * process which of them runs.
 */
#ifndef KERNEL_ISA_H
#define KERNEL_ISA_H

#include <stddef.h>

// Best first. With the vector kernels left out of the build only the
// scalar one exists.
enum kernel_isa : int {
  KERNEL_AVX512,  // AVX-512 F, BW, VL and VBMI2, with BMI2
  KERNEL_AVX2,    // AVX2 with BMI2 and POPCNT
  KERNEL_SSE2,    // every x86-64 processor
  KERNEL_SCALAR,  // no intrinsics: any processor
  KERNEL_ISA_COUNT
};

// What a kernel stops at besides the characters it has no conversion
// for: each kernel comes in one variant for each combination. NUL is ASCII
// to every kernel but where it ends the text (a one-shot conversion).
enum kernel_variant : unsigned {
  KERNEL_PLAIN = 0,
  KERNEL_STOPS_AT_ESCAPES = 1,  // an 'N' or 'I' that may begin an escape to restore
  KERNEL_STOPS_AT_NUL = 2,
  KERNEL_VARIANTS = 4
};
constexpr bool stops_at_escapes(unsigned variant) {
  return (variant & KERNEL_STOPS_AT_ESCAPES) != 0;
}
constexpr bool stops_at_nul(unsigned variant) { return (variant & KERNEL_STOPS_AT_NUL) != 0; }

// The kernels' names, as the benchmark and the tests print them.
const char *kernel_isa_name(kernel_isa isa);

// Whether this build has the kernel and this processor can run it.
bool kernel_isa_available(kernel_isa isa);

// The best available kernel: settled by the first call in the process.
kernel_isa kernel_isa_chosen();

// The kernel a module converts with: the one the processor chose, or in a
// build of the module for the benchmark of one kernel (ICONV_MODULE_KERNEL
// defined for that module alone, hence internal linkage), that one where
// the processor has it.
static inline kernel_isa module_kernel() {
#ifdef ICONV_MODULE_KERNEL
  if (kernel_isa_available(ICONV_MODULE_KERNEL)) return ICONV_MODULE_KERNEL;
#endif
  return kernel_isa_chosen();
}

// The function that gives the kernel of an instruction set among the four
// objects <first>_<isa>_kernel of one type: the vector ones only where the
// build has them (ICONV_VECTOR_KERNELS, set for the kernels' files alone).
#if ICONV_VECTOR_KERNELS
#define KERNEL_VECTOR_CASES(first) \
  case KERNEL_AVX512:              \
    return &first##_avx512_kernel; \
  case KERNEL_AVX2:                \
    return &first##_avx2_kernel;   \
  case KERNEL_SSE2:                \
    return &first##_sse2_kernel;
#else
#define KERNEL_VECTOR_CASES(first)
#endif
#define KERNEL_SELECTOR(type, function, first) \
  const type *function(kernel_isa isa) {       \
    switch (isa) {                             \
      KERNEL_VECTOR_CASES(first)               \
      default:                                 \
        return &first##_scalar_kernel;         \
    }                                          \
  }

// Inlining that does not depend on the optimisation level: the kernels'
// inner steps must become one loop at -O2 as at -O3.
#define KERNEL_INLINE inline __attribute__((always_inline))

#endif
