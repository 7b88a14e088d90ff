/*
 * The portable UCS-4LE to GB2312 kernel: plain C++, for processors without
 * the x86 vector units and for builds that leave the vector kernels out.
 */
#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "kernels/ucs4_gb2312_common.h"
#include "kernels/ucs4_gb2312_kernels.h"

namespace {

struct scalar_isa {
  template <unsigned V>
  using group = ucs4_gb2312::eight_at_a_time<V, scalar_isa>;
  static constexpr size_t block_chars = 0;
  static constexpr size_t ascii_width = 8;
  template <unsigned V>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    return ucs4_gb2312::narrow_eight_ascii_scalar<V>(p, p_end, o);
  }
  static KERNEL_INLINE bool escape_in_eight(const unsigned char *p, const unsigned char *p_end,
                                            uint64_t w0, uint64_t w1) {
    return ucs4_gb2312::escape_in_eight_scalar(p, p_end, w0, w1);
  }
  static KERNEL_INLINE uint64_t pack_four(uint64_t w, unsigned *len) {
    return ucs4_gb2312::pack_four_shifting(w, len);
  }
};

}  // namespace

UCS4_GB2312_KERNEL(ucs4_gb2312_scalar_kernel, scalar_isa, gb2312_bmp_index.euc)
UCS4_GB2312_KERNEL(ucs4_gbk_scalar_kernel, scalar_isa, gbk_ucs4_kernel_index.form)
UCS4_GB2312_KERNEL(ucs4_gb18030_scalar_kernel, scalar_isa, gb18030_ucs4_kernel_index.form)
