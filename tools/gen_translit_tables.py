#!/usr/bin/env python3
"""Generates translit/cjkv_translit_tables.cpp, the transliteration library's table.

Every entry maps one character WITHOUT a form in the target to a short
replacement made only of characters WITH one, so each replacement is written
in full (see target_has_form for which characters those are):

  - Traditional Chinese characters and their variant forms to the simplified
    form: OpenCC's character table, Unihan's kSimplifiedVariant, and OpenCC's
    simplified-to-traditional tables read backwards (see chinese_entries for
    which wins where they differ, and why).
  - Latin letters with diacritics to the nearest letter GB2312 has, walking
    down the canonical decompositions of UnicodeData.txt (U+1EC1 to U+00EA,
    which GB2312 has for pinyin; U+1EA5 to U+00E2 to "a"); Latin ligatures
    through their compatibility decompositions (U+FB01 to "fi"); a few
    letters without decompositions (U+00F8 to "o", U+00DF to "ss").
  - The characters other GB2312 converters map to 0xA1A4 and 0xA1AA, U+30FB
    and U+2015, to U+00B7 and U+2014, which this module maps there.
  - Common typographic characters: spaces, dashes, quotes, bullets, signs.

Sources:
  - Debian's unicode-data package (the Unicode Character Database), version
    15.0.0, files under /usr/share/unicode.
  - Debian's OpenCC 1.1.6: libopencc1.1 ships the tables TSCharacters,
    STCharacters and STPhrases (.ocd2 under /usr/share/opencc), and opencc's
    opencc_dict turns them into text.

Usage:
  tools/gen_translit_tables.py [--ucd DIR] [--opencc DIR]
                               [--output FILE | --check FILE]
"""
import bz2
import os
import shutil
import subprocess
import sys
import tempfile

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


def read_opencc(path):
    """An OpenCC table as (key, [candidates]) pairs of strings, in OpenCC's
    order; opencc_dict turns the .ocd2 into text first."""
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, 'table.txt')
        subprocess.run([opencc_dict_tool() or 'opencc_dict', '-i', path, '-o', text,
                        '-f', 'ocd2', '-t', 'text'], check=True, stdout=subprocess.DEVNULL)
        with open(text, encoding='utf-8') as f:
            return [(key, values.split(' ')) for key, values in
                    (line.rstrip('\n').split('\t') for line in f)]


def opencc_dict_tool():
    """opencc_dict from the PATH, else where Debian's opencc puts it; None
    when neither has it."""
    return shutil.which('opencc_dict') or shutil.which('opencc_dict', path='/usr/bin')


def read_opencc_sources(directory):
    """OpenCC's traditional-to-simplified character table, code point ->
    candidates; and what its simplified-to-traditional conversion writes for
    a simplified character, traditional code point -> the simplified ones it
    stands for (from its character table and its phrases, where a phrase and
    its rendering pair character by character)."""
    t2s = {}
    for key, values in read_opencc(os.path.join(directory, 'TSCharacters.ocd2')):
        assert len(key) == 1, f'a key of several characters: {key}'
        t2s[ord(key)] = [ord(v) for v in values]
    s2t = {}
    for table in ('STCharacters.ocd2', 'STPhrases.ocd2'):
        for key, values in read_opencc(os.path.join(directory, table)):
            for value in values:
                if len(value) != len(key):
                    continue
                for simplified, traditional in zip(key, value):
                    if simplified != traditional:
                        s2t.setdefault(ord(traditional), set()).add(ord(simplified))
    return t2s, s2t


def target_has_form():
    """Which characters the target writes: GB2312's, and ASCII.

    The engine asks the library only for a character the target lacks, and
    gives up a replacement that holds any character the target lacks, so a
    key must lack a form and every value of its replacement must have one.
    This is the one place that knows the target: a key that has a form is
    left out, even where a simplified form exists (GB2312 has both 後 and
    后, so 後 stays 後), because the engine never asks for it."""
    gb = {u for u, _ in gen_gb2312_tables.build_mapping()}
    return lambda c: c < 0x80 or c in gb


