// Random texts of a pairing, made from what its two descriptors read and
// write: characters both have forms for (GB2312's repertoire first, the
// bulk of Chinese text and what every kernel converts, then the rest),
// characters the target has no form for, the byte-order mark, NUL,
// escapes and their parts, and input the source's reader may reject. Each
// text is made in the source's bytes, a character a piece, so that what
// the test inserts never falls inside a character.
#ifndef PAIRING_TEXTS_H
#define PAIRING_TEXTS_H

#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "encodings/gb2312_tables.h"
#include "iconv_engine/generic_iconv.h"

namespace pairing {

// An encoding's writer on a state of its own: the bytes of a code point,
// empty where the encoding has no form for it.
class Writer {
 public:
  explicit Writer(const encoding_desc &d) : d_(d) {
    st_.to_enc = &d;
    if (d.init_udata != nullptr) (void)d.init_udata(&st_.to_enc_udata);
  }
  ~Writer() { free(st_.to_enc_udata); }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;
  bool writes(uint32_t u) const {
    uint32_t inc = 0;
    return d_.ucs4_to_inc(&inc, &u, 4) == 4;
  }
  std::string operator()(uint32_t u) {
    uint32_t inc = 0;
    if (d_.ucs4_to_inc(&inc, &u, 4) != 4) return std::string();
    unsigned char out[16];
    st_._errno = 0;
    const int32_t n = d_.output_char(&st_, inc, out, sizeof out);
    return n > 0 ? std::string((const char *)out, (size_t)n) : std::string();
  }

 private:
  const encoding_desc &d_;
  generic_iconv_state st_{};
};

// Byte sequences that some byte encoding of the family takes as illegal
// or cut short (in another they may be characters, which does no harm):
// UTF-8's ill-formed classes and overlong forms of characters that have
// one, GB2312's bad trails, stray leads and unassigned pairs, GBK's and
// GB 18030's broken and unassigned four-byte codes.
inline const std::vector<std::string> &family_illegal_bytes() {
  static const std::vector<std::string> bytes = {"\x80",
                                                 "\xBF\x80",
                                                 "\xC0\xAF",
                                                 "\xC1\xBF",
                                                 "\xE0\x80\x80",
                                                 "\xE0\x9F\xBF",
                                                 "\xED\xA0\x80",
                                                 "\xF0\x8F\xBF\xBF",
                                                 "\xF4\x90\x80\x80",
                                                 "\xF5\x80",
                                                 "\xFF",
                                                 "\xFE\xFF",
                                                 "\xE4\xB8",
                                                 "\xF0\x9F\x98",
                                                 "\xC3",
                                                 "\xE2\x82",
                                                 "\xE0\x82\xB7",
                                                 "\xE0\x8E\xB1",
                                                 "\xB0\x41",
                                                 "\xB0\n",
                                                 "\xB0\x80",
                                                 "\xB0\xFF",
                                                 "\xA0",
                                                 "\xF8\xA1",
                                                 "\xFE\xFE",
                                                 "\xA2\xA1",
                                                 "\xA2\xB0",
                                                 "\xA9\xF0",
                                                 "\xAA\xA1",
                                                 "\xF7\xFF",
                                                 "\xA1\xA0",
                                                 "\x81\x30\x41",
                                                 "\x81\x30\x81\x20",
                                                 "\x84\x31\xA5\x30",
                                                 "\x8F\x39\xFE\x39",
                                                 "\xE3\x32\x9A\x36",
                                                 "\xFE\x39\xFE\x39",
                                                 "\x81\x7F",
                                                 "\x81\xFF",
                                                 "\x81\x0A",
                                                 "\x81\x30\xFF\x30",
                                                 "\x81"};
  return bytes;
}

// Values a source of 32-bit words may hold that are no character: the
// surrogates, the noncharacters at the end of the plane, the byte-order
// mark the other way round, and values from 0x80000000.
inline const std::vector<uint32_t> &illegal_words() {
  static const std::vector<uint32_t> words = {0xD800,     0xDBFF,     0xDC00,     0xDFFF,
                                              0xFFFE,     0xFFFF,     0x80000000, 0xFFFFFFFF,
                                              0xFFFE0000, 0x7FFFFFFF, 0x110000};
  return words;
}

inline std::string le_word(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back((char)(v >> (8 * i)));
  return s;
}

// The characters of one pairing's texts, sorted by what the two encodings
// do with them; made once, as they take every character of the BMP to sort.
struct Repertoire {
  std::vector<uint32_t> common;    // GB2312's characters both write
  std::vector<uint32_t> two_byte;  // both write, U+0080..U+07FF: two bytes of UTF-8
  std::vector<uint32_t> wider;     // both write, beyond GB2312's repertoire
  std::vector<uint32_t> no_form;   // the source writes and the target does not

