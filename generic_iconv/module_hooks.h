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

size_t icv_module_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft);

/* The conversion call of a module with kernels, run with the kernel of the
 * given instruction set instead of the one the processor chose: for tests
 * that try every kernel the processor has. */
enum kernel_isa : int;
size_t icv_module_iconv_with_kernel(kernel_isa isa, generic_iconv_state *st, char **inbuf,
                                    size_t *inbytesleft, char **outbuf, size_t *outbytesleft);

/* What a module's _icv_open does with its pair of descriptors: a
 * zero-filled handle with its resources, or (void *)-1 with ENOMEM. */
void *icv_open_pairing(const encoding_desc *from, const encoding_desc *to);

#endif
