/*
 * The SSE2 UCS-4LE to GB2312 kernel, for every x86-64 processor: sixteen
 * ASCII characters narrowed at a time; lookups as in the scalar kernel.
 */
#include <emmintrin.h>

#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "kernels/ucs4_gb2312_common.h"
#include "kernels/ucs4_gb2312_kernels.h"

namespace {

struct sse2_isa {
  template <unsigned V>
  using group = ucs4_gb2312::eight_at_a_time<V, sse2_isa>;
  static constexpr size_t block_chars = 0;
  static constexpr size_t ascii_width = 16;
  template <unsigned V>
  static KERNEL_INLINE bool narrow_ascii(const unsigned char *p, const unsigned char *p_end,
                                         unsigned char *o) {
    const __m128i a = _mm_loadu_si128((const __m128i *)p);
    const __m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
    const __m128i c = _mm_loadu_si128((const __m128i *)(p + 32));
    const __m128i d = _mm_loadu_si128((const __m128i *)(p + 48));
    const __m128i zero = _mm_setzero_si128();
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(
            _mm_cmpeq_epi32(_mm_and_si128(any, _mm_set1_epi32((int)0xFFFFFF80)), zero)) != 0xFFFF)
      return false;
    // All below 0x80: the lanes are bytes, and one byte-wise comparison
    // finds a NUL (or a stop character) in any of them.
    const __m128i words = _mm_packs_epi32(a, b), words2 = _mm_packs_epi32(c, d);
    const __m128i bytes = _mm_packus_epi16(words, words2);
    if (stops_at_nul(V) && _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) != 0) return false;
    if (stops_at_escapes(V) &&
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('N')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('I')))) != 0 &&
        ucs4_gb2312::holds_escape(p, p_end, 16))
      return false;
    _mm_storeu_si128((__m128i *)o, bytes);
    return true;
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

UCS4_GB2312_KERNEL(ucs4_gb2312_sse2_kernel, sse2_isa, gb2312_bmp_index.euc)
UCS4_GB2312_KERNEL(ucs4_gbk_sse2_kernel, sse2_isa, gbk_ucs4_kernel_index.form)
UCS4_GB2312_KERNEL(ucs4_gb18030_sse2_kernel, sse2_isa, gb18030_ucs4_kernel_index.form)
