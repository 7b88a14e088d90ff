// Which conversion kernels this processor has and which one the modules
// chose, for the benchmark's report (and, run under callgrind, which one
// the instruction counts are for).
#include <stdio.h>

#include "kernels/kernel_isa.h"

int main() {
  printf("chosen: %s; available:", kernel_isa_name(kernel_isa_chosen()));
  for (int i = 0; i < KERNEL_ISA_COUNT; ++i)
    if (kernel_isa_available((kernel_isa)i)) printf(" %s", kernel_isa_name((kernel_isa)i));
  printf("\n");
  return 0;
}
