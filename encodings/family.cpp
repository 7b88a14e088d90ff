/*
 * The family's encodings, for a program that finds one by the name a user
 * gives (the converter). No module refers to this table, so a module,
 * linked with its unused sections dropped, keeps only its own two
 * descriptors.
 */
#include "iconv_engine/encodings.h"

namespace {

// ASCII only, whatever the locale: the names are ASCII, and a locale's
// case mapping (Turkish dotless i) must not make a name another's.
bool same_name(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const unsigned ca = (unsigned char)*a, cb = (unsigned char)*b;
    const unsigned la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
    const unsigned lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
    if (la != lb) return false;
    if (ca == '\0') return true;
  }
}

}  // namespace

extern "C" {

const encoding_desc *const iconv_family_encodings[] = {
    &ucs4le_desc, &utf8_desc, &gb2312_desc, &gbk_desc, &gb18030_desc, &big5_desc, &big5hkscs_desc};
const size_t iconv_family_encoding_count =
    sizeof iconv_family_encodings / sizeof iconv_family_encodings[0];

const encoding_desc *iconv_family_find_encoding(const char *name) {
  if (name == NULL) return NULL;
  for (const encoding_desc *enc : iconv_family_encodings) {
    if (same_name(name, enc->name)) return enc;
    for (const char *const *alias = enc->aliases; alias != NULL && *alias != NULL; ++alias)
      if (same_name(name, *alias)) return enc;
  }
  return NULL;
}

}  // extern "C"
