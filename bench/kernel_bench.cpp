// Each conversion kernel of one module, forced in turn, side by side with
// the host C library's iconv(3) in one process: the figures of a kernel
// that the processor would not choose (the AVX2 one on a processor with
// AVX-512) come from here. Built once for each pairing it measures
// (KERNEL_BENCH_FROM to KERNEL_BENCH_TO, linked with that pairing's static
// form), on UCS-4LE texts made into the source's form here; and with
// KERNEL_BENCH_SHAPES every kernel alone, by shape, table and instruction
// set, on the UCS-4LE texts in each shape's source form. Names:
// converter/text/mode, and for the kernels alone
// shape/table/isa/text/variant; beside them, clock/dependent-adds times
// the core clock in the same run, so that the report can give cycles.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "encodings/GB18030.h"
#include "encodings/UTF-8.h"
#include "encodings/big5_tables.h"
#include "encodings/double_byte_utf8_forms.h"
#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernel_isa.h"
#include "kernels/kernels.h"

namespace {

using bench::feed;
using bench::read_file;

#ifndef KERNEL_BENCH_SHAPES
#define KERNEL_BENCH_SHAPES 0
#endif
#ifndef KERNEL_BENCH_FROM
#define KERNEL_BENCH_FROM "UCS-4LE"
#endif
#ifndef KERNEL_BENCH_TO
#define KERNEL_BENCH_TO "GB2312"
#endif
const char *const kFrom = KERNEL_BENCH_FROM, *const kTo = KERNEL_BENCH_TO;

// Each encoding's table as its pairings to UTF-8 give it, with the UTF-8
// forms that the kernels of that shape read and the others leave.
struct Table {
  const char *name;
  const double_byte_table *table;
};
// The shapes to four-byte forms take GB 18030's whole forms as the pairs
// (kernels/kernels.h), and only they.
constexpr gb18030_whole_forms_table kWholeForms = gb18030_encoding::whole_forms();
constexpr double_byte_table kFourByteTable{
    gb18030_double_byte.forms, kWholeForms.half, 0x81, 0xFE, 0x40, 0xFE};
const Table kTables[] = {{"gb2312", &with_utf8_forms<&gb2312_double_byte>::table},
                         {"gbk", &with_utf8_forms<&gbk_double_byte>::table},
                         {"gb18030", &with_utf8_forms<&gb18030_double_byte>::table},
                         {"big5", &with_utf8_forms<&big5_double_byte>::table},
                         {"gb18030-four-byte", &kFourByteTable}};
bool four_byte_shape(unsigned shape) {
  return shape == CODE_POINTS_TO_FOUR_BYTE_FORMS || shape == UTF8_TO_FOUR_BYTE_FORMS;
}
bool words_shape(unsigned shape) {
  return shape == CODE_POINTS_TO_DOUBLE_BYTE || shape == CODE_POINTS_TO_FOUR_BYTE_FORMS;
}
bool utf8_shape(unsigned shape) {
  return shape == UTF8_TO_DOUBLE_BYTE || shape == UTF8_TO_FOUR_BYTE_FORMS;
}
const char *const kShapeNames[KERNEL_SHAPES] = {
    "code-points-to-double-byte", "utf8-to-double-byte",
    "double-byte-to-code-points", "double-byte-to-utf8",
    "double-byte-to-double-byte", "four-byte-forms-to-code-points",
    "four-byte-forms-to-utf8",    "code-points-to-four-byte-forms",
    "utf8-to-four-byte-forms"};

// The text in the source form of a shape: code points as they are, their
// UTF-8, or their bytes in the table's encoding (a character without a
// form there left out).
std::string source_text(kernel_shape shape, const double_byte_table *table,
                        const std::string &ucs4) {
  if (words_shape(shape)) return ucs4;
  std::string out;
  for (size_t i = 0; i + 4 <= ucs4.size(); i += 4) {
    uint32_t u;
    memcpy(&u, ucs4.data() + i, 4);
    if (utf8_shape(shape)) {
      unsigned char mb[4];
      out.append((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
    } else if (u < 0x80) {
      out += (char)u;
    } else if (u < 0x10000 && table->forms[u] > 0xFF) {
      out += (char)(table->forms[u] & 0xFF);
      out += (char)(table->forms[u] >> 8);
    }
  }
  return out;
}

// The length of the character at p that a kernel stopped before, which
// the benchmark steps over as a conversion's loop would.
size_t character_length(kernel_shape shape, const unsigned char *p, size_t left) {
  size_t n = 1;
  if (words_shape(shape))
    n = 4;
  else if (utf8_shape(shape))
    while (n < left && (p[n] & 0xC0) == 0x80) ++n;
  else if (p[0] >= 0x80)
    n = 2;
  return n < left ? n : left;
}

// The characters of a text in the form of the shape's source.
size_t count_chars(kernel_shape shape, const std::string &in) {
  const unsigned char *p = (const unsigned char *)in.data();
  size_t chars = 0;
  for (size_t i = 0; i < in.size(); i += character_length(shape, p + i, in.size() - i)) ++chars;
  return chars;
}

// The module's source as a kernel's shape reads it: code points, UTF-8,
// or the bytes of the double-byte encoding of that name (the table its
// text is made with).
kernel_shape source_shape() {
  if (strcmp(kFrom, "UCS-4LE") == 0) return CODE_POINTS_TO_DOUBLE_BYTE;
  if (strcmp(kFrom, "UTF-8") == 0) return UTF8_TO_DOUBLE_BYTE;
  return DOUBLE_BYTE_TO_CODE_POINTS;
}
const double_byte_table *source_table() {
  for (const Table &t : kTables)
    if (strcasecmp(t.name, kFrom) == 0) return t.table;
  return &gb2312_double_byte;
}

struct Text {
  std::string name, in;
  size_t chars = 0;
};

std::vector<Text> &texts() {
  static std::vector<Text> t;
  return t;
}

// Room for the longest output of any target (four bytes a character).
size_t out_size(const Text *t) { return 4 * t->chars + 64; }

// A kernel forced on the module's own handle; a character it cannot
// convert becomes '?' as the module's default policy makes it. flags: as
// _icv_open_attr takes them (escape restoration of both kinds, or none).
void BM_kernel_flags(benchmark::State &state, const Text *t, bool pieces, kernel_isa isa,
                     int flags) {
  generic_iconv_state *st =
      (generic_iconv_state *)(flags != 0 ? _icv_open_attr(flags, nullptr) : _icv_open());
  if (st == nullptr || st == (generic_iconv_state *)-1) {
    state.SkipWithError("cannot open the module's handle");
    return;
  }
  std::string out(out_size(t), '\0');
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(t->in, pieces,
         [&](char **in, size_t *n) { icv_module_iconv_with_kernel(isa, st, in, n, &o, &room); });
    icv_module_iconv_with_kernel(isa, st, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  _icv_close(st);
}

void BM_kernel(benchmark::State &state, const Text *t, bool pieces, kernel_isa isa) {
  BM_kernel_flags(state, t, pieces, isa, 0);
}
void BM_kernel_restore(benchmark::State &state, const Text *t, bool pieces, kernel_isa isa) {
  BM_kernel_flags(state, t, pieces, isa, 0x2000 | 0x0400);
}

void BM_iconv(benchmark::State &state, const Text *t, bool pieces) {
  iconv_t cd = iconv_open(kTo, kFrom);
  if (cd == (iconv_t)-1) {
    state.SkipWithError("no host converter");
    return;
  }
  std::string out(out_size(t), '\0');
  const kernel_shape shape = source_shape();
  for (auto _ : state) {
    char *o = out.data();
    size_t room = out.size();
    feed(t->in, pieces, [&](char **in, size_t *n) {
      bench::iconv_substituting(cd, in, n, &o, &room, [&](const unsigned char *p, size_t left) {
        return character_length(shape, p, left);
      });
    });
    iconv(cd, nullptr, nullptr, &o, &room);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
  iconv_close(cd);
}

#if defined(__x86_64__) || defined(__i386__)
// The core clock as the reference kernels' own scripts measure it: a
// chain of dependent additions, one a cycle, here timed among the kernels
// of the same run, so that it sees the clock they ran at. Its time per
// item is the length of a cycle (not the time stamp counter's tick, which
// runs at a nominal rate of its own).
void BM_clock(benchmark::State &state) {
  constexpr uint64_t kAdds = 1u << 22;
  for (auto _ : state) {
    uint64_t x = 0;
    for (uint64_t i = 0; i < kAdds; i += 8)
      __asm__ volatile(
          "add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\t"
          "add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0"
          : "+r"(x));
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)kAdds);
}
void register_clock() { benchmark::RegisterBenchmark("clock/dependent-adds", BM_clock); }
#else
void register_clock() {}
#endif

// One kernel alone over a whole text, in one call but where it stops.
void BM_shape(benchmark::State &state, const Text *t, kernel_shape shape, const Table *table,
              kernel_isa isa, unsigned variant) {
  const std::string in = source_text(shape, table->table, t->in);
  const kernel_fn convert = kernel_set_for(isa)->convert[shape][variant];
  std::string out(4 * in.size() + 64, '\0');
  size_t stops = 0;
  for (auto _ : state) {
    const unsigned char *p = (const unsigned char *)in.data();
    size_t left = in.size();
    unsigned char *o = (unsigned char *)out.data();
    size_t room = out.size();
    stops = 0;
    while (left > 0) {
      size_t written = 0;
      size_t n = convert(table->table, p, left, o, room, &written);
      o += written;
      room -= written;
      if (n < left) {
        n += character_length(shape, p + n, left - n);
        ++stops;
      }
      p += n;
      left -= n;
    }
    benchmark::DoNotOptimize(o);
  }
  state.counters["stops"] = (double)stops;
  state.SetItemsProcessed(state.iterations() * (int64_t)t->chars);
}

void register_shapes(const Text &t) {
  for (unsigned shape = 0; shape < KERNEL_SHAPES; ++shape)
    for (const Table &table : kTables)
      for (int k = 0; k < KERNEL_ISA_COUNT; ++k) {
        if (four_byte_shape(shape) != (table.table == &kFourByteTable)) continue;
        if (!kernel_isa_available((kernel_isa)k)) continue;
        for (unsigned variant : {(unsigned)KERNEL_PLAIN, (unsigned)KERNEL_STOPS_AT_ESCAPES}) {
          if (kernel_set_for((kernel_isa)k)->convert[shape][variant] == nullptr) continue;
          const std::string name = std::string(kShapeNames[shape]) + "/" + table.name + "/" +
                                   kernel_isa_name((kernel_isa)k) + "/" + t.name +
                                   (variant == KERNEL_PLAIN ? "/plain" : "/escapes");
          benchmark::RegisterBenchmark(name.c_str(), BM_shape, &t, (kernel_shape)shape, &table,
                                       (kernel_isa)k, variant);
        }
      }
}

void register_modules(const Text &t) {
  for (bool pieces : {false, true}) {
    const std::string mode = pieces ? "/pieces" : "/whole";
    benchmark::RegisterBenchmark(("iconv/" + t.name + mode).c_str(), BM_iconv, &t, pieces);
    for (int k = 0; k < KERNEL_ISA_COUNT; ++k)
      if (kernel_isa_available((kernel_isa)k))
        benchmark::RegisterBenchmark(
            (std::string("kernel-") + kernel_isa_name((kernel_isa)k) + "/" + t.name + mode).c_str(),
            BM_kernel, &t, pieces, (kernel_isa)k);
    for (int k = 0; k < KERNEL_ISA_COUNT; ++k)
      if (kernel_isa_available((kernel_isa)k))
        benchmark::RegisterBenchmark(
            (std::string("restore-") + kernel_isa_name((kernel_isa)k) + "/" + t.name + mode)
                .c_str(),
            BM_kernel_restore, &t, pieces, (kernel_isa)k);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!bench::start(&argc, argv, 1, 1 << 20, "UCS4LE-TEXT...")) return 2;
  // The source form of the module's texts, made once; the shapes make
  // their own from the UCS-4LE text.
  const kernel_shape shape = KERNEL_BENCH_SHAPES ? CODE_POINTS_TO_DOUBLE_BYTE : source_shape();
  for (int i = 1; i < argc; ++i) {
    Text t;
    std::string ucs4;
    if (!bench::load_text(argv[i], &t.name, &ucs4)) return 1;
    t.in = source_text(shape, source_table(), ucs4);
    t.chars = count_chars(shape, t.in);
    texts().push_back(std::move(t));
  }
  if (!KERNEL_BENCH_SHAPES)
    benchmark::AddCustomContext("conversion", std::string(kFrom) + " to " + kTo);
  register_clock();
  for (const Text &t : texts()) KERNEL_BENCH_SHAPES ? register_shapes(t) : register_modules(t);
  bench::run();
  return 0;
}