  Repertoire(const Writer &source, const Writer &target) {
    auto both = [&](uint32_t u) { return source.writes(u) && target.writes(u); };
    std::vector<bool> in_gb2312(0x10000, false);
    for (const gb2312_table_entry &e : unicode_gb2312_tab) {
      in_gb2312[e.ucs4] = true;
      if (both(e.ucs4)) common.push_back(e.ucs4);
    }
    std::vector<uint32_t> candidates;
    for (uint32_t u = 0x80; u < 0x10000; ++u) candidates.push_back(u);
    for (uint32_t u = 0x10000; u <= 0x10FFFF; u += 4099) candidates.push_back(u);
    for (uint32_t u : {0x1F600u, 0x1F64Fu, 0x20000u, 0x2A6D6u, 0x10FFFFu, 0x110000u, 0x7FFFFFFFu})
      candidates.push_back(u);
    for (uint32_t u : candidates) {
      const bool gb2312 = u < 0x10000 && in_gb2312[u];
      if (both(u)) {
        if (u < 0x800) two_byte.push_back(u);
        if (!gb2312) wider.push_back(u);
      } else if (source.writes(u) && !target.writes(u) && (u < 0xD800 || u > 0xDFFF)) {
        no_form.push_back(u);
      }
    }
    if (common.empty()) common.push_back('a');
    if (two_byte.empty()) two_byte = common;
    if (wider.empty()) wider = common;
  }
};

// What the texts of one pairing are made of.
class Texts {
 public:
  Texts(const encoding_desc &from, const encoding_desc &to, const Repertoire &repertoire)
      : source_(from),
        target_(to),
        common_(repertoire.common),
        two_byte_(repertoire.two_byte),
        wider_(repertoire.wider),
        no_form_(repertoire.no_form) {
    unit_ = source_('A').size();
    mark_ = source_(0xFEFF);
  }

  size_t unit() const { return unit_; }
  bool has_mark() const { return !mark_.empty(); }
  const std::vector<uint32_t> &common() const { return common_; }
  const std::vector<uint32_t> &wider() const { return wider_; }
  const std::vector<uint32_t> &no_form() const { return no_form_; }

  // The source's bytes of a character, and the target's.
  std::string in(uint32_t u) { return source_(u); }
  std::string out(uint32_t u) { return target_(u); }
  std::string in(const char *ascii) {
    std::string s;
    for (; *ascii; ++ascii) s += source_((unsigned char)*ascii);
    return s;
  }

  uint32_t pick(std::mt19937 &rng, const std::vector<uint32_t> &from) const {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  }
  uint32_t ascii(std::mt19937 &rng) const {
    return std::uniform_int_distribution<uint32_t>(0x20, 0x7E)(rng);
  }