def chinese_entries(t2s, unihan, s2t, has_form):
    """Traditional and variant Chinese characters to simplified ones with a
    form: code point -> (kind, [replacement]). Of the sources, in order, the
    first that gives a character with a form wins:

    1. OpenCC's character table (TSCharacters): the first candidate, as
       OpenCC's converter takes it, or the first later one with a form when
       the first has none. It wins where Unihan gives another character
       (鹼: 碱, not 硷; 諮: 咨, not 谘; 鉅: 巨, not 钜): it is kept for
       converting running text, so it names the form in use today, and it
       covers the variant forms that classical text is full of (爲 遊 裏 峯
       羣 牀 衆), which kSimplifiedVariant leaves out as they are variants,
       not traditional forms.
    2. Unihan's kSimplifiedVariant, the first variant with a form: it records
       the formal relation of the character lists, and fills in characters
       OpenCC's table does not map.
    3. OpenCC's own rendering of simplified text, read backwards, where it
       is unambiguous: a character that OpenCC writes for one simplified
       character alone goes back to it (伕 for 夫, 擡 for 抬), so that text
       OpenCC made traditional comes back whole; OpenCC's own way back
       leaves these characters as they are, as neither its character table
       nor its phrases hold them."""
    entries = {}
    backwards = {cp: sorted(s) for cp, s in s2t.items()
                 if len([c for c in s if has_form(c)]) == 1}
    for kind, table in (('Chinese, from OpenCC', t2s), ('Chinese, from Unihan', unihan),
                        ("Chinese, OpenCC's rendering read backwards", backwards)):
        for cp, candidates in sorted(table.items()):
            if has_form(cp) or cp in entries:
                continue
            for v in candidates:
                if v != cp and has_form(v):
                    entries[cp] = (kind, [v])
                    break
    return entries


def build(ucd, opencc):
    has_form = target_has_form()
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

    t2s, s2t = read_opencc_sources(opencc)
    for cp, (kind, repl) in sorted(chinese_entries(t2s, simplified, s2t, has_form).items()):
        add(cp, kind, repl)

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
    out = generated_source.opening(
        'tools/gen_translit_tables.py', 'translit/cjkv_translit_tables.cpp',
        ['the Unicode Character Database 15.0.0',
         '(Debian unicode-data: UnicodeData.txt, Unihan_Variants.txt) and OpenCC 1.1.6',
         '(Debian libopencc1.1: TSCharacters, STCharacters, STPhrases); regenerate with:'],
        says_checked=False)
    w = out.append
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
    # Sorted keys put the Basic Multilingual Plane's first, so the spans
    # follow both key arrays in turn.
    bmp = [cp for cp in keys if cp <= 0xFFFF]
    out.extend(generated_source.array_lines('const uint16_t translit_bmp_keys[] =',
                                            [f'0x{cp:04X}' for cp in bmp], 8))
    w('')
    out.extend(generated_source.array_lines('const uint32_t translit_other_keys[] =',
                                            [f'0x{cp:04X}' for cp in keys[len(bmp):]], 8))
    w('')
    w('// {offset, length} in translit_pool, one per key: the BMP keys\', then the others\'.')
    out.extend(generated_source.array_lines('const translit_span translit_spans[] =',
                                            [f'{{{at}, {n}}}' for at, n in spans], 8))
    w('')
    out.extend(generated_source.array_lines('const uint16_t translit_pool[] =',
                                            [f'0x{v:04X}' for v in pool], 8))
    w('')
    w('const size_t translit_bmp_keys_len = '
      'sizeof translit_bmp_keys / sizeof translit_bmp_keys[0];')
    w('const size_t translit_other_keys_len = '
      'sizeof translit_other_keys / sizeof translit_other_keys[0];')
    w('const size_t translit_pool_len = sizeof translit_pool / sizeof translit_pool[0];')
    w('static_assert(sizeof translit_spans / sizeof translit_spans[0] ==')
    w('              sizeof translit_bmp_keys / sizeof translit_bmp_keys[0] +')
    w('                  sizeof translit_other_keys / sizeof translit_other_keys[0]);')
    return '\n'.join(out) + '\n'


def main():
    p = generated_source.parser(__doc__)
    p.add_argument('--ucd', default='/usr/share/unicode')
    p.add_argument('--opencc', default='/usr/share/opencc', help="the directory of OpenCC's tables")
    args = p.parse_args()
    generated_source.skip_check_without(args, [os.path.join(args.ucd, 'UnicodeData.txt')],
                                        'unicode-data')
    generated_source.skip_check_without(args, [os.path.join(args.opencc, 'TSCharacters.ocd2')],
                                        'opencc')
    generated_source.skip_check_without(args, [opencc_dict_tool() or '/usr/bin/opencc_dict'],
                                        'opencc')
    generated_source.emit(args, render(build(args.ucd, args.opencc)),
                          'tools/gen_translit_tables.py')


if __name__ == '__main__':
    main()
