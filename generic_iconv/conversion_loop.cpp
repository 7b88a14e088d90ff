/*
 * The conversion call for any pairing of descriptors: the loop of
 * conversion_loop.h with both encodings reached through their slots.
 * Modules that know their pairing instantiate the same loop themselves.
 */
#include "generic_iconv/conversion_loop.h"
#include "iconv_engine/generic_iconv.h"

extern "C" size_t _generic_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft) {
  return conversion_loop<generic_pairing>(st, inbuf, inbytesleft, outbuf, outbytesleft);
}
