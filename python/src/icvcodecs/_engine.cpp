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
#include <structmember.h>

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
enum family_index : int {
  F_UCS4LE,
  F_UTF8,
  F_GB2312,
  F_GBK,
  F_GB18030,
  F_BIG5,
  F_BIG5HKSCS,
  F_COUNT
};

const encoding_desc *const descriptors[F_COUNT] = {
    &ucs4le_desc, &utf8_desc, &gb2312_desc, &gbk_desc, &gb18030_desc, &big5_desc, &big5hkscs_desc};

template <typename Text>
struct text_pairings {
  static constexpr convert_fn to[F_COUNT] = {nullptr,
                                             nullptr,
                                             convert_pairing<Text, gb2312_encoding>,
                                             convert_pairing<Text, gbk_encoding>,
                                             convert_pairing<Text, gb18030_encoding>,
                                             convert_pairing<Text, big5_encoding>,
                                             convert_pairing<Text, big5hkscs_encoding>};
  static constexpr convert_fn from[F_COUNT] = {nullptr,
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
  PyObject *pending;  // bytes an incremental decoder holds for its next call, or NULL
};

// Loops over blocks of this many units, each of a known length, which the
// compiler turns into vector code at every optimisation level that
// vectorizes at all.
constexpr size_t kLanes = 32;

bool is_ascii(const unsigned char *p, size_t n) {
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    unsigned char any = 0;
    for (size_t k = 0; k < kLanes; ++k) any |= p[i + k];
    if (any >= 0x80) return false;
  }
  unsigned char any = 0;
  for (; i < n; ++i) any |= p[i];
  return any < 0x80;
}

// Every value of c[0, n) or'ed.
uint32_t all_bits(const uint32_t *c, size_t n) {
  uint32_t any = 0;
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    uint32_t part = 0;
    for (size_t k = 0; k < kLanes; ++k) part |= c[i + k];
    any |= part;
  }
  for (; i < n; ++i) any |= c[i];
  return any;
}

void narrow(Py_UCS2 *to, const uint32_t *c, size_t n) {
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) to[i + k] = (Py_UCS2)c[i + k];
  for (; i < n; ++i) to[i] = (Py_UCS2)c[i];
}

template <typename Unit>
void widen(uint32_t *to, const Unit *c, size_t n) {
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (size_t k = 0; k < kLanes; ++k) to[i + k] = c[i + k];
  for (; i < n; ++i) to[i] = c[i];
}

// Where a conversion writes: a buffer of the heap, the bytes object being
// built, or a block that a drain empties into what is being built. Room
// that cannot be made sets the Python exception.
struct out_buffer {
  char *data = nullptr;
  size_t cap = 0;
  size_t len = 0;
  PyObject *bytes = nullptr;  // the object that data is, when building bytes
  bool (*drain)(out_buffer *, void *) = nullptr;
  void *drain_to = nullptr;

  out_buffer() = default;
  out_buffer(const out_buffer &) = delete;
  out_buffer &operator=(const out_buffer &) = delete;

  bool make_room(size_t at_least) {
    if (drain != nullptr) {
      if (len > 0 && !drain(this, drain_to)) return false;
      if (cap - len >= at_least) return true;
      PyErr_SetString(PyExc_RuntimeError, "a character too long for the conversion's block");
      return false;
    }
    size_t cap2 = cap < 256 ? 256 : cap;
    while (cap2 - len < at_least) cap2 *= 2;
    if (bytes != nullptr || data == nullptr) {
      if (bytes == nullptr) {
        bytes = PyBytes_FromStringAndSize(nullptr, (Py_ssize_t)cap2);
      } else if (_PyBytes_Resize(&bytes, (Py_ssize_t)cap2) < 0) {
        bytes = nullptr;
      }
      if (bytes == nullptr) return false;
      data = PyBytes_AS_STRING(bytes);
    } else {
      char *d = static_cast<char *>(PyMem_Realloc(data, cap2));
      if (d == nullptr) {
        PyErr_NoMemory();
        return false;
      }
      data = d;
    }
    cap = cap2;
    return true;
  }
  // The bytes written, as a bytes object (the buffer itself where it is one).
  PyObject *take_bytes() {
    if (bytes == nullptr) return PyBytes_FromStringAndSize(data, (Py_ssize_t)len);
    if (_PyBytes_Resize(&bytes, (Py_ssize_t)len) < 0) {
      bytes = nullptr;
      return nullptr;
    }
    PyObject *b = bytes;
    bytes = nullptr;
    data = nullptr;
    return b;
  }
  ~out_buffer() {
    if (bytes != nullptr)
      Py_DECREF(bytes);
    else if (drain == nullptr)
      PyMem_Free(data);
  }
};

// The text being decoded: a str in the making, two bytes a character until
// one beyond the BMP comes, grown as needed; `bits` is every code point
// or'ed, which tells at the end whether all fit in one byte.
struct text_sink {
  PyObject *str = nullptr;
  int kind = PyUnicode_2BYTE_KIND;
  Py_ssize_t len = 0;
  Py_ssize_t cap = 0;
  uint32_t bits = 0;

  text_sink() = default;
  text_sink(const text_sink &) = delete;
  text_sink &operator=(const text_sink &) = delete;
  ~text_sink() { Py_XDECREF(str); }

