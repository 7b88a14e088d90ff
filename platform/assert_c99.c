/*
 * Stand-in for the host C library's assertion-failure routine. It writes one
 * line to standard error and aborts, like assert(3), so a broken invariant in
 * a caller's process ends it with the same report on every host.
 */
#include "icv_assert.h"

#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("hidden"))) void __assert_c99(const char *expr, const char *file,
                                                        int line, const char *func) {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d, function %s\n", expr, file, line, func);
  fflush(stderr);
  abort();
}
