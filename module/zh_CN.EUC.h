/*
 * Conversions between EUC-CN bytes and the host's wide characters in the
 * zh_CN.EUC locale, with the calling conventions of mbtowc(3) and wctomb(3)
 * and a leading handle argument that they ignore.
 */
#ifndef ZH_CN_EUC_H
#define ZH_CN_EUC_H

#include <stddef.h>
#include <wchar.h>

#include "generic_iconv/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codeset 1 (GB 2312) wide characters carry these tag bits. */
#define EUCCN_CS1_TAG 0x30000000

GENERIC_ICONV_EXPORT int __mbtowc_euc_euccn(void *handle, wchar_t *pwc,
                                            const char *s, size_t n);
GENERIC_ICONV_EXPORT int __wctomb_euc_euccn(void *handle, char *s, wchar_t wc);

#ifdef __cplusplus
}
#endif

#endif
