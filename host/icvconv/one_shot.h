// --one-shot: each input converted as one string through the module's
// _icv_iconvstr, which keeps nothing between calls.
#ifndef ICVCONV_ONE_SHOT_H
#define ICVCONV_ONE_SHOT_H

#include "host/iconv_host.h"
#include "host/icvconv/driver.h"

int convert_one_shot(const icv_host *h, const options &opt, const input &in, sink *out);

#endif
