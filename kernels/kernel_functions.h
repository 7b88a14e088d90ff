/*
 * How a folder of kernels (one instruction set) gives its kernels: each is
 * one function template of the kernel_fn signature with the variant
 * (kernel_variant) as its parameter, declared in the folder's isa.h with
 * KERNEL_DECLARE, defined in its kernels.cpp (KERNEL_DEFINE: a shape's
 * run<Steps, V> with the folder's steps) and taken into its kernel_set by
 * KERNEL_ROW. The external linkage lets a folder that lacks a shape of its
 * own put a lower instruction set's kernel in its row.
 */
#ifndef KERNEL_FUNCTIONS_H
#define KERNEL_FUNCTIONS_H

#include <stddef.h>

#include "kernels/kernels.h"

#define KERNEL_PARAMETERS                                                                    \
  const double_byte_table *table, const unsigned char *in, size_t bytes, unsigned char *out, \
      size_t room, size_t *written
#define KERNEL_ARGUMENTS table, in, bytes, out, room, written

#define KERNEL_DECLARE(name) \
  template <unsigned V>      \
  size_t name(KERNEL_PARAMETERS)

// The variants a row holds: all four, or of a shape of a byte source that
// leaves escapes to its caller (see kernels.h) the plain one and the one
// that stops at NUL.
#define KERNEL_INSTANTIATE_WITHOUT_ESCAPES(name)         \
  template size_t name<KERNEL_PLAIN>(KERNEL_PARAMETERS); \
  template size_t name<KERNEL_STOPS_AT_NUL>(KERNEL_PARAMETERS)
#define KERNEL_INSTANTIATE(name)                                    \
  KERNEL_INSTANTIATE_WITHOUT_ESCAPES(name);                         \
  template size_t name<KERNEL_STOPS_AT_ESCAPES>(KERNEL_PARAMETERS); \
  template size_t name<KERNEL_STOPS_AT_ESCAPES | KERNEL_STOPS_AT_NUL>(KERNEL_PARAMETERS)

#define KERNEL_DEFINE_RUN(name, shape, Steps)      \
  template <unsigned V>                            \
  size_t name(KERNEL_PARAMETERS) {                 \
    return shape::run<Steps, V>(KERNEL_ARGUMENTS); \
  }
#define KERNEL_DEFINE(name, shape, Steps) \
  KERNEL_DEFINE_RUN(name, shape, Steps)   \
  KERNEL_INSTANTIATE(name)
#define KERNEL_DEFINE_WITHOUT_ESCAPES(name, shape, Steps) \
  KERNEL_DEFINE_RUN(name, shape, Steps)                   \
  KERNEL_INSTANTIATE_WITHOUT_ESCAPES(name)

// A kernel's variants as a kernel_set's row holds them, by kernel_variant.
#define KERNEL_ROW(name)                                                          \
  {                                                                               \
    name<KERNEL_PLAIN>, name<KERNEL_STOPS_AT_ESCAPES>, name<KERNEL_STOPS_AT_NUL>, \
        name<KERNEL_STOPS_AT_ESCAPES | KERNEL_STOPS_AT_NUL>                       \
  }
#define KERNEL_ROW_WITHOUT_ESCAPES(name) \
  { name<KERNEL_PLAIN>, nullptr, name<KERNEL_STOPS_AT_NUL>, nullptr }

#endif
