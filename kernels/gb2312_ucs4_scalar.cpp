/* The portable GB2312 to UCS-4LE kernel: plain C++. */
#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "kernels/gb2312_ucs4_common.h"
#include "kernels/gb2312_ucs4_kernels.h"

namespace {

// Scalar steps for the shared loop in run: zero window sizes compile out its window branch,
// leaving ASCII runs, groups of pairs and single characters.
struct scalar_isa {
  static constexpr size_t window_bytes = 0, window_input = 0, window_room = 0;
  // The width must match the sixteen bytes ascii_stops_scalar tests, and the group the eight pairs
  // pairs_scalar may read without bounds checks.
  static constexpr size_t ascii_width = 16, ascii_chunk = 1, pair_group = 8;
  template <unsigned V>
  static KERNEL_INLINE uint64_t ascii_stops(const unsigned char *p) {
    return gb2312_ucs4::ascii_stops_scalar<V>(p);
  }
  static KERNEL_INLINE void widen_chunk(const unsigned char *p, unsigned char *o) {
    gb2312_ucs4::store32(o, p[0]);
  }
  // Three mapped pairs before an unmapped one advance p by 6 and o by 12; 0 sends run to
  // convert_one.
  static KERNEL_INLINE size_t pairs(const uint16_t *table, const unsigned char *&p,
                                    unsigned char *&o) {
    return gb2312_ucs4::pairs_scalar(table, p, o);
  }
  template <unsigned V>
  static bool windows(const uint16_t *, const unsigned char *&, const unsigned char *,
                      unsigned char *&, const unsigned char *) {
    return false;
  }
};

}  // namespace

GB2312_UCS4_KERNEL(gb2312_ucs4_scalar_kernel, scalar_isa, gb2312_pairs.ucs4)
GB2312_UCS4_KERNEL(gb18030_ucs4_scalar_kernel, scalar_isa, gb18030_pair_index.ucs4)
