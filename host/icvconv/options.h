// The command line: options, encoding names and their aliases, and the
// choice of the source encoding when none is given.
#ifndef ICVCONV_OPTIONS_H
#define ICVCONV_OPTIONS_H

#include <stddef.h>

#include "iconv_engine/encodings.h"

enum exit_status { EXIT_OK = 0, EXIT_CONVERSION = 1, EXIT_USAGE = 2 };
enum progress_mode { PROGRESS_AUTO, PROGRESS_ALWAYS, PROGRESS_NEVER };

const size_t kDefaultBufferSize = size_t{64} * 1024;
const size_t kMaxBufferSize = 1u << 30;

struct options {
  const char *from = NULL;  // canonical name; chosen by choose_source() when not given
  bool from_defaulted = false;
  bool from_ascii_locale = false;  // defaulted to UTF-8, which holds the locale's ASCII
  char locale_source[64] = "";     // the locale's character set, when it is the source
  const char *to = gb2312_desc.name;
  char target[256] = "";  // the canonical target without its suffixes
  const char *output = NULL;
  const char *module_dir = NULL;
  int illegal_flag = 0;     // 0: fail
  int unmappable_flag = 0;  // 0: replace by the target's '?'
  bool unmappable_fail = false;
  int restore_flags = 0;
  bool raw_escapes = false;  // escapes as the classic interface has them
  bool silent = false;
  bool stats = false;
  bool list = false;
  bool one_shot = false;
  bool skip_nul = false;
  progress_mode progress = PROGRESS_AUTO;
  size_t buffer_size = kDefaultBufferSize;
  bool buffer_size_given = false;
  bool translit_asked = false;
};

// The name of the family's encoding that a name or an alias names, matched
// without regard to case (GB2312 for euc-cn); any other name, as a module
// built elsewhere may have, is returned as given.
const char *canonical_encoding(const char *name);

// Parses the command line into opt. Returns -1 to go on, or the exit
// status (after --help, --version or a usage error).
int parse_options(int argc, char **argv, options *opt);

// The source when -f is not given: the locale's character set (UTF-8 for
// an ASCII locale) when the module directory converts it to the target.
// Without such a module there is no source to take: false, after a
// message asking for -f.
bool choose_source(options *opt);
// The source as messages name it: 'NAME' as given, or how it was chosen.
const char *describe_source(const options &opt, char *buf, size_t size);

// -l: the pairs the module directory holds, then the aliases of their
// encodings.
int list_pairs(const char *dir);

#endif
