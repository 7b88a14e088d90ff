#!/bin/sh
# From the shell: a UTF-8 file to GB2312 with icvconv, and back.
set -eu
printf '床前明月光，疑是地上霜。\n' > poem.txt
icvconv -f UTF-8 -t GB2312 -o poem.gb2312 poem.txt
od -A n -t x1 poem.gb2312 | head -1
icvconv -f GB2312 -t UTF-8 poem.gb2312 | cmp - poem.txt && echo "round trip: same text"
# A character without a GB2312 form (U+00C0), written as an escape and
# turned back into its bytes.
printf 'A\303\200B\n' | icvconv -f UTF-8 -t GB2312 --unmappable=escape -s | tee escaped.txt
icvconv -f GB2312 -t UTF-8 --restore=non-id escaped.txt
# UCS-4LE text, as the first module reads it.
printf 'A\0\0\0\112\125\0\0' | icvconv -f UCS-4LE -t GB2312 | od -A n -t x1
icvconv -l
