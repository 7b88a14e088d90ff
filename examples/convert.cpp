// From a C++ program: a small encoder class over the engine, converting a
// std::u32string to GB2312, growing its buffer when the output is larger.
#include <iconv_engine/encodings.h>
#include <iconv_engine/generic_iconv.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

class Gb2312Encoder {
 public:
  explicit Gb2312Encoder(int flags = 0) : st_(new generic_iconv_state{}) {
    st_->from_enc = &ucs4le_desc;
    st_->to_enc = &gb2312_desc;
    st_->flags = flags;
    ok_ = _generic_iconv_open(st_.get()) == 1;
  }
  ~Gb2312Encoder() {
    if (ok_) _generic_iconv_close(st_.get());
  }
  Gb2312Encoder(const Gb2312Encoder &) = delete;
  Gb2312Encoder &operator=(const Gb2312Encoder &) = delete;

  // The GB2312 bytes of text, or nothing for input the flags do not cover.
  std::optional<std::string> encode(const std::u32string &text) {
    if (!ok_) return std::nullopt;
    std::string in;
    for (char32_t c : text)
      for (int b = 0; b < 4; ++b) in.push_back(static_cast<char>(c >> (8 * b)));
    std::string out(in.size() / 2 + 16, '\0');
    char *ip = in.data();
    size_t il = in.size(), done = 0;
    for (;;) {
      char *op = out.data() + done;
      size_t ol = out.size() - done;
      const size_t r = ip ? _generic_iconv(st_.get(), &ip, &il, &op, &ol)
                          : _generic_iconv(st_.get(), nullptr, nullptr, &op, &ol);
      done = static_cast<size_t>(op - out.data());
      if (r == static_cast<size_t>(-1) && errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      if (r == static_cast<size_t>(-1)) return std::nullopt;
      if (ip == nullptr) break;
      ip = nullptr;  // all converted: end the text
    }
    out.resize(done);
    return out;
  }

 private:
  std::unique_ptr<generic_iconv_state> st_;
  bool ok_ = false;
};

int main() {
  Gb2312Encoder encoder(GENERIC_DISCARD_NON_ID);
  const auto gb = encoder.encode(U"春眠不觉晓, à ");
  if (!gb) return 1;
  std::printf("%zu bytes:", gb->size());
  for (unsigned char c : *gb) std::printf(" %02X", c);
  std::printf("\n");
  return *gb == "\xB4\xBA\xC3\xDF\xB2\xBB\xBE\xF5\xCF\xFE, \xA8\xA4 " ? 0 : 1;
}
