#!/usr/bin/env python3
"""Generates translit/cjkv_translit_tables.cpp, the transliteration library's table.

Every entry maps one character WITHOUT a GB2312 form to a short replacement
made only of characters WITH one (the module's own table decides, see
gen_gb2312_tables.py), so each replacement is written as GB2312 in full:

  - Traditional Chinese characters to their simplified form: the first
    kSimplifiedVariant in Unihan_Variants.txt that GB2312 has.
  - Latin letters with diacritics to the nearest letter GB2312 has, walking
    down the canonical decompositions of UnicodeData.txt (U+1EC1 to U+00EA,
    which GB2312 has for pinyin; U+1EA5 to U+00E2 to "a"); Latin ligatures
    through their compatibility decompositions (U+FB01 to "fi"); a few
    letters without decompositions (U+00F8 to "o", U+00DF to "ss").
  - The characters other GB2312 converters map to 0xA1A4 and 0xA1AA, U+30FB
    and U+2015, to U+00B7 and U+2014, which this module maps there.
  - Common typographic characters: spaces, dashes, quotes, bullets, signs.

Source: Debian's unicode-data package (the Unicode Character Database),
version 15.0.0, files under /usr/share/unicode.

Usage:
  tools/gen_translit_tables.py [--ucd DIR] [--output FILE | --check FILE]
"""
import bz2
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_gb2312_tables  # noqa: E402
import generated_source  # noqa: E402

MAX_OUT = 8  # the engine's transliteration buffer holds 8 values

LETTERS_WITHOUT_DECOMPOSITION = {
    0x00D8: 'O', 0x00F8: 'o', 0x0110: 'D', 0x0111: 'd', 0x0141: 'L', 0x0142: 'l',
    0x0126: 'H', 0x0127: 'h', 0x0131: 'i', 0x00DF: 'ss', 0x00C6: 'AE', 0x00E6: 'ae',
    0x0152: 'OE', 0x0153: 'oe', 0x00DE: 'TH', 0x00FE: 'th', 0x00D0: 'D', 0x00F0: 'd',
    0x014A: 'N', 0x014B: 'n', 0x0138: 'q', 0x0166: 'T', 0x0167: 't', 0x0180: 'b',
    0x0197: 'I', 0x0268: 'i', 0x01B5: 'Z', 0x01B6: 'z', 0x0189: 'D', 0x0256: 'd',
    0x1E9E: 'SS',
}

# Characters that other GB2312 converters write as 0xA1A4 and 0xA1AA.
CUSTOMARY_GB2312 = {0x30FB: '\u00b7', 0x2015: '\u2014'}

TYPOGRAPHIC = {
    0x00A0: ' ', 0x2002: ' ', 0x2003: ' ', 0x2004: ' ', 0x2005: ' ', 0x2006: ' ',
    0x2007: ' ', 0x2008: ' ', 0x2009: ' ', 0x200A: ' ', 0x202F: ' ', 0x205F: ' ',
    0x200B: '', 0x200C: '', 0x200D: '', 0x2060: '', 0x00AD: '',
    0x2010: '-', 0x2011: '-', 0x2012: '-', 0x2013: '-', 0x2043: '-', 0x2E3A: '\u2014\u2014',
    0x201A: ',', 0x201B: '\u2018', 0x201E: '\u201c', 0x201F: '\u201c',
    0x2039: '<', 0x203A: '>', 0x00AB: '<<', 0x00BB: '>>',
    0x00B4: "'", 0x02B9: "'", 0x02BA: '"', 0x02BC: "'", 0x02C8: "'", 0x2035: '`',
    0x2022: '\u00b7', 0x2027: '\u00b7', 0x2219: '\u00b7', 0x22C5: '\u00b7', 0x00B7: '\u00b7',
    0x2024: '.', 0x2025: '..', 0x22EF: '\u2026', 0x301C: '\uff5e', 0x2053: '\uff5e',
    0x20AC: 'EUR', 0x00A9: '(C)', 0x00AE: '(R)', 0x2122: 'TM', 0x2117: '(P)',
    0x00A2: '\uffe0', 0x00A3: '\uffe1', 0x00A5: '\uffe5', 0x00A6: '|', 0x00AC: '\uffe2',
    0x00B5: '\u03bc', 0x00BC: '1/4', 0x00BD: '1/2', 0x00BE: '3/4',
    0x2044: '/', 0x2215: '/', 0x2217: '*', 0x2223: '|', 0x2264: '\u2266', 0x2265: '\u2267',
}