  bool reserve(Py_ssize_t n, bool wide) {
    if (str == nullptr) {
      cap = n < 16 ? 16 : n;
      kind = wide ? PyUnicode_4BYTE_KIND : PyUnicode_2BYTE_KIND;
      str = PyUnicode_New(cap, wide ? 0x10FFFF : 0xFFFF);
      return str != nullptr;
    }
    if (wide && kind != PyUnicode_4BYTE_KIND) {
      const Py_ssize_t cap2 = cap > len + n ? cap : len + n;
      PyObject *w = PyUnicode_New(cap2, 0x10FFFF);
      if (w == nullptr) return false;
      const auto *from = static_cast<const Py_UCS2 *>(PyUnicode_DATA(str));
      auto *to = static_cast<Py_UCS4 *>(PyUnicode_DATA(w));
      for (Py_ssize_t i = 0; i < len; ++i) to[i] = from[i];
      Py_SETREF(str, w);
      kind = PyUnicode_4BYTE_KIND;
      cap = cap2;
    }
    if (len + n > cap) {
      Py_ssize_t cap2 = cap * 2;
      if (cap2 < len + n) cap2 = len + n;
      if (PyUnicode_Resize(&str, cap2) < 0) return false;
      cap = cap2;
    }
    return true;
  }
  bool append(const uint32_t *c, size_t n) {
    const uint32_t any = all_bits(c, n);
    if (!reserve((Py_ssize_t)n, any > 0xFFFF)) return false;
    bits |= any;
    void *data = PyUnicode_DATA(str);
    if (kind == PyUnicode_4BYTE_KIND)
      memcpy(static_cast<Py_UCS4 *>(data) + len, c, n * 4);
    else
      narrow(static_cast<Py_UCS2 *>(data) + len, c, n);
    len += (Py_ssize_t)n;
    return true;
  }
  // The text, in the narrowest form that holds it, as every str must be.
  PyObject *take() {
    if (len == 0 || str == nullptr) return PyUnicode_New(0, 0);
    PyObject *result;
    if (kind == PyUnicode_2BYTE_KIND && bits < 0x100) {
      result = PyUnicode_FromKindAndData(kind, PyUnicode_DATA(str), len);
    } else {
      if (len != cap && PyUnicode_Resize(&str, len) < 0) return nullptr;
      result = str;
      str = nullptr;
    }
    return result;
  }
};

bool drain_to_text(out_buffer *out, void *to) {
  // The engine writes whole characters of UCS-4LE, the machine's order.
  const bool ok = static_cast<text_sink *>(to)->append(
      reinterpret_cast<const uint32_t *>(out->data), out->len / 4);
  out->len = 0;
  return ok;
}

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

// Calls with inputs this long convert without the interpreter's lock, so
// that other threads run meanwhile; for shorter ones taking it back costs
// more than it gives.
const size_t kReleaseAbove = 1 << 18;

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
               size_t *consumed, bool release = false) {
  char *ip = const_cast<char *>(in);
  size_t il = n;
  run_result res = {GENERIC_STOP_DONE, 0, false};
  if (out->cap - out->len < 64 && !out->make_room(64)) {
    res.failed = true;
    return res;
  }
  bool ending = false;  // the rest goes through the end of the text
  for (;;) {
    char *op = out->data + out->len;
    size_t ol = out->cap - out->len;
    size_t r;
    int err;
    if (release && !ending) {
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
      if (!out->make_room(out->cap / 2 + 64)) {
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
    if (out->cap - out->len < 64 && !out->make_room(64)) return false;
    char *op = out->data + out->len;
    size_t ol = out->cap - out->len;
    const size_t r = _generic_iconv(h->st, nullptr, nullptr, &op, &ol);
    out->len = (size_t)(op - out->data);
    if (r != (size_t)-1) return true;
    if (errno != E2BIG) {
      PyErr_SetFromErrno(PyExc_OSError);
      return false;
    }
    if (!out->make_room(out->cap / 2 + 64)) return false;
  }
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
  PyObject *t = PyTuple_New(4);
  PyObject *items[3] = {PyLong_FromSsize_t(pos), PyLong_FromLong(stop), PyLong_FromSsize_t(length)};
  if (t == nullptr || items[0] == nullptr || items[1] == nullptr || items[2] == nullptr) {
    Py_XDECREF(t);
    Py_DECREF(converted);
    for (PyObject *item : items) Py_XDECREF(item);
    return nullptr;
  }
  PyTuple_SET_ITEM(t, 0, converted);
  for (Py_ssize_t i = 0; i < 3; ++i) PyTuple_SET_ITEM(t, i + 1, items[i]);
  return t;
}

// The arguments of a call through the fast convention: (object, start,
// final) of encode() and decode(), whose object parse() checks.
bool parse_call(PyObject *const *args, Py_ssize_t nargs, const char *name, Py_ssize_t *start,
                int *final) {
  if (nargs != 3) {
    PyErr_Format(PyExc_TypeError, "%s() takes 3 arguments (%zd given)", name, nargs);
    return false;
  }
  *start = PyLong_AsSsize_t(args[1]);
  if (*start == -1 && PyErr_Occurred()) return false;
  *final = PyObject_IsTrue(args[2]);
  return *final >= 0;
}

// Opens the pairing from -> to with the engine's flags in a new handle
// object; -1 with a Python exception set.
int open_handle(handle_object *h, int from, int to, int flags) {
  if (from < 0 || from >= F_COUNT || to < 0 || to >= F_COUNT || from == to) {
    PyErr_SetString(PyExc_ValueError, "no such pairing of the family");
    return -1;
  }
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

int handle_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"from_", "to", "flags", nullptr};
  int from, to, flags = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "ii|i", const_cast<char **>(keywords), &from, &to,
                                   &flags))
    return -1;
  return open_handle(reinterpret_cast<handle_object *>(self), from, to, flags);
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
  Py_CLEAR(h->pending);
  // A type made from a spec is an object that each of its instances holds.
  PyTypeObject *type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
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
// The text of in[0, n) as far as it converts; *consumed and *r say how far
// and why it stopped. NULL with a Python exception set.
PyObject *decode_core(handle_object *h, const unsigned char *in, size_t n, bool final,
                      size_t *consumed, run_result *r) {
  *consumed = 0;
  *r = run_result{GENERIC_STOP_DONE, 0, false};
  if (h->to == F_UCS4LE && ascii_is_identity(h) && holds_nothing(h->st) && is_ascii(in, n)) {
    PyObject *text = PyUnicode_New((Py_ssize_t)n, 127);
    if (text != nullptr) memcpy(PyUnicode_DATA(text), in, n);
    *consumed = n;
    return text;
  }
  if (h->to == F_UCS4LE) {
    // Through a block that stays in the cache into the str itself.
    uint32_t block[4096];
    text_sink text;
    out_buffer out;
    out.data = reinterpret_cast<char *>(block);
    out.cap = sizeof block;
    out.drain = drain_to_text;
    out.drain_to = &text;
    // Most texts have no more characters than half their bytes and
    // ASCII; a str of one character for each byte holds any without
    // escapes, and gives back what it does not use.
    if (!text.reserve((Py_ssize_t)n, false)) return nullptr;
    *r = run(h, reinterpret_cast<const char *>(in), n, final, &out, consumed, n > kReleaseAbove);
    if (r->failed || (out.len > 0 && !drain_to_text(&out, &text))) return nullptr;
    return text.take();
  }
  out_buffer out;
  *r = run(h, reinterpret_cast<const char *>(in), n, final, &out, consumed, n > kReleaseAbove);
  if (r->failed) return nullptr;
  return PyUnicode_DecodeUTF8(out.data, (Py_ssize_t)out.len, "surrogateescape");
}

