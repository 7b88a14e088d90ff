/*
 * The encodings a module on the engine can pair: the exported descriptors
 * of UCS-4 little-endian, of UTF-8, of GB2312 (EUC-CN), of GBK, of
 * GB 18030, of Big5 (CP950) and of Big5-HKSCS, the table of them that finds one by name, and the
 * conversions between EUC-CN bytes and the wide characters of the zh_CN.EUC locale.
 */
#ifndef ICONV_ENGINE_ENCODINGS_H
#define ICONV_ENGINE_ENCODINGS_H

#include <stddef.h>
#include <wchar.h>

#include "iconv_engine/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* UCS-4 little-endian: the internal code of a character is its code point.
 * Has private data (a byte-order state word). */
GENERIC_ICONV_EXPORT extern const encoding_desc ucs4le_desc;
/* UTF-8, strict: only the well-formed sequences of the Unicode standard
 * are read, an ill-formed one is illegal one maximal subpart at a time, and
 * the writer writes the shortest form. The internal code of a character is
 * its code point; U+FEFF is dropped as the first character of a text (a
 * byte-order mark) and is a character anywhere else, and U+FFFE and U+FFFF
 * are characters. Has private data (whether the text has begun). */
GENERIC_ICONV_EXPORT extern const encoding_desc utf8_desc;
/* GB2312 in EUC-CN form: the internal code is the character's bytes packed
 * most significant first (0x41, 0xB0A1). No private data. */
GENERIC_ICONV_EXPORT extern const encoding_desc gb2312_desc;
/* GBK as CP936: ASCII, 0x80 for U+20AC, and the two-byte codes of
 * GB 18030-2022; no four-byte codes. The internal code is the character's
 * bytes packed most significant first (0x41, 0x80, 0x817A). No private
 * data. */
GENERIC_ICONV_EXPORT extern const encoding_desc gbk_desc;
/* GB 18030-2022: one, two and four bytes, a form for every Unicode scalar
 * value; illegal input is cut as the WHATWG gb18030 decoder cuts it. The
 * internal code is the character's bytes packed most significant first
 * (0x41, 0xB0A1, 0x81308130). No private data. */
GENERIC_ICONV_EXPORT extern const encoding_desc gb18030_desc;
/* Big5 as Windows code page 950: ASCII and pairs of a lead 0x81..0xFE and a
 * trail 0x40..0x7E or 0xA1..0xFE, the end-user-defined pairs as private-use
 * code points; illegal input is cut as the WHATWG big5 decoder cuts it. The
 * internal code is the character's bytes packed most significant first
 * (0x41, 0xA440). No private data. */
GENERIC_ICONV_EXPORT extern const encoding_desc big5_desc;

/* Big5-HKSCS as the WHATWG big5 index has it (HKSCS-2008 on Big5 and the
 * Windows-950 additions): ASCII and pairs of a lead 0x81..0xFE and a trail
 * 0x40..0x7E or 0xA1..0xFE, supplementary code points among them; four
 * pairs read as a letter and a combining mark, which are written back as
 * that pair from a source of code points (the descriptor's composites).
 * Illegal input is cut as the WHATWG big5 decoder cuts it. The internal
 * code is the character's bytes packed most significant first (0x41,
 * 0xA440). No private data. */
GENERIC_ICONV_EXPORT extern const encoding_desc big5hkscs_desc;

/* The family's encodings, each once: the seven descriptors above, in the
 * order UCS-4LE, UTF-8, GB2312, GBK, GB18030, BIG5, BIG5-HKSCS. */
GENERIC_ICONV_EXPORT extern const encoding_desc *const iconv_family_encodings[];
GENERIC_ICONV_EXPORT extern const size_t iconv_family_encoding_count;
/* The family's descriptor whose name or one of whose aliases is `name`,
 * compared without regard to ASCII case whatever the locale ("utf8" finds
 * UTF-8's); NULL for a name of no encoding of the family, and for NULL. */
GENERIC_ICONV_EXPORT const encoding_desc *iconv_family_find_encoding(const char *name);

/* Codeset 1 (GB 2312) wide characters carry these tag bits. */
#define EUCCN_CS1_TAG 0x30000000

/* mbtowc(3) for EUC-CN with a leading handle argument that is ignored:
 * 0 for a NULL s or a NUL byte, 1 or 2 for the bytes used, -1 for an
 * incomplete character or (with errno EILSEQ) an invalid one. */
GENERIC_ICONV_EXPORT int __mbtowc_euc_euccn(void *handle, wchar_t *pwc, const char *s, size_t n);
/* wctomb(3) for EUC-CN with a leading handle argument that is ignored:
 * 0 for a NULL s, 1 or 2 for the bytes stored (s holds at least 2), -1 for a
 * wide character without EUC-CN form. errno is never set. */
GENERIC_ICONV_EXPORT int __wctomb_euc_euccn(void *handle, char *s, wchar_t wc);

#ifdef __cplusplus
}
#endif

#endif
