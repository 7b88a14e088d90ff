/*
 * Which vector units the conversion kernels may use. Every instruction
 * set's kernels are compiled into the module (one folder of kernels/
 * each); the processor decides once per process which of them run.
 */
#ifndef KERNEL_ISA_H
#define KERNEL_ISA_H

#include <stddef.h>

// Best first, as the rows of kernel_isa.cpp; the features of each are its
// folder's (kernels/<name>/isa.h). With the vector kernels left out of
// the build only the scalar ones exist.
enum kernel_isa : int {
  KERNEL_AVX512,  // AVX-512 F, BW, VL and VBMI2, with the AVX2 set
  KERNEL_AVX2,    // AVX2 with BMI, BMI2, POPCNT and PREFETCHW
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

// Inlining that does not depend on the optimisation level: the kernels'
// inner steps must become one loop at -O2 as at -O3.
#define KERNEL_INLINE inline __attribute__((always_inline))

#endif
