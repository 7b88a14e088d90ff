/* The UCS-4LE to double-byte kernels of each instruction set this build has. */
#include "kernels/ucs4_gb2312_kernels.h"

KERNEL_SELECTOR(ucs4_gb2312_kernel, ucs4_gb2312_kernel_for, ucs4_gb2312)
KERNEL_SELECTOR(ucs4_gb2312_kernel, ucs4_gbk_kernel_for, ucs4_gbk)
KERNEL_SELECTOR(ucs4_gb2312_kernel, ucs4_gb18030_kernel_for, ucs4_gb18030)
