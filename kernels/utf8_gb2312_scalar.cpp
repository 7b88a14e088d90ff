/*
 * The portable UTF-8 to GB2312 kernel: eight bytes of input at a time in
 * general-purpose registers, no intrinsics. It is the reference the
 * vector kernels are tested against, and what a build without them runs.
 */
#include "kernels/utf8_gb2312_kernels.h"

#include "kernels/utf8_gb2312_common.h"

namespace {

struct scalar_isa {
  static constexpr size_t block_bytes = 0;  // no block step
  template <bool StopNul>
  static KERNEL_INLINE bool block(const uint16_t *, const unsigned char *&, unsigned char *&) {
    return false;
  }
};

}  // namespace

UTF8_GB2312_KERNEL(scalar, scalar_isa)
