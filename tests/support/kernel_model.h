// A model of what a conversion kernel takes, one character at a time, and
// what the kernel tests call it with: texts of every kind of character in
// each shape's source form, an input whose end is a page that cannot be
// read, and a room guarded with what lies after it.
#ifndef KERNEL_MODEL_H
#define KERNEL_MODEL_H

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/GB18030.h"
#include "encodings/UTF-8.h"
#include "encodings/big5_tables.h"
#include "encodings/big5hkscs_tables.h"
#include "encodings/double_byte_utf8_forms.h"
#include "encodings/gb18030_tables.h"
#include "encodings/gb2312_tables.h"
#include "kernels/kernels.h"

namespace kernel_model {

// Each encoding's table as its pairings to UTF-8 give it, with the UTF-8
// forms that the kernels of that shape read and the others leave, and the
// encoding's own without them.
struct Table {
  const char *name;
  const double_byte_table *table, *own;
};
template <const double_byte_table *Own>
constexpr Table table_of(const char *name) {
  return {name, &with_utf8_forms<Own>::table, Own};
}
inline const Table kTables[] = {
    table_of<&gb2312_double_byte>("gb2312"), table_of<&gbk_double_byte>("gbk"),
    table_of<&gb18030_double_byte>("gb18030"), table_of<&big5_double_byte>("big5"),
    table_of<&big5hkscs_double_byte>("big5hkscs")};
inline const char *const kShapes[KERNEL_SHAPES] = {
    "code points to double bytes",  "UTF-8 to double bytes",
    "double bytes to code points",  "double bytes to UTF-8",
    "double bytes to double bytes", "four-byte forms to code points",
    "four-byte forms to UTF-8",     "code points to four-byte forms",
    "UTF-8 to four-byte forms"};

// The shapes that read four-byte codes too, where the table has them.
inline bool reads_four_byte_codes(kernel_shape shape) {
  return shape == FOUR_BYTE_FORMS_TO_CODE_POINTS || shape == FOUR_BYTE_FORMS_TO_UTF8;
}

// The shapes from double bytes that write code points.
inline bool writes_code_points(kernel_shape shape) {
  return shape == DOUBLE_BYTE_TO_CODE_POINTS || shape == FOUR_BYTE_FORMS_TO_CODE_POINTS;
}

// The code point of a four-byte code at p (four bytes there) as the
// kernels give it, 0 where they leave it to the loop: lead 0x81..0xFE,
// digit, lead, digit, and a pointer the table gives a code point.
inline uint32_t four_byte_code_point(const four_byte_forms *f, const unsigned char *p) {
  auto lead = [](unsigned b) { return b >= 0x81 && b <= 0xFE; };
  auto digit = [](unsigned b) { return b >= 0x30 && b <= 0x39; };
  if (!lead(p[0]) || !digit(p[1]) || !lead(p[2]) || !digit(p[3])) return 0;
  const uint32_t pointer =
      ((p[0] - 0x81u) * 10 + (p[1] - 0x30u)) * 1260 + (p[2] - 0x81u) * 10 + (p[3] - 0x30u);
  if (pointer < f->bmp_pointers) return f->code_points[pointer];
  if (pointer >= f->supplementary && pointer - f->supplementary <= 0xFFFFF)
    return 0x10000 + (pointer - f->supplementary);
  return 0;
}
// The four bytes of a pointer.
inline std::string four_byte_code(uint32_t pointer) {
  const char b[4] = {(char)(0x81 + pointer / 12600), (char)(0x30 + pointer / 1260 % 10),
                     (char)(0x81 + pointer / 10 % 126), (char)(0x30 + pointer % 10)};
  return std::string(b, 4);
}

// The table of the shapes to a target with four-byte forms: GB 18030's
// forms, and its whole forms as the pairs (kernels/kernels.h).
inline constexpr gb18030_whole_forms_table kWholeForms = gb18030_encoding::whole_forms();
inline constexpr double_byte_table kFourByteTable{
    gb18030_double_byte.forms, kWholeForms.half, 0x81, 0xFE, 0x40, 0xFE};
inline const Table kFourByteTables[] = {
    {"gb18030 with four-byte forms", &kFourByteTable, &kFourByteTable}};

// What the shapes are from and to.
inline bool four_byte_shape(unsigned shape) {
  return shape == CODE_POINTS_TO_FOUR_BYTE_FORMS || shape == UTF8_TO_FOUR_BYTE_FORMS;
}
inline bool words_shape(unsigned shape) {
  return shape == CODE_POINTS_TO_DOUBLE_BYTE || shape == CODE_POINTS_TO_FOUR_BYTE_FORMS;
}
inline bool utf8_shape(unsigned shape) {
  return shape == UTF8_TO_DOUBLE_BYTE || shape == UTF8_TO_FOUR_BYTE_FORMS;
}
inline bool from_bytes_shape(unsigned shape) {
  return shape == DOUBLE_BYTE_TO_CODE_POINTS || shape == DOUBLE_BYTE_TO_UTF8 ||
         shape == DOUBLE_BYTE_TO_DOUBLE_BYTE || reads_four_byte_codes((kernel_shape)shape);
}
// The tables a shape's kernels take.
inline std::vector<Table> tables_of(unsigned shape) {
  if (four_byte_shape(shape)) return {std::begin(kFourByteTables), std::end(kFourByteTables)};
  return {std::begin(kTables), std::end(kTables)};
}
// The whole form of any code point by the encoding's own arithmetic (0 for
// none), and its bytes.
inline uint32_t whole_form(const double_byte_table *t, uint32_t u) {
  if (u < 0x10000) return four_byte_forms_of(t, u);
  if (u > 0x10FFFF) return 0;
  return gb18030_pointer_bytes(GB18030_SUPPLEMENTARY_POINTER + (u - 0x10000));
}
inline std::string form_bytes(uint32_t f) {
  return std::string((const char *)&f, f < 0x100 ? 1 : f < 0x10000 ? 2 : 4);
}

inline uint32_t word(const unsigned char *p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}
inline std::string le32(uint32_t u) { return std::string((const char *)&u, 4); }

// The model: the length of the character at p that the kernel takes and
// its form, or false where the kernel stops before it. An 'N' or 'I' may
// begin an escape as restoration reads it, the end of the input counting
// as anything.
inline bool code_point_begins_escape(const unsigned char *p, const unsigned char *end) {
  const uint32_t u = word(p);
  if (u != 'N' && u != 'I') return false;
  if (end - p < 8) return true;
  if (word(p + 4) != (u == 'N' ? 'I' : 'L')) return false;
  return end - p < 12 || word(p + 8) == '-';
}
inline bool byte_begins_escape(const unsigned char *p, const unsigned char *end) {
  if (p[0] != 'N' && p[0] != 'I') return false;
  if (end - p < 3) return true;
  if (p[1] != (p[0] == 'N' ? 'I' : 'L')) return false;
  return end - p < 4 || p[2] == '-';
}
// Between two double-byte encodings, also where the character after the
// letter (or after "NI" or "IL") may be a four-byte code the end cuts.
inline bool byte_begins_escape_or_cut(const unsigned char *p, const unsigned char *end) {
  if (byte_begins_escape(p, end)) return true;
  if (p[0] != 'N' && p[0] != 'I') return false;
  const size_t k = p[1] == (p[0] == 'N' ? 'I' : 'L') ? 2 : 1;
  return p[k] >= 0x80 && end - (p + k) < 4;
}
inline bool model_next(kernel_shape shape, const double_byte_table *t, unsigned variant,
                       const unsigned char *p, const unsigned char *end, size_t *len,
                       std::string *form) {
  const bool nul_stops = stops_at_nul(variant), escapes_stop = stops_at_escapes(variant);
  uint32_t u;
  if (four_byte_shape(shape)) {
    if (shape == CODE_POINTS_TO_FOUR_BYTE_FORMS) {
      if (end - p < 4) return false;
      u = word(p);
      *len = 4;
      if (escapes_stop && code_point_begins_escape(p, end)) return false;
    } else {
      if (p == end) return false;
      int error = 0;
      const int n = utf8_read_sequence(p, (size_t)(end - p), &u, &error);
      if (n <= 0 || error != 0) return false;
      *len = (size_t)n;
    }
    if (u == 0) {
      *form = std::string(1, '\0');
      return !nul_stops;
    }
    const uint32_t f = whole_form(t, u);
    *form = form_bytes(f);
    return f != 0;
  }
  if (shape == CODE_POINTS_TO_DOUBLE_BYTE) {
    if (end - p < 4) return false;
    u = word(p);
    *len = 4;
    if (escapes_stop && code_point_begins_escape(p, end)) return false;
    if (u == 0) {
      *form = std::string(1, '\0');
      return !nul_stops;
    }
    if (u > 0xFFFF || t->forms[u] == 0) return false;
    const uint16_t e = t->forms[u];
    *form = std::string(1, (char)(e & 0xFF)) + (e > 0xFF ? std::string(1, (char)(e >> 8)) : "");
    return true;
  }
  if (p == end) return false;
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    const bool escape = shape == DOUBLE_BYTE_TO_DOUBLE_BYTE ? byte_begins_escape_or_cut(p, end)
                                                            : byte_begins_escape(p, end);
    if ((b0 == 0 && nul_stops) || (escapes_stop && escape)) return false;
    *len = 1;
    *form = writes_code_points(shape) ? le32(b0) : std::string(1, (char)b0);
    return true;
  }
  if (shape == UTF8_TO_DOUBLE_BYTE) {
    const bool three = (b0 & 0xF0) == 0xE0, two = (b0 & 0xE0) == 0xC0;
    *len = three ? 3 : 2;
    if ((!three && !two) || (size_t)(end - p) < *len) return false;
    for (size_t k = 1; k < *len; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    u = three ? (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu)
              : (b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    if (u < (three ? 0x800u : 0x80u) || t->forms[u] == 0) return false;  // overlong, no form
    *form = std::string((const char *)&t->forms[u], 2);
    return true;
  }
  if (end - p < 2) return false;
  u = t->pairs[b0 | (unsigned)p[1] << 8];
  *len = 2;
  if (u == 0 && reads_four_byte_codes(shape) && t->four_byte != nullptr && end - p >= 4) {
    u = four_byte_code_point(t->four_byte, p);
    *len = 4;
  }
  if (u == 0) return false;
  if (writes_code_points(shape)) {
    *form = le32(u);
  } else if (shape == DOUBLE_BYTE_TO_DOUBLE_BYTE) {
    *form = std::string((const char *)&t->pairs[b0 | (unsigned)p[1] << 8], 2);
  } else {
    unsigned char mb[4];
    *form = std::string((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
  }
  return true;
}
struct Result {
  size_t consumed = 0;
  std::string out;
};
inline Result model(kernel_shape shape, const double_byte_table *t, unsigned variant,
                    const std::string &in, size_t room) {
  Result r;
  const unsigned char *p = (const unsigned char *)in.data(), *const end = p + in.size();
  size_t len;
  std::string form;
  while (model_next(shape, t, variant, p, end, &len, &form) && r.out.size() + form.size() <= room) {
    r.out += form;
    p += len;
  }
  r.consumed = (size_t)(p - (const unsigned char *)in.data());
  return r;
}

// The input ends where a page that cannot be read begins.
class GuardedInput {
 public:
  explicit GuardedInput(size_t most) {
    page_ = (size_t)sysconf(_SC_PAGESIZE);
    size_ = (most + page_ - 1) / page_ * page_ + page_;
    base_ = (unsigned char *)mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ != MAP_FAILED) mprotect(base_ + size_ - page_, page_, PROT_NONE);
  }
  ~GuardedInput() {
    if (base_ != MAP_FAILED) munmap(base_, size_);
  }
  GuardedInput(const GuardedInput &) = delete;
  GuardedInput &operator=(const GuardedInput &) = delete;
  bool ok() const { return base_ != MAP_FAILED; }
  const unsigned char *place(const std::string &in) {
    unsigned char *p = base_ + size_ - page_ - in.size();
    memcpy(p, in.data(), in.size());
    return p;
  }

 private:
  unsigned char *base_;
  size_t page_, size_;
};

inline constexpr size_t kGuard = 72;
inline unsigned char guard_byte(size_t i) { return (unsigned char)(0xA5 ^ (i * 37)); }

// One call against the model; a message where they differ.
inline std::string check(kernel_fn convert, kernel_shape shape, const double_byte_table *t,
                         unsigned variant, const std::string &in, size_t cut, size_t room,
                         size_t out_offset, GuardedInput *guarded) {
  const std::string text = in.substr(0, cut);
  const Result want = model(shape, t, variant, text, room);
  std::vector<unsigned char> buffer(out_offset + room + kGuard);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = guard_byte(i);
  unsigned char *out = buffer.data() + out_offset;
  size_t written = (size_t)-1;
  const size_t consumed = convert(t, guarded->place(text), text.size(), out, room, &written);
  std::string why;
  if (consumed != want.consumed) why = "consumed " + std::to_string(consumed);
  if (written != want.out.size()) why += " wrote " + std::to_string(written);
  if (why.empty() && memcmp(out, want.out.data(), written) != 0) why = "wrote other bytes";
  for (size_t i = 0; why.empty() && i < buffer.size(); ++i)
    if ((i < out_offset || i >= out_offset + written) && buffer[i] != guard_byte(i))
      why = "touched byte " + std::to_string(i) + " of the room and its guard";
  if (why.empty()) return why;
  return why + " where the model consumed " + std::to_string(want.consumed) + " and wrote " +
         std::to_string(want.out.size()) + " (" + std::to_string(text.size()) +
         " bytes of input, room " + std::to_string(room) + ")";
}

// Texts in the source form of a shape: runs of ASCII, of characters the
// table has and of both mixed (so that every block and window meets whole
// runs and their edges), now and then NUL or text like an escape, and a
// few characters that stop every variant (without a form, ill-formed,
// cut, a lone lead) anywhere; the end may cut a character.
class TextMaker {
 public:
  TextMaker(kernel_shape shape, const double_byte_table *t, unsigned seed)
      : shape_(shape), t_(t), rng_(seed) {
    for (uint32_t u = 0x80; u < 0x10000; ++u)
      if (t->forms[u] > 0xFF) with_form_.push_back(u);
    if (four_byte_shape(shape))
      for (uint32_t u = 0x80; u < 0x10000; ++u)
        if (four_byte_forms_of(t, u) > 0xFFFF) four_byte_.push_back(u);
    for (uint32_t key = 0; key < 0x10000; ++key)
      if (t->pairs[key] != 0) pairs_.push_back((uint16_t)key);
  }

  std::string text(size_t most) {
    std::vector<std::string> pieces;
    size_t size = 0;
    while (size < most) {
      const int kind = pick(0, 19);
      const bool rare = kind >= 17;  // NUL or escapes, a few at a time
      const size_t run = rare || pick(0, 3) == 0 ? (size_t)pick(1, 4) : (size_t)pick(1, 300);
      for (size_t i = 0; i < run && size < most; ++i) {
        pieces.push_back(kind == 19   ? std::string(1, '\0')
                         : kind >= 17 ? escapish()
                         : kind < 6   ? ascii()
                         : kind < 12  ? character()
                         : pick(0, 1) ? ascii()
                                      : character());
        size += pieces.back().size();
      }
    }
    for (int k = pick(-2, 3); k > 0; --k)
      pieces.insert(pieces.begin() + pick(0, (int)pieces.size()), stopper());
    std::string s;
    for (const std::string &p : pieces) s += p;
    return s.substr(0, most);
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool words() const { return words_shape(shape_); }
  bool from_bytes() const { return from_bytes_shape(shape_); }

  std::string ascii() { return from_code_point((uint32_t)pick(0x20, 0x7E)); }
  std::string escapish() {
    static const char *const texts[] = {"NI--", "IL--", "NI-", "IL-", "NI", "IL",
                                        "N",    "I",    "L",   "-",   "NX", "IX-"};
    std::string s;
    for (const char *c = texts[pick(0, 11)]; *c; ++c) s += from_code_point((unsigned char)*c);
    return s;
  }
  std::string character() {
    if (four_byte_shape(shape_)) {
      // Two-byte forms, four-byte ones of the BMP and of the other planes
      // alike, the ends of the planes among them.
      switch (pick(0, 5)) {
        case 0:
        case 1:
          break;
        case 2:
        case 3:
          return from_code_point(four_byte_[(size_t)pick(0, (int)four_byte_.size() - 1)]);
        case 4:
          return from_code_point((uint32_t)pick(0x10000, 0x10FFFF));
        default:
          return from_code_point(pick(0, 1) ? 0x10000u : pick(0, 1) ? 0x10FFFFu : 0x20000u);
      }
    }
    if (!from_bytes())
      return from_code_point(with_form_[(size_t)pick(0, (int)with_form_.size() - 1)]);
    if (four_byte_codes() && pick(0, 3) == 0) {
      // A pointer of the BMP, the first and last of each range, or beyond.
      const four_byte_forms &f = *t_->four_byte;
      switch (pick(0, 3)) {
        case 0:
          return four_byte_code((uint32_t)pick(0, (int)f.bmp_pointers - 1));
        case 1:
          return four_byte_code(pick(0, 1) ? f.supplementary : f.supplementary + 0xFFFFF);
        default:
          return four_byte_code(f.supplementary + (uint32_t)pick(0, 0xFFFFF));
      }
    }
    const uint16_t key = pairs_[(size_t)pick(0, (int)pairs_.size() - 1)];
    return std::string((const char *)&key, 2);
  }
  bool four_byte_codes() const { return reads_four_byte_codes(shape_) && t_->four_byte != nullptr; }

  std::string from_code_point(uint32_t u) {
    if (words()) return le32(u);
    if (utf8_shape(shape_) || u < 0x80) {
      unsigned char mb[4];
      return std::string((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
    }
    return std::string((const char *)&t_->forms[u], 2);
  }

  // What no variant converts.
  std::string stopper() {
    static const uint32_t no_form[] = {0x80,     0x7FF,      0xD800,     0xDFFF,  0xFEFF,
                                       0xFFFE,   0xFFFF,     0x10000,    0x1F600, 0x10FFFF,
                                       0x110000, 0x80000000, 0xFFFFFFFF, 0xE5E5};
    if (four_byte_shape(shape_)) return four_byte_stopper();
    if (words()) return le32(no_form[pick(0, 13)]);
    if (shape_ == UTF8_TO_DOUBLE_BYTE) {
      static const char *const ill_formed[] = {
          "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF",     "\x80",
          "\xBF",     "\xF8",     "\xFF",         "\xF0\x9F\x98\x80", "\xED\xA0\x80"};
      switch (pick(0, 2)) {
        case 0:
          return ill_formed[pick(0, 9)];
        case 1: {
          std::string s = character();
          return s.substr(0, s.size() - 1);  // cut
        }
        default: {
          const uint32_t u = no_form[pick(0, 13)];
          unsigned char mb[4];
          return u > 0x10FFFF ? "\xE0\x80\x80"
                              : std::string((const char *)mb, (size_t)ucs4_to_utf8(u, mb));
        }
      }
    }
    if (four_byte_codes() && pick(0, 1) == 0) {
      // A four-byte code with no code point, or of one the loop decides,
      // badly framed, or cut.
      const four_byte_forms &f = *t_->four_byte;
      static const char *const broken[] = {
          "\x81\x30\x41",     "\x81\x30\x81\x20", "\x81\x30\xFF\x30", "\x80\x30\x81\x30",
          "\xFF\x39\xFE\x39", "\x81\x30\x30\x30", "\x81\x30\x81\x7F", "\x81\x30\x80\x30"};
      switch (pick(0, 5)) {
        case 0:
          return four_byte_code(f.bmp_pointers +
                                (uint32_t)pick(0, (int)(f.supplementary - f.bmp_pointers - 1)));
        case 1:
          return four_byte_code(f.supplementary + 0x100000 + (uint32_t)pick(0, 300000));
        case 2: {
          // U+FEFF, U+FFFE, U+FFFF
          const uint32_t p[] = {0x84319533u, 0x8431A438u, 0x8431A439u};
          const uint32_t w = p[pick(0, 2)];
          const char b[4] = {(char)(w >> 24), (char)(w >> 16), (char)(w >> 8), (char)w};
          return std::string(b, 4);
        }
        case 3:
          return broken[pick(0, 7)];
        default:
          return four_byte_code(f.supplementary + (uint32_t)pick(0, 0xFFFFF))
              .substr(0, (size_t)pick(1, 3));
      }
    }
    // A lone lead, before ASCII or at the end, or two bytes that are no
    // pair.
    const char lead = (char)pick(0x80, 0xFF);
    if (pick(0, 1)) return std::string(1, lead) + (pick(0, 1) ? "" : "a");
    for (;;) {
      const uint16_t key = (uint16_t)(pick(0x80, 0xFF) | pick(0, 0xFF) << 8);
      if (t_->pairs[key] == 0) return std::string((const char *)&key, 2);
    }
  }

  // What the kernels to four-byte forms do not convert.
  std::string four_byte_stopper() {
    static const uint32_t none[] = {0xD800, 0xDBFF, 0xDC00,   0xDFFF,     0xFEFF,
                                    0xFFFE, 0xFFFF, 0x110000, 0x80000000, 0xFFFFFFFF};
    if (words()) return le32(none[pick(0, 9)]);
    static const char *const ill_formed[] = {"\xC0\xAF",
                                             "\xC1\xBF",
                                             "\xE0\x80\xAF",
                                             "\xE0\x9F\xBF",
                                             "\x80",
                                             "\xBF",
                                             "\xF8\x88\x80\x80",
                                             "\xFF",
                                             "\xF0\x8F\xBF\xBF",
                                             "\xF4\x90\x80\x80",
                                             "\xF5\x80\x80\x80",
                                             "\xED\xA0\x80",
                                             "\xEF\xBB\xBF",
                                             "\xEF\xBF\xBE",
                                             "\xEF\xBF\xBF",
                                             "\xF0\x9F\x98",
                                             "\xF0\x9F",
                                             "\xE4\xB8",
                                             "\xF0\x9F\x98\x80\x80"};
    if (pick(0, 2) != 0) return ill_formed[pick(0, 18)];
    std::string s = character();
    return s.substr(0, s.size() - 1);  // cut
  }

  kernel_shape shape_;
  const double_byte_table *t_;
  std::mt19937 rng_;
  std::vector<uint32_t> with_form_, four_byte_;
  std::vector<uint16_t> pairs_;
};

}  // namespace kernel_model

#endif
