/*
 * Opens the region of a folder's kernels.cpp that is compiled for the
 * folder's instruction set, the features of its isa.h: the file defines
 * KERNEL_REGION_FEATURES as that list before it includes this, and
 * kernels/region_end.h closes the region. kernel_isa.cpp asks the
 * processor for the same list before the kernels run, so the two cannot
 * differ.
 *
 * Everything of external linkage that the kernels call
 * (encodings/utf8_form.h) must be included before the region: a copy of an
 * inline function compiled here for these features could stand in for
 * every other at link time. The intrinsics are included here, after the diagnostic setting
 * and before the features, as their headers need.
 */
#ifndef KERNEL_REGION_FEATURES
#error "define KERNEL_REGION_FEATURES as the folder's list of features"
#endif
#ifdef KERNEL_REGION_OPEN
#error "a region is already open"
#endif
#define KERNEL_REGION_OPEN 1

// The list as the one string the target takes: "a,b,c".
#define KERNEL_FEATURE_STRING_FIRST(feature) #feature
#define KERNEL_FEATURE_STRING_NEXT(feature) "," #feature
#define KERNEL_REGION_TARGET \
  KERNEL_REGION_FEATURES(KERNEL_FEATURE_STRING_FIRST, KERNEL_FEATURE_STRING_NEXT)
#define KERNEL_PRAGMA(text) _Pragma(#text)
#define KERNEL_EXPANDED_PRAGMA(text) KERNEL_PRAGMA(text)

// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the
// merge source of unmasked forms, which -Wmaybe-uninitialized reports
// where they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#if defined(__clang__)
KERNEL_EXPANDED_PRAGMA(clang attribute push(__attribute__((target(KERNEL_REGION_TARGET))),
                                            apply_to = function))
#else
#pragma GCC push_options
KERNEL_EXPANDED_PRAGMA(GCC target(KERNEL_REGION_TARGET))
#endif