  // Input the source's reader may reject: a value that is no character, in
  // 32-bit words; else a byte sequence of the family that may be illegal,
  // or the first bytes of a character cut short.
  std::string illegal(std::mt19937 &rng) {
    auto n = [&](size_t k) { return std::uniform_int_distribution<size_t>(0, k - 1)(rng); };
    if (unit_ == 4) {
      const std::vector<uint32_t> &words = illegal_words();
      return le_word(words[n(words.size())]);
    }
    if (n(3) == 0) {
      const std::string whole = source_(pick(rng, n(2) ? common_ : wider_));
      if (whole.size() > 1) return whole.substr(0, 1 + n(whole.size() - 1));
    }
    const std::vector<std::string> &bytes = family_illegal_bytes();
    return bytes[n(bytes.size())];
  }

  // A character of a text that stops every path now and then: GB2312's,
  // ASCII, two-byte UTF-8, what the target has no form for, the rest.
  std::string token(std::mt19937 &rng) {
    static const char *const escapish[] = {"NI--",
                                           "IL--",
                                           "NI-",
                                           "IL-",
                                           "N",
                                           "I",
                                           "NI",
                                           "IL",
                                           "ni--",
                                           "4",
                                           "E",
                                           "f",
                                           "G",
                                           "--",
                                           "NI--E4",
                                           "IL--41",
                                           "NI--4G",
                                           "NI--b8",
                                           "IL--0",
                                           "NI--41",
                                           "NI--e4",
                                           "IL--FF",
                                           "NNI--",
                                           "NI--FF",
                                           "NI--C3NI--80",
                                           "ni--41",
                                           "NI--E4NI--B8NI--AD"};
    auto n = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
    switch (n(11)) {
      case 0:
        return source_(ascii(rng));
      case 1:
      case 2:
        return source_(pick(rng, common_));
      case 3:
        return no_form_.empty() ? source_(pick(rng, wider_)) : source_(pick(rng, no_form_));
      case 4:
        return illegal(rng);
      case 5:
        return mark_.empty() ? source_(' ') : mark_;
      case 6:
        return source_(n(4) ? 0x20 : 0);
      case 7:
        return source_(pick(rng, wider_));
      case 8:
        return source_(pick(rng, two_byte_));
      default:
        return in(escapish[n(sizeof escapish / sizeof *escapish)]);
    }
  }

  // Up to `tokens` of them.
  std::string random(std::mt19937 &rng, int tokens = 24) {
    std::string s;
    for (int i = std::uniform_int_distribution<int>(0, tokens)(rng); i > 0; --i) s += token(rng);
    return s;
  }

  // The first bytes of a character, for a text cut short at its end.
  std::string cut(std::mt19937 &rng) {
    const std::string whole = unit_ == 4 ? source_('A') : source_(pick(rng, common_));
    return whole.substr(0, whole.size() / 2);
  }

  // A run of `len` characters of one kind: ASCII with NUL among it,
  // GB2312's characters, the two mixed, two-byte UTF-8 among them, the
  // wider repertoire, or characters with NUL among them.
  std::string run(std::mt19937 &rng, int kind, int len) {
    auto n = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
    std::string s;
    for (int i = 0; i < len; ++i) {
      const int p = n(10);
      uint32_t u;
      switch (kind) {
        case 0:
          u = p == 9 ? 0 : ascii(rng);
          break;
        case 1:
          u = pick(rng, common_);
          break;
        case 2:
          u = p < 3 ? ascii(rng) : pick(rng, common_);
          break;
        case 3:
          u = p < 7 ? ascii(rng) : pick(rng, common_);
          break;
        case 4:
          u = p < 3 ? pick(rng, two_byte_) : p < 5 ? ascii(rng) : pick(rng, common_);
          break;
        case 5:
          u = p < 7 ? pick(rng, wider_) : pick(rng, common_);
          break;
        default:
          u = p < 5 ? 0 : p < 7 ? ascii(rng) : pick(rng, common_);
      }
      s += source_(u);
    }
    return s;
  }
  static constexpr int kRunKinds = 7;

 private:
  Writer source_, target_;
  const std::vector<uint32_t> &common_, &two_byte_, &wider_, &no_form_;
  size_t unit_ = 1;
  std::string mark_;
};

}  // namespace pairing

#endif