// decode(data, start, final) -> (str, pos, stop, length): data[start:] of a
// byte encoding to text, up to pos, where what stopped it (stop, a
// GENERIC_STOP_* value, and its length in bytes) begins; pos is the end of
// the data when nothing did.
PyObject *handle_decode(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
  auto *h = reinterpret_cast<handle_object *>(self);
  Py_buffer view;
  Py_ssize_t start;
  int final;
  if (!parse_call(args, nargs, "decode", &start, &final)) return nullptr;
  if (PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "a bytes-like object is required, not 'str'");
    return nullptr;
  }
  if (PyObject_GetBuffer(args[0], &view, PyBUF_SIMPLE) < 0) return nullptr;
  PyObject *result = nullptr;
  if (!check_open(h) || start < 0 || start > view.len) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "start out of range");
    PyBuffer_Release(&view);
    return nullptr;
  }
  {
    handle_guard guard(h);
    size_t consumed;
    run_result r;
    PyObject *text = decode_core(h, static_cast<const unsigned char *>(view.buf) + start,
                                 (size_t)(view.len - start), final != 0, &consumed, &r);
    result = result_tuple(text, start + (Py_ssize_t)consumed, r.stop, (Py_ssize_t)r.stop_length);
  }
  PyBuffer_Release(&view);
  return result;
}

// feed(data, final) -> str, or (input, str, pos, stop, length): the call of
// an incremental decoder. The bytes it held from the last call go first; a
// character cut by the end of the input is held for the next call. What an
// error handler must decide comes back as decode() gives it, on the whole
// input (held bytes and data), and the handle then holds nothing.
PyObject *handle_feed(PyObject *self, PyObject *args) {
  auto *h = reinterpret_cast<handle_object *>(self);
  Py_buffer view;
  int final;
  if (!PyArg_ParseTuple(args, "y*p", &view, &final)) return nullptr;
  if (!check_open(h)) {
    PyBuffer_Release(&view);
    return nullptr;
  }
  handle_guard guard(h);
  PyObject *joined = nullptr;  // the held bytes and data, where there were held bytes
  const unsigned char *in = static_cast<const unsigned char *>(view.buf);
  size_t n = (size_t)view.len;
  if (h->pending != nullptr) {
    const size_t held = (size_t)PyBytes_GET_SIZE(h->pending);
    joined = PyBytes_FromStringAndSize(nullptr, (Py_ssize_t)(held + n));
    if (joined == nullptr) {
      PyBuffer_Release(&view);
      return nullptr;
    }
    memcpy(PyBytes_AS_STRING(joined), PyBytes_AS_STRING(h->pending), held);
    memcpy(PyBytes_AS_STRING(joined) + held, in, n);
    in = reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(joined));
    n += held;
    Py_CLEAR(h->pending);
  }
  size_t consumed;
  run_result r;
  PyObject *text = decode_core(h, in, n, final != 0, &consumed, &r);
  PyObject *result = nullptr;
  if (text != nullptr) {
    if (r.stop == GENERIC_STOP_DONE || (r.stop == GENERIC_STOP_INCOMPLETE && !final)) {
      if (consumed < n) {
        h->pending = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(in) + consumed,
                                               (Py_ssize_t)(n - consumed));
      }
      result = h->pending != nullptr || consumed == n ? text : nullptr;
      if (result == nullptr) Py_DECREF(text);
    } else {
      PyObject *input = joined != nullptr ? Py_NewRef(joined)
                                          : PyBytes_FromStringAndSize(
                                                reinterpret_cast<const char *>(in), (Py_ssize_t)n);
      if (input != nullptr)
        result = Py_BuildValue("(NNnin)", input, text, (Py_ssize_t)consumed, (int)r.stop,
                               (Py_ssize_t)r.stop_length);
      else
        Py_DECREF(text);
    }
  }
  Py_XDECREF(joined);
  PyBuffer_Release(&view);
  return result;
}

