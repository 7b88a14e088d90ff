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

Usage: bench/make_texts.py OUTDIR
"""
import glob
import gzip
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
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
    texts = {
        'verse': v,
        'verse-clean': ''.join(c for c in v if has_form_everywhere(c, ours)),
        'english': english,
        'mixed': ''.join(c for c in mixed if c != '\ufeff'),
    }
    for name, text in texts.items():
        with open(os.path.join(out, name + '.ucs4le'), 'wb') as f:
            f.write(text.encode('utf-32-le'))
        # The same text in GB2312 for the reverse direction ('?' where it
        # has no form), as the benchmark itself makes it.
        with open(os.path.join(out, name + '.gb2312'), 'wb') as f:
            f.write(text.encode('gb2312', 'replace'))
        ascii_share = sum(1 for c in text if ord(c) < 0x80) / len(text)
        no_form = sum(1 for c in text if ord(c) >= 0x80 and ord(c) not in ours)
        print(f'{name}: {len(text)} characters, {ascii_share:.0%} ASCII, '
              f'{no_form} without a GB2312 form ({no_form / len(text):.2%})')


if __name__ == '__main__':
    main()
