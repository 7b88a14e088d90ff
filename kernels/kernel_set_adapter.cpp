// FOR NOW: the kernels of today behind the set by shape, until they take
// their tables as a parameter.
#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "kernels/gb2312_ucs4_kernels.h"
#include "kernels/gb2312_utf8_kernels.h"
#include "kernels/kernels.h"
#include "kernels/ucs4_gb2312_kernels.h"
#include "kernels/utf8_gb2312_kernels.h"

namespace {

// Fits four older kernel families to the kernel_fn signature and groups them into one kernel_set
// per instruction set. Each wrapper fixes the instruction set and variant as template arguments,
// fetches the family's kernel for that set, and forwards the call. The code-point families take no
// table, so there the table's address picks the kernel; the UTF-8 ones receive the table's own
// array.
template <int Isa, unsigned V>
size_t code_points_to_double_byte(const double_byte_table *t, const unsigned char *in, size_t bytes,
                                  unsigned char *out, size_t room, size_t *w) {
  // Compared by address, not content: a copy of either table would fall through to the GB18030
  // kernel, as does every other table.
  const ucs4_gb2312_kernel *k = t == &gb2312_double_byte ? ucs4_gb2312_kernel_for((kernel_isa)Isa)
                                : t == &gbk_double_byte  ? ucs4_gbk_kernel_for((kernel_isa)Isa)
                                                         : ucs4_gb18030_kernel_for((kernel_isa)Isa);
  // This kernel counts characters where kernel_fn counts bytes. With 10 bytes it is offered 2
  // characters and the result is at most 8, so a cut word stays unconsumed.
  return 4 * k->convert[V](in, bytes / 4, out, room, w);
}
template <int Isa, unsigned V>
size_t utf8_to_double_byte(const double_byte_table *t, const unsigned char *in, size_t bytes,
                           unsigned char *out, size_t room, size_t *w) {
  const utf8_gb2312_kernel *k = utf8_gb2312_kernel_for((kernel_isa)Isa);
  return (stops_at_nul(V) ? k->convert_stopping_at_nul : k->convert)(t->forms, in, bytes, out, room,
                                                                     w);
}
template <int Isa, unsigned V>
size_t double_byte_to_code_points(const double_byte_table *t, const unsigned char *in, size_t bytes,
                                  unsigned char *out, size_t room, size_t *w) {
  // Only the GB2312 table is told apart here; GBK shares the GB18030 kernel.
  const gb2312_ucs4_kernel *k = t == &gb2312_double_byte ? gb2312_ucs4_kernel_for((kernel_isa)Isa)
                                                         : gb18030_ucs4_kernel_for((kernel_isa)Isa);
  return k->convert[V](in, bytes, out, room, w);
}
template <int Isa, unsigned V>
size_t double_byte_to_utf8(const double_byte_table *t, const unsigned char *in, size_t bytes,
                           unsigned char *out, size_t room, size_t *w) {
  const gb2312_utf8_kernel *k = gb2312_utf8_kernel_for((kernel_isa)Isa);
  return (stops_at_nul(V) ? k->convert_stopping_at_nul : k->convert)(t->pairs, in, bytes, out, room,
                                                                     w);
}

// Rows follow kernel_shape and columns the variant bits, so columns 1 and 3, which stop at
// escapes, are null for the UTF-8 shapes. Shapes after DOUBLE_BYTE_TO_UTF8 have no initialiser and
// are null in every column.
template <int Isa>
constexpr kernel_set set{{
    {code_points_to_double_byte<Isa, 0>, code_points_to_double_byte<Isa, 1>,
     code_points_to_double_byte<Isa, 2>, code_points_to_double_byte<Isa, 3>},
    {utf8_to_double_byte<Isa, 0>, nullptr, utf8_to_double_byte<Isa, 2>, nullptr},
    {double_byte_to_code_points<Isa, 0>, double_byte_to_code_points<Isa, 1>,
     double_byte_to_code_points<Isa, 2>, double_byte_to_code_points<Isa, 3>},
    {double_byte_to_utf8<Isa, 0>, nullptr, double_byte_to_utf8<Isa, 2>, nullptr},
}};

}  // namespace

const kernel_set *kernel_set_for(kernel_isa isa) {
  switch (isa) {
    case KERNEL_AVX512:
      return &set<KERNEL_AVX512>;
    case KERNEL_AVX2:
      return &set<KERNEL_AVX2>;
    case KERNEL_SSE2:
      return &set<KERNEL_SSE2>;
    default:
      return &set<KERNEL_SCALAR>;
  }
}