// pending() -> bytes: what an incremental decoder holds for its next call.
PyObject *handle_pending(PyObject *self, PyObject *) {
  auto *h = reinterpret_cast<handle_object *>(self);
  if (h->pending == nullptr) return PyBytes_FromStringAndSize(nullptr, 0);
  return Py_NewRef(h->pending);
}

// hold(data): the bytes an incremental decoder holds for its next call.
PyObject *handle_hold(PyObject *self, PyObject *arg) {
  auto *h = reinterpret_cast<handle_object *>(self);
  if (!PyBytes_Check(arg)) {
    PyErr_SetString(PyExc_TypeError, "the bytes to hold must be bytes");
    return nullptr;
  }
  Py_CLEAR(h->pending);
  if (PyBytes_GET_SIZE(arg) > 0) h->pending = Py_NewRef(arg);
  Py_RETURN_NONE;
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
  PyObject *utf8 =
      sub != nullptr ? PyUnicode_AsEncodedString(sub, "utf-8", "surrogatepass") : nullptr;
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
  if (out->cap - out->len < 64 && !out->make_room(64)) {
    *failed = true;
    return false;
  }
  if (to->ucs4_to_inc(&inc, &code, sizeof code) > 0 && inc != GENERIC_INC_NONE) {
    const int32_t w = to->output_char(
        h->st, inc, reinterpret_cast<unsigned char *>(out->data) + out->len, out->cap - out->len);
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

// The bytes of an encoding call; *s says where it stopped and why.
PyObject *encode_result(handle_object *h, out_buffer *out, text_stop *s, Py_ssize_t len) {
  if (s->r.failed) return nullptr;
  // What the handle holds goes before what an error handler gives.
  if (s->r.stop != GENERIC_STOP_DONE && s->r.stop != GENERIC_STOP_INCOMPLETE && !flush(h, out))
    return nullptr;
  if (s->r.stop == GENERIC_STOP_DONE) s->at = len;
  return out->take_bytes();
}

// A special character at `at` that ended a run: written, or the stop.
bool special_written(handle_object *h, Py_UCS4 c, Py_ssize_t at, out_buffer *out, text_stop *s) {
  bool failed;
  if (write_special(h, c, out, &failed)) return true;
  s->r.failed = failed;
  s->r.stop = GENERIC_STOP_NON_ID;
  s->at = at;
  s->length = 1;
  return false;
}

PyObject *encode_through_utf8(handle_object *h, PyObject *text, Py_ssize_t start, bool final,
                              out_buffer *out, text_stop *stop) {
  const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
  const int kind = PyUnicode_KIND(text);
  const void *data = PyUnicode_DATA(text);
  text_stop &s = *stop;
  Py_ssize_t done = start;
  for (;;) {
    Py_ssize_t next = done;
    while (next < len && !is_reader_special(F_UTF8, PyUnicode_READ(kind, data, next))) ++next;
    const bool last = next == len;
    // A text of its own up to the special character: nothing held back
    // waits for it.
    s = encode_utf8_run(h, text, done, next, final || !last, out);
    if (s.r.failed || s.r.stop != GENERIC_STOP_DONE || last) break;
    if (!special_written(h, PyUnicode_READ(kind, data, next), next, out, &s)) break;
    done = next + 1;
  }
  return encode_result(h, out, &s, len);
}

// Whether c is U+FEFF, U+FFFE or U+FFFF, without a branch.
inline uint32_t special_bit(uint32_t c) {
  return (uint32_t)(c == 0xFEFF) | (uint32_t)((c | 1) == 0xFFFF);
}

// Whether a unit of c[0, n) is one of them: or'ed lane by lane over the
// whole run, in the units of the text itself, so that the lanes stay in
// vector registers and are gathered once at the end.
template <typename Unit>
uint32_t specials_in(const Unit *c, size_t n) {
  Unit lanes[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (size_t k = 0; k < kLanes; ++k) {
      const Unit v = c[i + k];
      lanes[k] |= (Unit)((Unit)(v == (Unit)0xFEFF) | (Unit)((Unit)(v | 1u) == (Unit)0xFFFF));
    }
  }
  uint32_t any = 0;
  for (size_t k = 0; k < kLanes; ++k) any |= lanes[k];
  for (; i < n; ++i) any |= special_bit(c[i]);
  return any;
}

// The characters of a text from `start` as UCS-4LE, a block at a time: the
// text itself where it is stored so, else widened into a block that stays
// in the cache.
PyObject *encode_code_points(handle_object *h, PyObject *text, Py_ssize_t start, bool final,
                             out_buffer *out, text_stop *stop) {
  const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
  const int kind = PyUnicode_KIND(text);
  const void *data = PyUnicode_DATA(text);
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  const Py_ssize_t kBlock = 4096;
  uint32_t block[kBlock];
  text_stop &s = *stop;
  Py_ssize_t done = start;
  for (;;) {
    const Py_ssize_t end = len - done < kBlock ? len : done + kBlock;
    const Py_ssize_t n = end - done;
    const uint32_t *u;
    uint32_t special = 0;
    if (kind == PyUnicode_4BYTE_KIND && little) {
      u = static_cast<const uint32_t *>(data) + done;
      special = specials_in(u, (size_t)n);
    } else if (kind == PyUnicode_2BYTE_KIND && little) {
      const auto *units = static_cast<const Py_UCS2 *>(data) + done;
      special = specials_in(units, (size_t)n);
      widen(block, units, (size_t)n);
      u = block;
    } else if (kind == PyUnicode_1BYTE_KIND && little) {
      widen(block, static_cast<const Py_UCS1 *>(data) + done, (size_t)n);
      u = block;
    } else {
      for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, done + i);
        special |= special_bit(c);
        block[i] = __builtin_bswap32(c);
      }
      u = block;
    }
    // The run ends at the first special character, as a text of its own:
    // nothing held back waits for it.
    Py_ssize_t stop_at = n;
    if (special != 0) {
      for (stop_at = 0; stop_at < n; ++stop_at)
        if (special_bit(PyUnicode_READ(kind, data, done + stop_at))) break;
    }
    size_t consumed = 0;
    s.r = run(h, reinterpret_cast<const char *>(u), (size_t)stop_at * 4,
              stop_at < n || (end == len && final), out, &consumed,
              (size_t)(len - start) * 4 > kReleaseAbove);
    s.at = done + (Py_ssize_t)(consumed / 4);
    s.length = (Py_ssize_t)(s.r.stop_length / 4);
    if (s.r.failed || s.r.stop != GENERIC_STOP_DONE) break;
    if (stop_at < n) {
      const Py_ssize_t at = done + stop_at;
      if (!special_written(h, PyUnicode_READ(kind, data, at), at, out, &s)) break;
      done = at + 1;
    } else {
      done = end;
    }
    if (done == len) break;
  }
  return encode_result(h, out, &s, len);
}

