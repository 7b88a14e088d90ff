/* Closes the region that kernels/region_begin.h opened. */
#ifndef KERNEL_REGION_OPEN
#error "no region is open"
#endif
#undef KERNEL_REGION_OPEN

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#pragma GCC diagnostic pop
#endif
