/*
 * The conversion engine as Python sees it: a handle of one pairing of the
 * family, whose calls take a str or a bytes-like object, convert as far as
 * they can and say why they stopped and where; the codecs of the package
 * (icvcodecs/_codecs.py) call the error handlers and carry what is held
 * back. Between a Python text and the family, text goes as UCS-4LE, whose
 * positions are the text's own; a handle that escapes or restores goes
 * through UTF-8, so that an escape names the bytes a UTF-8 text has.
 *
 * The engine, the descriptors, the kernels and the transliteration table
 * are linked in, so nothing needs to be installed beside this module; the
 * kernel is still the one the processor chooses when the first handle
 * converts.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "encodings/BIG5-HKSCS.h"
#include "encodings/BIG5.h"
#include "encodings/GB18030.h"
#include "encodings/GB2312.h"
#include "encodings/GBK.h"
#include "encodings/UCS-4.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/iconv_module.h"
#include "kernels/kernel_isa.h"
#include "module/pairing.h"

extern "C" int transliterate(uint32_t *out, size_t *out_len, const uint32_t *in, size_t in_len);

namespace {

using convert_fn = size_t (*)(generic_iconv_state *, char **, size_t *, char **, size_t *);

template <typename From, typename To>
size_t convert_pairing(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                       size_t *outleft) {
  using known = typename pairing::of<From, To>::type;
  return convert_known_pairing(known::with_kernel(module_kernel()), From::desc, To::desc, st, in,
                               inleft, out, outleft);
}

// The family's encodings, numbered as the package numbers them.
enum family_index : int { F_UCS4LE, F_UTF8, F_GB2312, F_GBK, F_GB18030, F_BIG5, F_BIG5HKSCS, F_COUNT };

const encoding_desc *const descriptors[F_COUNT] = {&ucs4le_desc,  &utf8_desc, &gb2312_desc,
                                                   &gbk_desc,     &gb18030_desc, &big5_desc,
                                                   &big5hkscs_desc};

template <typename Text>
struct text_pairings {
  static constexpr convert_fn to[F_COUNT] = {
      nullptr,
      nullptr,
      convert_pairing<Text, gb2312_encoding>,
      convert_pairing<Text, gbk_encoding>,
      convert_pairing<Text, gb18030_encoding>,
      convert_pairing<Text, big5_encoding>,
      convert_pairing<Text, big5hkscs_encoding>};
  static constexpr convert_fn from[F_COUNT] = {
      nullptr,
      nullptr,
      convert_pairing<gb2312_encoding, Text>,
      convert_pairing<gbk_encoding, Text>,
      convert_pairing<gb18030_encoding, Text>,
      convert_pairing<big5_encoding, Text>,
      convert_pairing<big5hkscs_encoding, Text>};
};

// The pairing's own loop where the package has it (a text of code points
// and one of the byte encodings), the engine's generic loop for any other.
convert_fn pairing_of(int from, int to) {
  if (from == F_UCS4LE && to >= F_GB2312) return text_pairings<ucs4le_encoding>::to[to];
  if (from == F_UTF8 && to >= F_GB2312) return text_pairings<utf8_encoding>::to[to];
  if (to == F_UCS4LE && from >= F_GB2312) return text_pairings<ucs4le_encoding>::from[from];
  if (to == F_UTF8 && from >= F_GB2312) return text_pairings<utf8_encoding>::from[from];
  return _generic_iconv;
}

// What marks a handle's transliteration as loaded: the table is linked in,
// and the handle's close must not take this for a library to unload.
char translit_linked_in = 0;

struct handle_object {
  PyObject_HEAD generic_iconv_state *st;
  convert_fn convert;
  int from;
  int to;
  PyThread_type_lock lock;
};

// A growing output buffer that the engine writes.
struct out_buffer {
  char *data = nullptr;
  size_t cap = 0;
  size_t len = 0;
  bool grow(size_t at_least) {
    size_t cap2 = cap < 256 ? 256 : cap;
    while (cap2 - len < at_least) cap2 *= 2;
    if (cap2 == cap) cap2 *= 2;
    char *d = static_cast<char *>(PyMem_Realloc(data, cap2));
    if (d == nullptr) return false;
    data = d;
    cap = cap2;
    return true;
  }
  ~out_buffer() { PyMem_Free(data); }
};

// One handle is converted by one thread at a time; a second waits without
// holding the interpreter.
struct handle_guard {
  handle_object *h;
  explicit handle_guard(handle_object *handle) : h(handle) {
    if (!PyThread_acquire_lock(h->lock, NOWAIT_LOCK)) {
      Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(h->lock, WAIT_LOCK);
      Py_END_ALLOW_THREADS
    }
  }
  ~handle_guard() { PyThread_release_lock(h->lock); }
  handle_guard(const handle_guard &) = delete;
  handle_guard &operator=(const handle_guard &) = delete;
};

// Inputs this long are converted without the interpreter's lock.
const size_t kReleaseAbove = 1 << 14;

// Why a run of calls stopped.
struct run_result {
  int32_t stop;        // GENERIC_STOP_*
  size_t stop_length;  // bytes of input of what stopped it
  bool failed;         // a Python exception is set
};

// Converts in[0, n) into out through the handle: every call the pairing's,
// and where `final`, the rest of a cut character through the end of the
// text. *consumed says how far the input was converted.
run_result run(handle_object *h, const char *in, size_t n, bool final, out_buffer *out,
               size_t *consumed) {
  char *ip = const_cast<char *>(in);
  size_t il = n;
  run_result res = {GENERIC_STOP_DONE, 0, false};
  const size_t guess = n * 4 + 64;
  if (out->cap - out->len < guess && !out->grow(guess)) {
    PyErr_NoMemory();
    res.failed = true;
    return res;
  }
  bool ending = false;  // the rest goes through the end of the text
  for (;;) {
    char *op = out->data + out->len;
    size_t ol = out->cap - out->len;
    size_t r;
    int err;
    if (n - (size_t)(ip - in) > kReleaseAbove && !ending) {
      Py_BEGIN_ALLOW_THREADS r = h->convert(h->st, &ip, &il, &op, &ol);
      err = errno;
      Py_END_ALLOW_THREADS
    } else if (ending) {
      r = _generic_iconv_end(h->st, il > 0 ? &ip : nullptr, &il, &op, &ol);
      err = errno;
    } else {
      r = h->convert(h->st, &ip, &il, &op, &ol);
      err = errno;
    }
    out->len = (size_t)(op - out->data);
    if (r != (size_t)-1) {
      if (final && !ending) {
        ending = true;  // the flush of what the handle holds back
        continue;
      }
      break;
    }
    generic_iconv_outcome o;
    _generic_iconv_outcome(h->st, &o);
    if (err == E2BIG || o.stop == GENERIC_STOP_OUTPUT_FULL) {
      if (!out->grow(il * 4 + 64)) {
        PyErr_NoMemory();
        res.failed = true;
        break;
      }
      continue;
    }
    if (o.stop == GENERIC_STOP_INCOMPLETE && final && !ending) {
      ending = true;
      continue;
    }
    if (o.stop == GENERIC_STOP_ILLEGAL || o.stop == GENERIC_STOP_NON_ID ||
        o.stop == GENERIC_STOP_INCOMPLETE) {
      res.stop = o.stop;
      res.stop_length = o.stop_length;
      break;
    }
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);
    res.failed = true;
    break;
  }
  *consumed = (size_t)(ip - in);
  return res;
}

// Writes what the handle holds back and resets it: before what an error
// handler gives is written after it, and where a text ends at a character
// the reader would not read as one.
bool flush(handle_object *h, out_buffer *out) {
  for (;;) {
    if (out->cap - out->len < 64 && !out->grow(64)) {
      PyErr_NoMemory();
      return false;
    }
    char *op = out->data + out->len;
    size_t ol = out->cap - out->len;
    const size_t r = _generic_iconv(h->st, nullptr, nullptr, &op, &ol);
    out->len = (size_t)(op - out->data);
    if (r != (size_t)-1) return true;
    if (errno != E2BIG) {
      PyErr_SetFromErrno(PyExc_OSError);
      return false;
    }
    if (!out->grow(out->cap)) {
      PyErr_NoMemory();
      return false;
    }
  }
}

bool is_ascii(const unsigned char *p, size_t n) {
  unsigned char any = 0;
  for (size_t i = 0; i < n; ++i) any |= p[i];
  return any < 0x80;
}

bool holds_nothing(const generic_iconv_state *st) {
  return st->comp_buf_len == 0 && st->pending_len == 0 && st->raw_len == 0;
}

// Flags with which ASCII converts to itself whatever is around it.
bool ascii_is_identity(const handle_object *h) {
  return (h->st->flags & (GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID | GENERIC_RESTORE_ILLEGAL |
                          GENERIC_RESTORE_NON_ID | GENERIC_ESCAPE_LOOKALIKES)) == 0;
}

PyObject *result_tuple(PyObject *converted, Py_ssize_t pos, int32_t stop, Py_ssize_t length) {
  if (converted == nullptr) return nullptr;
  return Py_BuildValue("(Nnin)", converted, pos, (int)stop, length);
}

int handle_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"from_", "to", "flags", nullptr};
  int from, to, flags = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "ii|i", const_cast<char **>(keywords), &from, &to,
                                   &flags))
    return -1;
  if (from < 0 || from >= F_COUNT || to < 0 || to >= F_COUNT || from == to) {
    PyErr_SetString(PyExc_ValueError, "no such pairing of the family");
    return -1;
  }
  auto *h = reinterpret_cast<handle_object *>(self);
  if (h->st != nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the handle is open");
    return -1;
  }
  if (h->lock == nullptr) {
    h->lock = PyThread_allocate_lock();
    if (h->lock == nullptr) {
      PyErr_NoMemory();
      return -1;
    }
  }
  void *cd = icv_open_pairing(descriptors[from], descriptors[to]);
  if (cd == (void *)-1) {
    PyErr_NoMemory();
    return -1;
  }
  h->st = static_cast<generic_iconv_state *>(cd);
  h->st->flags = flags;
  h->st->translit_fn = transliterate;
  h->st->translit_lib = &translit_linked_in;
  h->convert = pairing_of(from, to);
  h->from = from;
  h->to = to;
  return 0;
}

void handle_dealloc(PyObject *self) {
  auto *h = reinterpret_cast<handle_object *>(self);
  if (h->st != nullptr) {
    h->st->translit_lib = nullptr;
    h->st->translit_fn = nullptr;
    _generic_iconv_close(h->st);
    free(h->st);
    h->st = nullptr;
  }
  if (h->lock != nullptr) PyThread_free_lock(h->lock);
  Py_TYPE(self)->tp_free(self);
}

bool check_open(handle_object *h) {
  if (h->st != nullptr) return true;
  PyErr_SetString(PyExc_ValueError, "the handle is not open");
  return false;
}

// decode(data, start, final) -> (str, pos, stop, length): data[start:] of a
// byte encoding to text, up to pos, where what stopped it (stop, a
// GENERIC_STOP_* value, and its length in bytes) begins; pos is the end of
// the data when nothing did.
PyObject *handle_decode(PyObject *self, PyObject *args) {
  auto *h = reinterpret_cast<handle_object *>(self);
  Py_buffer view;
  Py_ssize_t start;
  int final;
  if (!PyArg_ParseTuple(args, "y*np", &view, &start, &final)) return nullptr;
  PyObject *result = nullptr;
  if (!check_open(h) || start < 0 || start > view.len) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "start out of range");
    PyBuffer_Release(&view);
    return nullptr;
  }
  {
    handle_guard guard(h);
    const auto *in = static_cast<const unsigned char *>(view.buf) + start;
    const size_t n = (size_t)(view.len - start);
    if (h->to == F_UCS4LE && ascii_is_identity(h) && holds_nothing(h->st) && is_ascii(in, n)) {
      PyObject *text = PyUnicode_New((Py_ssize_t)n, 127);
      if (text != nullptr) memcpy(PyUnicode_DATA(text), in, n);
      result = result_tuple(text, view.len, GENERIC_STOP_DONE, 0);
    } else {
      out_buffer out;
      size_t consumed = 0;
      const run_result r = run(h, reinterpret_cast<const char *>(in), n, final != 0, &out, &consumed);
      if (!r.failed) {
        PyObject *text;
        if (h->to == F_UCS4LE)
          text = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data,
                                           (Py_ssize_t)(out.len / 4));
        else
          text = PyUnicode_DecodeUTF8(out.data, (Py_ssize_t)out.len, "surrogateescape");
        result = result_tuple(text, start + (Py_ssize_t)consumed, r.stop, (Py_ssize_t)r.stop_length);
      }
    }
  }
  PyBuffer_Release(&view);
  return result;
}

// The characters of a UTF-8 text before byte offset off.
Py_ssize_t chars_before(const unsigned char *p, size_t off) {
  Py_ssize_t k = 0;
  for (size_t i = 0; i < off; ++i) k += (p[i] & 0xC0) != 0x80;
  return k;
}

// What one run of an encoding call ended with, in characters of the text.
struct text_stop {
  run_result r;
  Py_ssize_t at;      // the first character not converted
  Py_ssize_t length;  // the characters of what stopped it
};

// text[begin, end) through a handle from UTF-8.
text_stop encode_utf8_run(handle_object *h, PyObject *text, Py_ssize_t begin, Py_ssize_t end,
                          bool final, out_buffer *out) {
  text_stop s = {{GENERIC_STOP_DONE, 0, false}, end, 0};
  PyObject *sub = PyUnicode_Substring(text, begin, end);
  PyObject *utf8 = sub != nullptr ? PyUnicode_AsEncodedString(sub, "utf-8", "surrogatepass") : nullptr;
  Py_XDECREF(sub);
  if (utf8 == nullptr) {
    s.r.failed = true;
    return s;
  }
  const auto *u = reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(utf8));
  const size_t un = (size_t)PyBytes_GET_SIZE(utf8);
  size_t consumed = 0;
  s.r = run(h, reinterpret_cast<const char *>(u), un, final, out, &consumed);
  if (!s.r.failed && s.r.stop != GENERIC_STOP_DONE) {
    // The characters the stopping bytes touch, whole.
    size_t stop_end = consumed + s.r.stop_length;
    while (stop_end < un && (u[stop_end] & 0xC0) == 0x80) ++stop_end;
    const Py_ssize_t first = chars_before(u, consumed + 1) - 1;
    s.at = begin + first;
    s.length = chars_before(u, stop_end) - first;
  }
  Py_DECREF(utf8);
  return s;
}

// Code points that a reader of a text of code points does not take as
// characters where they stand: U+FEFF, which the UCS-4 reader drops
// everywhere and the UTF-8 reader at the start, and U+FFFE and U+FFFF,
// which the UCS-4 reader refuses. In a Python text they are characters
// like any other.
inline bool is_reader_special(int from, Py_UCS4 c) {
  return c == 0xFEFF || (from == F_UCS4LE && (c == 0xFFFE || c == 0xFFFF));
}

// Writes one such character through the target's own conversion and
// writer, or by the handle's policy for a character without a form; false
// where the policy is to fail (or a Python exception is set: *failed).
bool write_special(handle_object *h, Py_UCS4 c, out_buffer *out, bool *failed) {
  *failed = false;
  const encoding_desc *to = h->st->to_enc;
  uint32_t code = c, inc = GENERIC_INC_NONE;
  if (out->cap - out->len < 64 && !out->grow(64)) {
    PyErr_NoMemory();
    *failed = true;
    return false;
  }
  if (to->ucs4_to_inc(&inc, &code, sizeof code) > 0 && inc != GENERIC_INC_NONE) {
    const int32_t w = to->output_char(h->st, inc,
                                      reinterpret_cast<unsigned char *>(out->data) + out->len,
                                      out->cap - out->len);
    if (w > 0) {
      out->len += (size_t)w;
      return true;
    }
    h->st->_errno = 0;
  }
  const int flags = h->st->flags;
  if (flags & GENERIC_HEX_NON_ID) {
    // As the escape of its UTF-8 bytes, in the ASCII every target shares.
    const unsigned char bytes[3] = {(unsigned char)(0xE0 | c >> 12),
                                    (unsigned char)(0x80 | (c >> 6 & 0x3F)),
                                    (unsigned char)(0x80 | (c & 0x3F))};
    for (unsigned char b : bytes) {
      const int w = snprintf(out->data + out->len, out->cap - out->len, "NI--%02X", b);
      out->len += (size_t)w;
    }
    ++h->st->num_non_identical;
    return true;
  }
  if ((flags & GENERIC_DISCARD_NON_ID) && !(flags & GENERIC_FAIL_NON_ID)) return true;
  return false;
}

// encode(text, start, final) -> (bytes, pos, stop, length): text[start:] to
// the byte encoding, up to pos, where what stopped it (stop, and its length
// in characters) begins.
PyObject *handle_encode(PyObject *self, PyObject *args) {
  auto *h = reinterpret_cast<handle_object *>(self);
  PyObject *text;
  Py_ssize_t start;
  int final;
  if (!PyArg_ParseTuple(args, "Unp", &text, &start, &final)) return nullptr;
  if (!check_open(h)) return nullptr;
  const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
  if (start < 0 || start > len) {
    PyErr_SetString(PyExc_IndexError, "start out of range");
    return nullptr;
  }
  handle_guard guard(h);
  const int kind = PyUnicode_KIND(text);
  const void *data = PyUnicode_DATA(text);
  const size_t n = (size_t)(len - start);
  if (PyUnicode_IS_ASCII(text) && ascii_is_identity(h) && holds_nothing(h->st)) {
    PyObject *bytes =
        PyBytes_FromStringAndSize(static_cast<const char *>(data) + start, (Py_ssize_t)n);
    return result_tuple(bytes, len, GENERIC_STOP_DONE, 0);
  }
  // UCS-4LE in the machine's order where that is little-endian: the text
  // itself when it is stored so.
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  uint32_t *wide = nullptr;
  const uint32_t *ucs4 = nullptr;
  if (h->from == F_UCS4LE) {
    if (kind == PyUnicode_4BYTE_KIND && little) {
      ucs4 = static_cast<const uint32_t *>(data) + start;
    } else {
      wide = static_cast<uint32_t *>(PyMem_Malloc(n * 4 + 4));
      if (wide == nullptr) return PyErr_NoMemory();
      if (kind == PyUnicode_1BYTE_KIND && little) {
        const auto *p = static_cast<const Py_UCS1 *>(data) + start;
        for (size_t i = 0; i < n; ++i) wide[i] = p[i];
      } else if (kind == PyUnicode_2BYTE_KIND && little) {
        const auto *p = static_cast<const Py_UCS2 *>(data) + start;
        for (size_t i = 0; i < n; ++i) wide[i] = p[i];
      } else {
        for (size_t i = 0; i < n; ++i)
          wide[i] = __builtin_bswap32(PyUnicode_READ(kind, data, (size_t)start + i));
      }
      ucs4 = wide;
    }
  }
  out_buffer out;
  Py_ssize_t done = start;  // characters converted
  text_stop s = {{GENERIC_STOP_DONE, 0, false}, len, 0};
  for (;;) {
    Py_ssize_t next = done;
    if (ucs4 != nullptr && little) {
      const uint32_t *u = ucs4 - start;
      while (next < len && !is_reader_special(h->from, u[next])) ++next;
    } else {
      while (next < len && !is_reader_special(h->from, PyUnicode_READ(kind, data, next))) ++next;
    }
    const bool last = next == len;
    // A text of its own up to the special character: nothing held back
    // waits for it.
    const bool ends = final || !last;
    if (h->from == F_UTF8) {
      s = encode_utf8_run(h, text, done, next, ends, &out);
    } else {
      size_t consumed = 0;
      s.r = run(h, reinterpret_cast<const char *>(ucs4 + (done - start)), (size_t)(next - done) * 4,
                ends, &out, &consumed);
      s.at = done + (Py_ssize_t)(consumed / 4);
      s.length = (Py_ssize_t)(s.r.stop_length / 4);
    }
    if (s.r.failed || s.r.stop != GENERIC_STOP_DONE || last) break;
    bool failed;
    if (!write_special(h, PyUnicode_READ(kind, data, next), &out, &failed)) {
      s.r.failed = failed;
      s.r.stop = GENERIC_STOP_NON_ID;
      s.at = next;
      s.length = 1;
      break;
    }
    done = next + 1;
  }
  PyMem_Free(wide);
  if (s.r.failed) return nullptr;
  if (s.r.stop != GENERIC_STOP_DONE && s.r.stop != GENERIC_STOP_INCOMPLETE && !flush(h, &out))
    return nullptr;
  if (s.r.stop == GENERIC_STOP_DONE) s.at = len;
  return result_tuple(PyBytes_FromStringAndSize(out.data, (Py_ssize_t)out.len), s.at, s.r.stop,
                      s.length);
}

// reset(): the handle as opened, what it held back dropped.
PyObject *handle_reset(PyObject *self, PyObject *) {
  auto *h = reinterpret_cast<handle_object *>(self);
  if (!check_open(h)) return nullptr;
  handle_guard guard(h);
  out_buffer out;
  if (!flush(h, &out)) return nullptr;
  Py_RETURN_NONE;
}

// held() -> str: the characters a handle from a text holds back for a
// composition that the next character may complete.
PyObject *handle_held(PyObject *self, PyObject *) {
  auto *h = reinterpret_cast<handle_object *>(self);
  if (!check_open(h)) return nullptr;
  handle_guard guard(h);
  const generic_iconv_state *st = h->st;
  if (st->comp_direction != 0 || st->comp_buf_len == 0) return PyUnicode_New(0, 0);
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, st->comp_buf,
                                   (Py_ssize_t)st->comp_buf_len);
}

PyObject *handle_flags(PyObject *self, void *) {
  auto *h = reinterpret_cast<handle_object *>(self);
  if (!check_open(h)) return nullptr;
  return PyLong_FromLong(h->st->flags);
}

PyMethodDef handle_methods[] = {
    {"decode", handle_decode, METH_VARARGS, "decode(data, start, final) -> (str, pos, stop, length)"},
    {"encode", handle_encode, METH_VARARGS, "encode(text, start, final) -> (bytes, pos, stop, length)"},
    {"reset", handle_reset, METH_NOARGS, "reset(): drop what the handle holds and start anew"},
    {"held", handle_held, METH_NOARGS, "held() -> str: characters held back for a composition"},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef handle_getset[] = {
    {"flags", handle_flags, nullptr, "the engine's flags of the handle", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyTypeObject handle_type = {PyVarObject_HEAD_INIT(nullptr, 0)};

// transliterate(c) -> str or None: what the transliteration table gives
// for one character.
PyObject *module_transliterate(PyObject *, PyObject *arg) {
  const long c = PyLong_AsLong(arg);
  if (c == -1 && PyErr_Occurred()) return nullptr;
  if (c < 0 || c > 0x10FFFF) {
    PyErr_SetString(PyExc_ValueError, "not a code point");
    return nullptr;
  }
  uint32_t out[GENERIC_TRANSLIT_MAX];
  size_t out_len = 0;
  const uint32_t in = (uint32_t)c;
  if (transliterate(out, &out_len, &in, sizeof in) == 0) Py_RETURN_NONE;
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out, (Py_ssize_t)(out_len / 4));
}

PyObject *module_kernel_name(PyObject *, PyObject *) {
  return PyUnicode_FromString(kernel_isa_name(kernel_isa_chosen()));
}

PyMethodDef module_methods[] = {
    {"transliterate", module_transliterate, METH_O,
     "transliterate(code_point) -> str or None: the table's close equivalent"},
    {"kernel", module_kernel_name, METH_NOARGS, "kernel() -> str: the kernels this process runs"},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef engine_module = {PyModuleDef_HEAD_INIT, "_engine",
                             "The family's conversion engine, linked in.", -1, module_methods};

}  // namespace

PyMODINIT_FUNC PyInit__engine(void) {
  handle_type.tp_name = "icvcodecs._engine.Handle";
  handle_type.tp_basicsize = sizeof(handle_object);
  handle_type.tp_flags = Py_TPFLAGS_DEFAULT;
  handle_type.tp_doc = "Handle(from_, to, flags=0): one conversion of the family";
  handle_type.tp_new = PyType_GenericNew;
  handle_type.tp_init = handle_init;
  handle_type.tp_dealloc = handle_dealloc;
  handle_type.tp_methods = handle_methods;
  handle_type.tp_getset = handle_getset;
  if (PyType_Ready(&handle_type) < 0) return nullptr;
  PyObject *m = PyModule_Create(&engine_module);
  if (m == nullptr) return nullptr;
  Py_INCREF(&handle_type);
  if (PyModule_AddObject(m, "Handle", reinterpret_cast<PyObject *>(&handle_type)) < 0) {
    Py_DECREF(&handle_type);
    Py_DECREF(m);
    return nullptr;
  }
  struct {
    const char *name;
    long value;
  } constants[] = {{"STOP_DONE", GENERIC_STOP_DONE},
                   {"STOP_ILLEGAL", GENERIC_STOP_ILLEGAL},
                   {"STOP_NON_ID", GENERIC_STOP_NON_ID},
                   {"STOP_INCOMPLETE", GENERIC_STOP_INCOMPLETE},
                   {"DISCARD_ILLEGAL", GENERIC_DISCARD_ILLEGAL},
                   {"HEX_ILLEGAL", GENERIC_HEX_ILLEGAL},
                   {"RESTORE_ILLEGAL", GENERIC_RESTORE_ILLEGAL},
                   {"DISCARD_NON_ID", GENERIC_DISCARD_NON_ID},
                   {"HEX_NON_ID", GENERIC_HEX_NON_ID},
                   {"RESTORE_NON_ID", GENERIC_RESTORE_NON_ID},
                   {"TRANSLITERATE", GENERIC_TRANSLITERATE},
                   {"FAIL_NON_ID", GENERIC_FAIL_NON_ID},
                   {"ESCAPE_LOOKALIKES", GENERIC_ESCAPE_LOOKALIKES},
                   {"RESTORE_WELL_FORMED", GENERIC_RESTORE_WELL_FORMED},
                   {"REPLACE_ILLEGAL", GENERIC_STR_REPLACE_ILLEGAL}};
  for (const auto &c : constants) {
    if (PyModule_AddIntConstant(m, c.name, c.value) < 0) {
      Py_DECREF(m);
      return nullptr;
    }
  }
  return m;
}