// text[start:] to the byte encoding, NULL with a Python exception set; *s
// says where it stopped and why (at: the first character not converted).
PyObject *encode_core(handle_object *h, PyObject *text, Py_ssize_t start, bool final,
                      text_stop *s) {
  const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
  *s = text_stop{{GENERIC_STOP_DONE, 0, false}, len, 0};
  const void *data = PyUnicode_DATA(text);
  const size_t n = (size_t)(len - start);
  if (PyUnicode_IS_ASCII(text) && ascii_is_identity(h) && holds_nothing(h->st))
    return PyBytes_FromStringAndSize(static_cast<const char *>(data) + start, (Py_ssize_t)n);
  out_buffer out;
  if (!out.make_room(n * 2 + 64)) return nullptr;
  if (h->from == F_UTF8) return encode_through_utf8(h, text, start, final, &out, s);
  return encode_code_points(h, text, start, final, &out, s);
}

// encode(text, start, final) -> (bytes, pos, stop, length): text[start:] to
// the byte encoding, up to pos, where what stopped it (stop, and its length
// in characters) begins.
PyObject *handle_encode(PyObject *self, PyObject *const *args, Py_ssize_t nargs) {
  auto *h = reinterpret_cast<handle_object *>(self);
  Py_ssize_t start;
  int final;
  if (!parse_call(args, nargs, "encode", &start, &final)) return nullptr;
  PyObject *text = args[0];
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "encode() argument must be str, not %.100s",
                 Py_TYPE(text)->tp_name);
    return nullptr;
  }
  if (!check_open(h)) return nullptr;
  const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
  if (start < 0 || start > len) {
    PyErr_SetString(PyExc_IndexError, "start out of range");
    return nullptr;
  }
  handle_guard guard(h);
  text_stop s;
  PyObject *bytes = encode_core(h, text, start, final != 0, &s);
  return result_tuple(bytes, s.at, s.r.stop, s.length);
}

