#!/bin/sh
# From the shell: UTF-8 text to UCS-4LE with the host's iconv(1), then to
# GB2312 with icvconv, and back.
set -eu
printf '床前明月光，疑是地上霜。\n' | iconv -f UTF-8 -t UCS-4LE > poem.ucs4le
icvconv -f UCS-4LE -t GB2312 -o poem.gb2312 poem.ucs4le
od -A n -t x1 poem.gb2312 | head -1
icvconv -f GB2312 -t UCS-4LE poem.gb2312 | cmp - poem.ucs4le && echo "round trip: same text"
# A character without a GB2312 form (U+00C0), written as an escape and
# turned back into its bytes.
printf 'A\303\200B' | iconv -f UTF-8 -t UCS-4LE | icvconv --unmappable=escape -s
echo
icvconv -l
