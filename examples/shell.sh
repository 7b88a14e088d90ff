#!/bin/sh
# icvconv from the shell: UTF-8 to GB2312 and back, what becomes of
# characters GB2312 lacks, escapes turned back into bytes, UCS-4LE input,
# a name only GBK and GB18030 hold, a character beyond the BMP, and
# traditional Chinese in Big5 and Big5-HKSCS.
set -eu
printf '床前明月光，疑是地上霜。\n' > poem.txt
icvconv -f UTF-8 -t GB2312 -o poem.gb2312 poem.txt    # UTF-8 to GB2312
od -A n -t x1 -N 8 poem.gb2312                         # two bytes a character
icvconv -f GB2312 -t UTF-8 poem.gb2312                 # and back
printf 'A\303\200B\n' > a-grave.txt                    # "AÀB": GB2312 has no À
icvconv -f UTF-8 -t GB2312 -s a-grave.txt              # A?B (without -s, a warning too)
icvconv -f UTF-8 -t GB2312 -c a-grave.txt || echo "exit status $?: something omitted"
icvconv -f UTF-8 -t GB2312 --unmappable=escape a-grave.txt > escaped.txt
cat escaped.txt                                        # ANI--C3NI--80B
icvconv -f GB2312 -t UTF-8 --restore=non-id escaped.txt  # AÀB again
printf 'ab\377c\n' | icvconv -f UTF-8 -t GB2312 2>&1 > /dev/null || true  # the error, and where
printf 'A\0\0\0\112\125\0\0' | icvconv -f UCS-4LE -t GB2312 | od -A n -t x1
printf '朱镕基\n' | icvconv -f UTF-8 -t GB2312 -s | od -A n -t x1   # GB2312 lacks 镕: ?
printf '朱镕基\n' | icvconv -f UTF-8 -t GBK | od -A n -t x1         # GBK has it: e9 46
printf '\360\237\230\200' | icvconv -f UTF-8 -t GB18030 | od -A n -t x1  # U+1F600 in four bytes
printf '這是中國\n' | icvconv -f UTF-8 -t BIG5 | od -A n -t x1      # traditional: Big5 (CP950)
printf '\263\157\254\117\244\244\260\352\n' | icvconv -f BIG5 -t UTF-8   # and back
printf '起\n' | icvconv -f UTF-8 -t BIG5-HKSCS | od -A n -t x1      # b0 5f, its Big5 pair
printf '\210\142' | icvconv -f BIG5-HKSCS -t UTF-8 | od -A n -t x1 # one pair, Ê and U+0304