// reset(): the handle as opened, what it held back dropped.
PyObject *handle_reset(PyObject *self, PyObject *) {
  auto *h = reinterpret_cast<handle_object *>(self);
  if (!check_open(h)) return nullptr;
  handle_guard guard(h);
  Py_CLEAR(h->pending);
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
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(handle_decode)),
     METH_FASTCALL, "decode(data, start, final) -> (str, pos, stop, length)"},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(handle_encode)),
     METH_FASTCALL, "encode(text, start, final) -> (bytes, pos, stop, length)"},
    {"feed", handle_feed, METH_VARARGS, "feed(data, final) -> str, or what decode() gives"},
    {"pending", handle_pending, METH_NOARGS, "pending() -> bytes held for the next feed()"},
    {"hold", handle_hold, METH_O, "hold(data): the bytes held for the next feed()"},
    {"reset", handle_reset, METH_NOARGS, "reset(): drop what the handle holds and start anew"},
    {"held", handle_held, METH_NOARGS, "held() -> str: characters held back for a composition"},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef handle_getset[] = {
    {"flags", handle_flags, nullptr, "the engine's flags of the handle", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot handle_slots[] = {
    {Py_tp_doc, const_cast<char *>("Handle(from_, to, flags=0): one conversion of the family")},
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(handle_init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(handle_dealloc)},
    {Py_tp_methods, handle_methods},
    {Py_tp_getset, handle_getset},
    {0, nullptr}};

PyType_Spec handle_spec = {"icvcodecs._engine.Handle", sizeof(handle_object), 0, Py_TPFLAGS_DEFAULT,
                           handle_slots};

// What the module keeps: the type of its handles, which its encoders open.
struct engine_state {
  PyObject *handle_type;
};

engine_state *state_of(PyObject *module) {
  return static_cast<engine_state *>(PyModule_GetState(module));
}

// The handle that encodes to `encoding` under the error handler `errors`:
// the engine's own policies by their names, and for any other handler a
// handle that stops at a character without a form, so that the handler
// is asked. The escapes go through UTF-8, whose bytes they name; text that
// reads as an escape is escaped itself, and a run of NI-- is restored only
// where it reads as whole characters, so that what is escaped and restored
// is the text again, exactly.
// The names of the engine's own policies as error handlers, which the
// Python side takes from here (ESCAPE, RESTORE, TRANSLIT).
constexpr const char *kEscapeHandler = "icv-escape";
constexpr const char *kRestoreHandler = "icv-restore";
constexpr const char *kTranslitHandler = "icv-translit";

PyObject *new_encode_handle(PyObject *module, int encoding, PyObject *errors) {
  const int exact = GENERIC_ESCAPE_LOOKALIKES | GENERIC_RESTORE_WELL_FORMED;
  int from = F_UCS4LE;
  int flags = GENERIC_FAIL_NON_ID;
  if (PyUnicode_Check(errors)) {
    if (PyUnicode_CompareWithASCIIString(errors, kEscapeHandler) == 0) {
      from = F_UTF8;
      flags = GENERIC_HEX_ILLEGAL | GENERIC_HEX_NON_ID | exact;
    } else if (PyUnicode_CompareWithASCIIString(errors, kRestoreHandler) == 0) {
      from = F_UTF8;
      flags = GENERIC_RESTORE_ILLEGAL | GENERIC_RESTORE_NON_ID | GENERIC_FAIL_NON_ID | exact;
    } else if (PyUnicode_CompareWithASCIIString(errors, kTranslitHandler) == 0) {
      flags = GENERIC_TRANSLITERATE | GENERIC_FAIL_NON_ID;
    }
  }
  auto *type = reinterpret_cast<PyTypeObject *>(state_of(module)->handle_type);
  PyObject *h = type->tp_alloc(type, 0);
  if (h == nullptr) return nullptr;
  if (open_handle(reinterpret_cast<handle_object *>(h), from, encoding, flags) < 0) {
    Py_DECREF(h);
    return nullptr;
  }
  return h;
}

// encode_handle(encoding, errors) -> Handle: as new_encode_handle.
PyObject *module_encode_handle(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
  if (nargs != 2) {
    PyErr_Format(PyExc_TypeError, "encode_handle() takes 2 arguments (%zd given)", nargs);
    return nullptr;
  }
  const long encoding = PyLong_AsLong(args[0]);
  if (encoding == -1 && PyErr_Occurred()) return nullptr;
  if (encoding < F_GB2312 || encoding >= F_COUNT) {
    PyErr_SetString(PyExc_ValueError, "no byte encoding of the family");
    return nullptr;
  }
  return new_encode_handle(module, (int)encoding, args[1]);
}

// The base of the codecs' incremental encoders: what a call needs in the
// object itself, so that a call that converts its text to the end with
// the handle it has takes no step in Python. The package's class (in
// icvcodecs/_codecs.py) opens the handle, and takes over what an error
// handler must decide, text held from the last call and any other call.
struct encoder_object {
  PyObject_HEAD PyObject *errors;
  PyObject *handle;         // the Handle, or None before the first call
  PyObject *handle_errors;  // the errors the handle was opened for
  PyObject *pending;        // text held for the next call (str)
};

bool is_handle(PyObject *o) {
  return Py_TYPE(o)->tp_dealloc == handle_dealloc &&
         reinterpret_cast<handle_object *>(o)->st != nullptr;
}

bool same_errors(PyObject *a, PyObject *b) {
  if (a == b) return true;
  return a != nullptr && b != nullptr && PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b) &&
         PyUnicode_Compare(a, b) == 0;
}

PyObject *encoder_new(PyTypeObject *type, PyObject *, PyObject *) {
  auto *e = reinterpret_cast<encoder_object *>(type->tp_alloc(type, 0));
  if (e == nullptr) return nullptr;
  e->errors = PyUnicode_FromString("strict");
  e->handle = Py_NewRef(Py_None);
  e->handle_errors = Py_NewRef(Py_None);
  e->pending = PyUnicode_New(0, 0);
  if (e->errors == nullptr || e->pending == nullptr) {
    Py_DECREF(e);
    return nullptr;
  }
  return reinterpret_cast<PyObject *>(e);
}

int encoder_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"errors", nullptr};
  PyObject *errors = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:IncrementalEncoder",
                                   const_cast<char **>(keywords), &errors))
    return -1;
  if (errors != nullptr && !PyUnicode_Check(errors)) {
    PyErr_Format(PyExc_TypeError, "errors must be str, not %.100s", Py_TYPE(errors)->tp_name);
    return -1;
  }
  auto *e = reinterpret_cast<encoder_object *>(self);
  PyObject *pending = PyUnicode_New(0, 0);
  if (pending == nullptr) return -1;
  if (errors != nullptr)
    Py_XSETREF(e->errors, Py_NewRef(errors));
  else
    Py_XSETREF(e->errors, PyUnicode_FromString("strict"));
  Py_XSETREF(e->handle, Py_NewRef(Py_None));
  Py_XSETREF(e->handle_errors, Py_NewRef(Py_None));
  Py_XSETREF(e->pending, pending);
  return e->errors != nullptr ? 0 : -1;
}

