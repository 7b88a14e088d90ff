/*
 * A handle's lifecycle: what _icv_open does with a module's pair of
 * descriptors, the resources _generic_iconv_open acquires (each
 * descriptor's private data) and _generic_iconv_close gives back, and the
 * transliteration library a handle loads when it first needs it.
 */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "generic_iconv/engine_internal.h"
#include "generic_iconv/module_hooks.h"
#include "iconv_engine/generic_iconv.h"
#include "platform/icv_assert.h"

#define ICV_FAILED ((void *)-1)

void *icv_open_pairing(const encoding_desc *from, const encoding_desc *to) {
  generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof *st);
  if (st == NULL) {
    errno = ENOMEM;
    return ICV_FAILED;
  }
  st->from_enc = from;
  st->to_enc = to;
  if (_generic_iconv_open(st) == 0) {
    _generic_iconv_close(st);
    free(st);
    // Only private data can fail here, and only for want of memory, whatever
    // the loader did to errno meanwhile.
    errno = ENOMEM;
    return ICV_FAILED;
  }
  return st;
}

extern "C" int _generic_iconv_open(generic_iconv_state *st) {
  ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
  ICV_ASSERT(!st->from_wchar || !st->to_wchar);
  // The assertion texts are part of the interface, spelled as they stand.
  // clang-format off
  ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
  ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);
  // clang-format on

  // A target that writes sequences of code points as one character
  // composes them from a source of code points, whichever way the handle
  // was opened; a record that brings a table of its own keeps it. Where the
  // source's codes are not code points its keys would mean nothing to it,
  // and each character goes on alone.
  const encoding_desc *to = st->to_enc;
  if (st->comp_table == NULL && to->composites != NULL && to->composites_len > 0 &&
      st->from_enc->codes_are_code_points && st->from_enc != to) {
    st->comp_direction = 0;
    st->comp_table = to->composites;
    st->comp_table_len = to->composites_len;
  }

  int result = 1;
  if (st->from_enc->init_udata != NULL)
    result = st->from_enc->init_udata(&st->from_enc_udata) > 0 ? 1 : 0;
  if (st->to_enc->init_udata != NULL && result == 1)
    result = st->to_enc->init_udata(&st->to_enc_udata) > 0 ? 1 : 0;
  // The transliteration library is not loaded here: most handles never
  // meet a character it could help with, and the loader's search costs
  // more than the whole of a short conversion (see load_translit_library).
  return result;
}

namespace {

// What translit_lib holds once a handle has tried to load the library and
// failed: it is tried once per handle, and close has nothing to give back.
const char translit_library_absent = 0;

inline bool is_loaded_library(const void *lib) {
  return lib != NULL && lib != (const void *)&translit_library_absent;
}

}  // namespace

void load_translit_library(generic_iconv_state *st) {
  ICV_ASSERT(st->translit_lib == NULL && st->translit_fn == NULL);
  // A conversion call reports its own errors; the loader's search must not
  // show through errno.
  const int saved_errno = errno;
  void *lib = dlopen(generic_translit_library_path, RTLD_LAZY);
  if (lib != NULL) {
    st->translit_lib = lib;
    st->translit_fn = reinterpret_cast<generic_translit_fn>(dlsym(lib, "transliterate"));
  } else {
    st->translit_lib = const_cast<char *>(&translit_library_absent);
  }
  errno = saved_errno;
}

extern "C" void _generic_iconv_close(generic_iconv_state *st) {
  if (st->from_enc_udata != NULL) {
    free(st->from_enc_udata);
    st->from_enc_udata = NULL;
  }
  if (st->to_enc_udata != NULL) {
    free(st->to_enc_udata);
    st->to_enc_udata = NULL;
  }
  if (is_loaded_library(st->translit_lib)) dlclose(st->translit_lib);
  st->translit_lib = NULL;
  st->translit_fn = NULL;
}
