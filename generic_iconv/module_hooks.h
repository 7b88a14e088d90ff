/*
 * What each module built on the engine defines besides _icv_open: the
 * conversion call behind _icv_iconv. A module whose pairing the compiler
 * knows converts through its own instantiation of the loop when a handle
 * allows it; any other module returns _generic_iconv.
 */
#ifndef MODULE_HOOKS_H
#define MODULE_HOOKS_H

#include <stddef.h>

#include "iconv_engine/generic_iconv.h"

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                        char **outbuf, size_t *outbytesleft);

#endif