int encoder_traverse(PyObject *self, visitproc visit, void *arg) {
  auto *e = reinterpret_cast<encoder_object *>(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(e->errors);
  Py_VISIT(e->handle);
  Py_VISIT(e->handle_errors);
  Py_VISIT(e->pending);
  return 0;
}

int encoder_clear(PyObject *self) {
  auto *e = reinterpret_cast<encoder_object *>(self);
  Py_CLEAR(e->errors);
  Py_CLEAR(e->handle);
  Py_CLEAR(e->handle_errors);
  Py_CLEAR(e->pending);
  return 0;
}

void encoder_dealloc(PyObject *self) {
  PyObject_GC_UnTrack(self);
  encoder_clear(self);
  PyTypeObject *type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// The first call's handle, for the errors the encoder has then: the
// module is the one of the base type, the encoding the class's.
bool open_encoder(PyObject *self) {
  auto *e = reinterpret_cast<encoder_object *>(self);
  PyObject *mro = Py_TYPE(self)->tp_mro;
  PyObject *module = nullptr;
  for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
    auto *t = reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, i));
    if (t->tp_dealloc == encoder_dealloc) {
      module = PyType_GetModule(t);
      break;
    }
  }
  if (module == nullptr) return false;
  PyObject *attr = PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(self)), "_encoding");
  if (attr == nullptr) return false;
  const long encoding = PyLong_AsLong(attr);
  Py_DECREF(attr);
  if (encoding == -1 && PyErr_Occurred()) return false;
  if (encoding < F_GB2312 || encoding >= F_COUNT) {
    PyErr_SetString(PyExc_ValueError, "no byte encoding of the family");
    return false;
  }
  PyObject *errors = Py_NewRef(e->errors);
  PyObject *handle = new_encode_handle(module, (int)encoding, errors);
  if (handle == nullptr) {
    Py_DECREF(errors);
    return false;
  }
  Py_XSETREF(e->handle, handle);
  Py_XSETREF(e->handle_errors, errors);
  return true;
}

// The class's own method with the call's arguments as they came.
PyObject *call_own(PyObject *self, const char *name, PyObject *const *args, Py_ssize_t nargs,
                   PyObject *kwnames) {
  PyObject *method = PyUnicode_InternFromString(name);
  if (method == nullptr) return nullptr;
  const size_t all = (size_t)nargs + (kwnames != nullptr ? (size_t)PyTuple_GET_SIZE(kwnames) : 0);
  PyObject *small[8];
  PyObject **stack = all < 8 ? small : PyMem_New(PyObject *, all + 1);
  PyObject *result = nullptr;
  if (stack != nullptr) {
    stack[0] = self;
    for (size_t i = 0; i < all; ++i) stack[i + 1] = args[i];
    result = PyObject_VectorcallMethod(method, stack, (size_t)nargs + 1, kwnames);
    if (stack != small) PyMem_Free(stack);
  } else {
    PyErr_NoMemory();
  }
  Py_DECREF(method);
  return result;
}

// encode(input, final=False) -> bytes: the text converted, and what it
// ends with that the next text may still change held for it.
PyObject *encoder_encode(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  auto *e = reinterpret_cast<encoder_object *>(self);
  if (e->handle == Py_None && e->handle_errors == Py_None && e->errors != nullptr &&
      PyUnicode_CheckExact(e->errors) && !open_encoder(self))
    return nullptr;
  if (kwnames != nullptr || nargs < 1 || nargs > 2 || !PyUnicode_Check(args[0]) ||
      e->handle == nullptr || !is_handle(e->handle) || e->errors == nullptr ||
      !same_errors(e->handle_errors, e->errors) || e->pending == nullptr ||
      !PyUnicode_CheckExact(e->pending) || PyUnicode_GET_LENGTH(e->pending) != 0)
    return call_own(self, "_encode_slow", args, nargs, kwnames);
  PyObject *text = args[0];
  PyObject *final_obj = nargs == 2 ? args[1] : Py_False;
  const int final = PyObject_IsTrue(final_obj);
  if (final < 0) return nullptr;
  PyObject *handle = Py_NewRef(e->handle);
  auto *h = reinterpret_cast<handle_object *>(handle);
  text_stop s;
  PyObject *out;
  {
    handle_guard guard(h);
    out = encode_core(h, text, 0, final != 0, &s);
  }
  const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
  if (out == nullptr || s.r.stop == GENERIC_STOP_DONE) {
    Py_DECREF(handle);
    return out;
  }
  if (s.r.stop == GENERIC_STOP_INCOMPLETE && !final) {
    Py_DECREF(handle);
    PyObject *rest = PyUnicode_Substring(text, s.at, len);
    if (rest == nullptr) {
      Py_DECREF(out);
      return nullptr;
    }
    Py_XSETREF(e->pending, rest);
    return out;
  }
  // What an error handler decides is the class's.
  PyObject *result = PyObject_CallMethod(self, "_encode_on", "OOOOnin", handle, text, final_obj,
                                         out, s.at, (int)s.r.stop, s.length);
  Py_DECREF(out);
  Py_DECREF(handle);
  return result;
}

