#!/usr/bin/env python3
"""Builds the benchmark texts as UCS-4LE files, reproducibly, from Debian
packages: fortunes-zh (classical verse), manpages-zh (Chinese manual pages)
and base-files (/usr/share/common-licenses).

  verse.ucs4le        Tang and Song verse as shipped, ANSI colour codes removed;
                      0.2% of its characters have no GB2312 form
  verse-clean.ucs4le  the same without any character that lacks a form in
                      this module or in the customary GB2312 mapping
  english.ucs4le      the GNU GPL version 3, all ASCII
  mixed.ucs4le        the Chinese manual pages of section 1, troff source
  four-byte.ucs4le    verse-clean with three Chinese characters in ten
                      replaced by ones that GB18030 writes in four bytes
                      (Extension A, Extension B or an emoji, in turn): a
                      quarter of all characters
  verse-traditional.ucs4le
                      verse-clean made traditional by OpenCC (opencc -c
                      s2t.json, Debian's opencc), without the few
                      characters that Big5 (CP950) or Python's big5hkscs
                      cannot write; not made without opencc

Usage: bench/make_texts.py OUTDIR
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
import gen_big5_tables  # noqa: E402
import gen_gb2312_tables  # noqa: E402

FORTUNES = '/usr/share/games/fortunes'


def verse():
    parts = []
    for name in ('tang300.u8', 'song100.u8'):
        with open(os.path.join(FORTUNES, name), encoding='utf-8') as f:
            parts.append(re.sub(r'\x1b\[[0-9;]*m', '', f.read()))
    return ''.join(parts)


def has_form_everywhere(ch, ours):
    if ord(ch) < 0x80:
        return True
    try:
        ch.encode('gb2312')
    except UnicodeEncodeError:
        return False
    return ord(ch) in ours


def four_byte(text):
    """Three characters from U+4E00 in ten replaced, in turn, by one of
    Extension A, of Extension B and an emoji, four bytes in GB18030."""
    out = []
    n = 0
    for c in text:
        if ord(c) >= 0x4E00:
            n += 1
            if n % 10 in (0, 3, 6):
                k = n // 10 * 3 + n % 10 // 3
                c = (chr(0x3400 + k * 7 % 0x1900), chr(0x20000 + k * 13 % 0xA6D0),
                     chr(0x1F300 + k % 0x150))[k % 3]
        out.append(c)
    return ''.join(out)


def traditional(text):
    """The text as OpenCC makes it traditional, keeping only what Big5
    writes and Python's big5hkscs too (and no end-user-defined character,
    which other converters lack); None without opencc."""
    if shutil.which('opencc') is None:
        return None
    p = subprocess.run(['opencc', '-c', 's2t.json'], input=text.encode(), capture_output=True,
                       check=True)
    big5 = gen_big5_tables.encode_table()

    def writes(c):
        if ord(c) < 0x80:
            return True
        if ord(c) not in big5 or 0xE000 <= ord(c) <= 0xF8FF:
            return False
        try:
            c.encode('big5hkscs')
            return True
        except UnicodeEncodeError:
            return False
    return ''.join(c for c in p.stdout.decode() if writes(c))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    ours = {u for u, _ in gen_gb2312_tables.build_mapping()}
    v = verse()
    with open('/usr/share/common-licenses/GPL-3', encoding='ascii') as f:
        english = f.read()
    pages = []
    for path in sorted(glob.glob('/usr/share/man/zh_CN/man1/*.1.gz')):
        with gzip.open(path) as f:
            pages.append(f.read().decode('utf-8', errors='ignore'))
    mixed = ''.join(pages)
    clean = ''.join(c for c in v if has_form_everywhere(c, ours))
    texts = {
        'verse': v,
        'verse-clean': clean,
        'four-byte': four_byte(clean),
        'english': english,
        'mixed': ''.join(c for c in mixed if c != '\ufeff'),
    }
    trad = traditional(clean)
    if trad is not None:
        texts['verse-traditional'] = trad
    else:
        print('verse-traditional: skipped, opencc is missing')
    for name, text in texts.items():
        with open(os.path.join(out, name + '.ucs4le'), 'wb') as f:
            f.write(text.encode('utf-32-le'))
        # The same text in GB2312 for the reverse direction ('?' where it
        # has no form), as the benchmark itself makes it.
        with open(os.path.join(out, name + '.gb2312'), 'wb') as f:
            f.write(text.encode('gb2312', 'replace'))
        with open(os.path.join(out, name + '.gb18030'), 'wb') as f:
            f.write(text.encode('gb18030'))
        ascii_share = sum(1 for c in text if ord(c) < 0x80) / len(text)
        no_form = sum(1 for c in text if ord(c) >= 0x80 and ord(c) not in ours)
        print(f'{name}: {len(text)} characters, {ascii_share:.0%} ASCII, '
              f'{no_form} without a GB2312 form ({no_form / len(text):.2%})')


if __name__ == '__main__':
    main()
