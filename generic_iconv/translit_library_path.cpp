/*
 * Where handles look for the transliteration library. Fixed when the
 * module is built (ICONV_TRANSLIT_LIBRARY_PATH); nothing at run time can
 * change which library a handle loads into the caller's process.
 */
#include "generic_iconv/engine_internal.h"

#ifndef ICONV_TRANSLIT_LIBRARY_PATH
#define ICONV_TRANSLIT_LIBRARY_PATH "/usr/lib/iconv/64/cjkv_translit.so.1"
#endif

extern const char generic_translit_library_path[] = ICONV_TRANSLIT_LIBRARY_PATH;