PyMethodDef encoder_methods[] = {
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(encoder_encode)),
     METH_FASTCALL | METH_KEYWORDS, "encode(input, final=False) -> bytes"},
    {nullptr, nullptr, 0, nullptr}};

PyMemberDef encoder_members[] = {
    {"errors", T_OBJECT_EX, offsetof(encoder_object, errors), 0, "the error handler's name"},
    {"_handle", T_OBJECT_EX, offsetof(encoder_object, handle), 0, nullptr},
    {"_handle_errors", T_OBJECT_EX, offsetof(encoder_object, handle_errors), 0, nullptr},
    {"_pending", T_OBJECT_EX, offsetof(encoder_object, pending), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyType_Slot encoder_slots[] = {
    {Py_tp_doc, const_cast<char *>("The base of the codecs' incremental encoders")},
    {Py_tp_new, reinterpret_cast<void *>(encoder_new)},
    {Py_tp_init, reinterpret_cast<void *>(encoder_init)},
    {Py_tp_dealloc, reinterpret_cast<void *>(encoder_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void *>(encoder_traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(encoder_clear)},
    {Py_tp_methods, encoder_methods},
    {Py_tp_members, encoder_members},
    {0, nullptr}};

PyType_Spec encoder_spec = {"icvcodecs._engine.IncrementalEncoder", sizeof(encoder_object), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
                            encoder_slots};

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

// names(encoding) -> tuple of str: the encoding's name and aliases, as its
// descriptor gives them.
PyObject *module_names(PyObject *, PyObject *arg) {
  const long e = PyLong_AsLong(arg);
  if (e == -1 && PyErr_Occurred()) return nullptr;
  if (e < 0 || e >= F_COUNT) {
    PyErr_SetString(PyExc_ValueError, "no such encoding");
    return nullptr;
  }
  const encoding_desc *d = descriptors[e];
  size_t n = 1;
  for (const char *const *a = d->aliases; a != nullptr && *a != nullptr; ++a) ++n;
  PyObject *names = PyTuple_New((Py_ssize_t)n);
  if (names == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    PyObject *name = PyUnicode_FromString(i == 0 ? d->name : d->aliases[i - 1]);
    if (name == nullptr) {
      Py_DECREF(names);
      return nullptr;
    }
    PyTuple_SET_ITEM(names, (Py_ssize_t)i, name);
  }
  return names;
}

PyMethodDef module_methods[] = {
    {"encode_handle",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(module_encode_handle)),
     METH_FASTCALL, "encode_handle(encoding, errors) -> Handle: the handle an encoder opens"},
    {"transliterate", module_transliterate, METH_O,
     "transliterate(code_point) -> str or None: the table's close equivalent"},
    {"kernel", module_kernel_name, METH_NOARGS, "kernel() -> str: the kernels this process runs"},
    {"names", module_names, METH_O,
     "names(encoding) -> tuple of str: the encoding's name and aliases"},
    {nullptr, nullptr, 0, nullptr}};

int engine_traverse(PyObject *module, visitproc visit, void *arg) {
  Py_VISIT(state_of(module)->handle_type);
  return 0;
}

int engine_clear(PyObject *module) {
  Py_CLEAR(state_of(module)->handle_type);
  return 0;
}

PyModuleDef engine_module = {
    PyModuleDef_HEAD_INIT, "_engine",      "The family's conversion engine, linked in.",
    sizeof(engine_state),  module_methods, nullptr,
    engine_traverse,       engine_clear,   nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__engine(void) {
  PyObject *m = PyModule_Create(&engine_module);
  if (m == nullptr) return nullptr;
  const struct {
    const char *name;
    PyType_Spec *spec;
  } types[] = {{"Handle", &handle_spec}, {"IncrementalEncoder", &encoder_spec}};
  for (const auto &t : types) {
    PyObject *type = PyType_FromModuleAndSpec(m, t.spec, nullptr);
    if (type != nullptr && t.spec == &handle_spec) state_of(m)->handle_type = Py_NewRef(type);
    if (type == nullptr || PyModule_AddObject(m, t.name, type) < 0) {
      Py_XDECREF(type);
      Py_DECREF(m);
      return nullptr;
    }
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
  if (PyModule_AddStringConstant(m, "ESCAPE", kEscapeHandler) < 0 ||
      PyModule_AddStringConstant(m, "RESTORE", kRestoreHandler) < 0 ||
      PyModule_AddStringConstant(m, "TRANSLIT", kTranslitHandler) < 0) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