def read_ucd(ucd):
    names, decomp = {}, {}
    with open(os.path.join(ucd, 'UnicodeData.txt'), encoding='utf-8') as f:
        for line in f:
            fields = line.split(';')
            cp = int(fields[0], 16)
            names[cp] = fields[1]
            if fields[5]:
                parts = fields[5].split()
                tag = parts[0] if parts[0].startswith('<') else None
                values = [int(p, 16) for p in (parts[1:] if tag else parts)]
                decomp[cp] = (tag, values)
    simplified = {}
    path = os.path.join(ucd, 'Unihan_Variants.txt')
    opener = open if os.path.exists(path) else lambda p, **k: bz2.open(p + '.bz2', 'rt', **k)
    with opener(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or '\tkSimplifiedVariant\t' not in line:
                continue
            cp, _, values = line.rstrip('\n').split('\t')
            simplified[int(cp[2:], 16)] = [int(v[2:], 16) for v in values.split()]
    return names, decomp, simplified


def build(ucd):
    gb = {u for u, _ in gen_gb2312_tables.build_mapping()}
    has_form = lambda c: c < 0x80 or c in gb
    names, decomp, simplified = read_ucd(ucd)
    entries = {}  # code point -> (kind, replacement code points)

    def add(cp, kind, repl):
        if has_form(cp) or cp in entries:
            return
        repl = [ord(c) if isinstance(c, str) else c for c in repl]
        if len(repl) > MAX_OUT or not all(has_form(r) for r in repl):
            return
        entries[cp] = (kind, repl)

    for cp, repl in sorted(CUSTOMARY_GB2312.items()):
        add(cp, 'customary GB2312 mapping', repl)
    for cp, repl in sorted(TYPOGRAPHIC.items()):
        add(cp, 'typographic', repl)

    for cp, variants in sorted(simplified.items()):
        for v in variants:
            if v != cp and has_form(v):
                add(cp, 'traditional to simplified', [v])
                break

    def latin(cp, depth=0):
        """The nearest spelling of a Latin letter with GB2312 forms, or None."""
        if has_form(cp):
            return [cp]
        if cp in LETTERS_WITHOUT_DECOMPOSITION:
            return [ord(c) for c in LETTERS_WITHOUT_DECOMPOSITION[cp]]
        if cp not in decomp or depth > 4:
            return None
        tag, values = decomp[cp]
        if tag is None:  # a base letter and combining marks: keep the letter
            return latin(values[0], depth + 1)
        if tag == '<compat>':
            out = []
            for v in values:
                part = latin(v, depth + 1)
                if part is None:
                    return None
                out += part
            return out
        return None

    for cp in sorted(names):
        name = names[cp]
        if 'LATIN' not in name or not ('LETTER' in name or 'LIGATURE' in name):
            continue
        if 'LETTER SMALL CAPITAL' in name or 'MODIFIER' in name:
            continue
        repl = latin(cp)
        if repl is not None:
            add(cp, 'Latin letter', repl)
    return entries


def pack(entries):
    """The sorted keys, one (offset, length) span per key, and the pool of
    replacement values the spans point into. A replacement already in the
    pool, anywhere, is not stored again: most are one letter or one
    simplified character that many keys share."""
    pool = []
    spans = {}
    # Longest first, so that shorter replacements find themselves inside
    # longer ones already placed.
    for repl in sorted({tuple(r) for _, r in entries.values()}, key=lambda r: (-len(r), r)):
        for at in range(len(pool) - len(repl) + 1):
            if tuple(pool[at:at + len(repl)]) == repl:
                break
        else:
            at = len(pool)
            pool.extend(repl)
        spans[repl] = (at if repl else 0, len(repl))
    keys = sorted(entries)
    return keys, [spans[tuple(entries[cp][1])] for cp in keys], pool


def render(entries):
    keys, spans, pool = pack(entries)
    # The limits of the packed forms (cjkv_translit_tables.h).
    assert all(v <= 0xFFFF for v in pool), 'a replacement value beyond the BMP'
    assert len(pool) < 1 << 12 and MAX_OUT < 1 << 4, 'the pool outgrew a span'
    out = []
    w = out.append
    w('// GENERATED FILE, DO NOT EDIT.')
    w('// Made by tools/gen_translit_tables.py from the Unicode Character Database 15.0.0')
    w('// (Debian unicode-data: UnicodeData.txt, Unihan_Variants.txt); regenerate with:')
    w('//   python3 tools/gen_translit_tables.py --output translit/cjkv_translit_tables.cpp')
    w('')
    w('#include "translit/cjkv_translit_tables.h"')
    w('')
    kinds = {}
    for kind, _ in entries.values():
        kinds[kind] = kinds.get(kind, 0) + 1
    for kind in sorted(kinds):
        w(f'// {kinds[kind]} entries: {kind}')
    w(f'// {len(keys)} keys, {len(pool)} values in the pool')
    w('')
    out.extend(generated_source.array_lines('const uint32_t translit_keys[] =',
                                            [f'0x{cp:04X}' for cp in keys], 8))
    w('')
    w('// {offset, length} in translit_pool, one per key.')
    out.extend(generated_source.array_lines('const translit_span translit_spans[] =',
                                            [f'{{{at}, {n}}}' for at, n in spans], 8))
    w('')
    out.extend(generated_source.array_lines('const uint16_t translit_pool[] =',
                                            [f'0x{v:04X}' for v in pool], 8))
    w('')
    w('const size_t translit_keys_len = sizeof translit_keys / sizeof translit_keys[0];')
    w('const size_t translit_pool_len = sizeof translit_pool / sizeof translit_pool[0];')
    w('static_assert(sizeof translit_spans / sizeof translit_spans[0] == '
      'sizeof translit_keys / sizeof translit_keys[0]);')
    return '\n'.join(out) + '\n'


def main():
    p = generated_source.parser(__doc__)
    p.add_argument('--ucd', default='/usr/share/unicode')
    args = p.parse_args()
    generated_source.skip_check_without(args, [os.path.join(args.ucd, 'UnicodeData.txt')],
                                        'unicode-data')
    generated_source.emit(args, render(build(args.ucd)), 'tools/gen_translit_tables.py')


if __name__ == '__main__':
    main()
