#!/usr/bin/env python3
"""Generates translit/cjkv_translit_tables.cpp, the transliteration library's table.

One table serves every target of the family (GB2312, GBK, GB18030, BIG5,
BIG5-HKSCS). The engine asks the library only for a character its target
lacks, and gives up a replacement that holds any character the target lacks
('?' then, as without an entry). So an entry is read by the targets that lack
its key, and each of those either writes its replacement in full or writes
'?' as it would without the entry; the generator checks exactly that for
every key and every target (check_family) and says, with --conflicts, where
an entry serves one side of the family and not the other, and why.

  - Traditional Chinese characters and their variant forms to the simplified
    form, for the GB targets: OpenCC's character table, Unihan's
    kSimplifiedVariant, and OpenCC's simplified-to-traditional tables read
    backwards (see chinese_entries for which wins where they differ, and why).
  - Simplified Chinese characters to the traditional form, for the Big5
    targets: OpenCC's STCharacters, the first candidate that CP950 holds,
    else the Taiwan form of a candidate (TWVariants: 启 to 啓 to 啟), else the
    first that only HKSCS holds (see traditional_entries).
  - Latin letters with diacritics to the nearest letter the target has,
    walking down the canonical decompositions of UnicodeData.txt (U+1EC1 to
    U+00EA, which GB2312 has for pinyin; U+1EA5 to U+00E2 to "a"); Latin
    ligatures through their compatibility decompositions (U+FB01 to "fi");
    a few letters without decompositions (U+00F8 to "o", U+00DF to "ss");
    the pinyin letters GB2312 has and Big5 lacks to their base letters.
  - The characters other GB2312 converters map to 0xA1A4 and 0xA1AA, U+30FB
    and U+2015, to U+00B7 and U+2014, which this module maps there.
  - Common typographic characters: spaces, dashes, quotes, bullets, signs.

Where the two sides want different replacements for a key that both lack,
the GB side's stays, as it was before the Big5 targets came (see merge).

Sources:
  - Debian's unicode-data package (the Unicode Character Database), version
    15.0.0, files under /usr/share/unicode.
  - Debian's OpenCC 1.1.6: libopencc1.1 ships the tables TSCharacters,
    STCharacters, STPhrases and TWVariants (.ocd2 under /usr/share/opencc),
    and opencc's opencc_dict turns them into text.
  - What each target writes: tools/gen_gb2312_tables.py (GB2312),
    tools/gen_gb18030_tables.py (GBK, its two-byte part), tools/gen_big5_tables.py
    (BIG5) and tools/gen_big5hkscs_tables.py (BIG5-HKSCS), from their own data.

Usage:
  tools/gen_translit_tables.py [--ucd DIR] [--opencc DIR] [--conflicts FILE]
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
    """OpenCC's tables as the generator uses them:

      t2s: its traditional-to-simplified character table, code point ->
           candidates;
      s2t: what its simplified-to-traditional conversion writes for a
           simplified character, traditional code point -> the simplified
           ones it stands for (from its character table and its phrases,
           where a phrase and its rendering pair character by character);
      st:  its simplified-to-traditional character table, code point ->
           candidates in OpenCC's order;
      tw:  its Taiwan forms of traditional characters, code point ->
           candidates."""
    def characters(table):
        out = {}
        for key, values in read_opencc(os.path.join(directory, table)):
            assert len(key) == 1, f'a key of several characters in {table}: {key}'
            out[ord(key)] = [ord(v) for v in values if len(v) == 1]
        return out

    t2s = characters('TSCharacters.ocd2')
    st = characters('STCharacters.ocd2')
    tw = characters('TWVariants.ocd2')
    s2t = {}
    for table in ('STCharacters.ocd2', 'STPhrases.ocd2'):
        for key, values in read_opencc(os.path.join(directory, table)):
            for value in values:
                if len(value) != len(key):
                    continue
                for simplified, traditional in zip(key, value):
                    if simplified != traditional:
                        s2t.setdefault(ord(traditional), set()).add(ord(simplified))
    return t2s, s2t, st, tw


class Target:
    """One encoding of the family as the library sees it: its name, which
    side of the family it is on, and which characters it writes."""

    def __init__(self, name, side, writes):
        self.name, self.side, self._writes = name, side, writes

    def has(self, c):
        return c < 0x80 or self._writes(c)

    def writes_all(self, repl):
        return all(self.has(c) for c in repl)


def family_targets():
    """The targets of the family, GB side first. Each encoding's own
    generator says what it writes, so the library and the encodings agree
    by construction."""
    import gen_big5_tables
    import gen_big5hkscs_tables
    import gen_gb18030_tables
    gb2312 = {u for u, _ in gen_gb2312_tables.build_mapping()}
    index, _ = gen_gb18030_tables.build()
    gbk = {u for u in index if u} | {0x20AC}  # the euro as the single byte 0x80
    big5 = set(gen_big5_tables.encode_table())
    hkscs = set(gen_big5hkscs_tables.encode_table())
    return [
        Target('GB2312', 'GB', gb2312.__contains__),
        Target('GBK', 'GB', gbk.__contains__),
        Target('GB18030', 'GB', lambda c: c <= 0x10FFFF and not 0xD800 <= c <= 0xDFFF),
        Target('BIG5', 'Big5', big5.__contains__),
        Target('BIG5-HKSCS', 'Big5', hkscs.__contains__),
    ]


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


def traditional_entries(st, tw, has_key, cp950, hkscs):
    """Simplified characters to the traditional form, for the Big5 targets:
    code point -> (kind, [replacement]), for every key of STCharacters that
    a Big5 target lacks. Of OpenCC's candidates (the key itself left out),
    in order:

    1. the first that CP950 holds, as OpenCC's converter writes its first
       (发: 發 before 髮; 镎: 錼, as 鎿 is not in CP950); HKSCS holds it too,
       so one entry serves both;
    2. else the first Taiwan form of a candidate that CP950 holds, as
       OpenCC's s2tw writes it (启: 啓, which only HKSCS has, to 啟), which
       serves both as well;
    3. else the first that only HKSCS holds: BIG5-HKSCS writes it, and BIG5
       writes '?' as without the entry. A candidate that CP950 holds is
       taken before one that only HKSCS holds, even where HKSCS's comes first
       in OpenCC's order, since it serves both targets."""
    entries = {}
    for cp, candidates in sorted(st.items()):
        if has_key(cp):
            continue
        candidates = [v for v in candidates if v != cp]
        taiwan = [w for v in candidates for w in tw.get(v, [])]
        for kind, choices, target in (
                ('Chinese to traditional, from OpenCC', candidates, cp950),
                ('Chinese to traditional, a Taiwan form from OpenCC', taiwan, cp950),
                ('Chinese to traditional, HKSCS only', candidates + taiwan, hkscs)):
            found = next((v for v in choices if target.has(v)), None)
            if found is not None:
                entries[cp] = (kind, [found])
                break
    return entries


def side_entries(names, decomp, chinese, has_key, has_repl, customary):
    """The entries of one side of the family: code point -> (kind,
    replacement), for keys `has_key` rejects; the typographic and Latin
    replacements are made only of characters `has_repl` accepts. `chinese`
    is the side's Chinese entries (chinese_entries, traditional_entries)."""
    entries = {}

    def add(cp, kind, repl):
        if has_key(cp) or cp in entries:
            return
        repl = [ord(c) if isinstance(c, str) else c for c in repl]
        if len(repl) > MAX_OUT or not all(has_repl(r) for r in repl):
            return
        entries[cp] = (kind, repl)

    for cp, repl in sorted(customary.items()):
        add(cp, 'customary GB2312 mapping', repl)
    for cp, repl in sorted(TYPOGRAPHIC.items()):
        add(cp, 'typographic', repl)
    # Chosen for their targets already (a Big5 one may be HKSCS's alone).
    entries.update((cp, e) for cp, e in chinese.items() if cp not in entries)

    def latin(cp, depth=0):
        """The nearest spelling of a Latin letter with forms, or None."""
        if has_repl(cp):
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


def text(values):
    return ''.join(chr(v) for v in values) or '(nothing)'


def merge(gb, big5, st, t2s, targets):
    """One table of both sides' entries, and the conflicts, each as
    (kind, key, why). A key both sides hold with different replacements
    keeps the GB side's, which GB2312 text has relied on; the Big5 targets
    then write it where they can, else '?' as without the entry."""
    entries = dict(gb)
    conflicts = []
    for cp, (kind, repl) in sorted(big5.items()):
        if cp not in entries:
            entries[cp] = (kind, repl)
        elif entries[cp][1] != repl:
            conflicts.append(('both sides want it, the GB side kept', cp,
                              f'GB {text(entries[cp][1])}, Big5 {text(repl)}'))
    for cp in sorted(st.keys() & t2s.keys()):
        if cp in entries:
            conflicts.append(('simplified and traditional in OpenCC', cp,
                              f'STCharacters {text(st[cp])}, TSCharacters {text(t2s[cp])}: '
                              f'the table has {text(entries[cp][1])}'))
    for cp, (kind, repl) in sorted(entries.items()):
        if 'HKSCS only' in kind or 'Taiwan form' in kind:
            conflicts.append(('no candidate in CP950', cp,
                              f'STCharacters {text(st[cp])}: {kind}, {text(repl)}'))
        for t in targets:
            if t.has(cp):
                continue
            if not t.writes_all(repl):
                conflicts.append((f'{t.name} lacks the replacement', cp,
                                  f"{kind}, {text(repl)}: {t.name} writes '?' as without it"))
            elif (t.side == 'Big5' and cp in gb and repl != [cp] and len(repl) == 1
                  and len(st.get(repl[0], [])) > 1):
                conflicts.append((f'{t.name} writes a form OpenCC reads several ways', cp,
                                  f'{kind}, {text(repl)} (STCharacters {text(st[repl[0]])})'))
            elif t.side == 'GB' and cp not in gb:
                conflicts.append((f'{t.name} writes the traditional form', cp,
                                  f'{kind}, {text(repl)}: it lacks the simplified key'))
    return entries, conflicts


def check_family(entries, targets):
    """The limits every entry keeps, whatever its source: a replacement fits
    the engine's buffer and holds only scalar values, is empty only for a
    typographic character meant to vanish, and some target asks for it."""
    for cp, (kind, repl) in entries.items():
        assert len(repl) <= MAX_OUT, f'U+{cp:04X}: a replacement beyond {MAX_OUT} values'
        assert all(not 0xD800 <= v <= 0xDFFF and v <= 0x10FFFF for v in repl), f'U+{cp:04X}'
        assert repl or kind == 'typographic', f'U+{cp:04X}: an empty {kind} replacement'
        assert any(not t.has(cp) for t in targets), f'U+{cp:04X}: no target asks for it'


def build(ucd, opencc):
    """The table's entries and the conflicts met on the way."""
    targets = family_targets()
    by_name = {t.name: t for t in targets}
    gb2312, cp950, hkscs = by_name['GB2312'], by_name['BIG5'], by_name['BIG5-HKSCS']
    names, decomp, simplified = read_ucd(ucd)
    t2s, s2t, st, tw = read_opencc_sources(opencc)
    gb = side_entries(names, decomp, chinese_entries(t2s, simplified, s2t, gb2312.has),
                      gb2312.has, gb2312.has, CUSTOMARY_GB2312)

    def big5_has(c):
        return cp950.has(c) and hkscs.has(c)

    big5 = side_entries(names, decomp, traditional_entries(st, tw, big5_has, cp950, hkscs),
                        big5_has, cp950.has, {})
    entries, conflicts = merge(gb, big5, st, t2s, targets)
    check_family(entries, targets)
    return entries, conflicts


# A value of translit_values at or above this stands for a replacement of
# the pool (cjkv_translit_tables.h): surrogates are never replacements.
LONG_BASE = 0xD800
LONG_END = 0xE000


def pack(entries):
    """The sorted keys; for each a value of 16 bits, the replacement itself
    where it is one character of the Basic Multilingual Plane (nearly every
    entry), else LONG_BASE plus the index of its span; the spans, one
    (offset, length) per distinct other replacement; and the pool of values
    the spans point into. A replacement already in the pool, anywhere, is
    not stored again."""
    def short(repl):
        return len(repl) == 1 and repl[0] <= 0xFFFF

    pool, spans, span_of = [], [], {}
    # Longest first, so that shorter replacements find themselves inside
    # longer ones already placed.
    for repl in sorted({tuple(r) for _, r in entries.values() if not short(r)},
                       key=lambda r: (-len(r), r)):
        for at in range(len(pool) - len(repl) + 1):
            if tuple(pool[at:at + len(repl)]) == repl:
                break
        else:
            at = len(pool)
            pool.extend(repl)
        span_of[repl] = len(spans)
        spans.append((at if repl else 0, len(repl)))
    keys = sorted(entries)
    values = [r[0] if short(r) else LONG_BASE + span_of[tuple(r)]
              for r in (entries[cp][1] for cp in keys)]
    return keys, values, spans, pool


def render(entries, conflicts):
    keys, values, spans, pool = pack(entries)
    # The limits of the packed forms (cjkv_translit_tables.h).
    assert LONG_BASE + len(spans) <= LONG_END, 'more long replacements than values to name them'
    assert len(pool) < 1 << 12 and MAX_OUT < 1 << 4, 'the pool outgrew a span'
    out = generated_source.opening(
        'tools/gen_translit_tables.py', 'translit/cjkv_translit_tables.cpp',
        ['the Unicode Character Database 15.0.0',
         '(Debian unicode-data: UnicodeData.txt, Unihan_Variants.txt), OpenCC 1.1.6',
         '(Debian libopencc1.1: TSCharacters, STCharacters, STPhrases, TWVariants) and',
         'what each target writes (the GB2312, GB 18030, Big5 and HKSCS generators);',
         'regenerate with:'],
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
    w(f'// {len(keys)} keys, {len(spans)} replacements of the pool, {len(pool)} values in it')
    w('//')
    w('// Where an entry serves one side of the family and not the other, by keys')
    w('// (the list: tools/gen_translit_tables.py --conflicts FILE):')
    counts = {}
    for kind, _, _ in conflicts:
        counts[kind] = counts.get(kind, 0) + 1
    for kind in sorted(counts):
        w(f'// {counts[kind]:5}  {kind}')
    w('')
    # Sorted keys put the Basic Multilingual Plane's first, so the values
    # follow both key arrays in turn.
    bmp = [cp for cp in keys if cp <= 0xFFFF]
    out.extend(generated_source.array_lines('const uint16_t translit_bmp_keys[] =',
                                            [f'0x{cp:04X}' for cp in bmp], 8))
    w('')
    out.extend(generated_source.array_lines('const uint32_t translit_other_keys[] =',
                                            [f'0x{cp:04X}' for cp in keys[len(bmp):]], 8))
    w('')
    w("// One per key, the BMP keys' then the others': the replacement, or")
    w('// TRANSLIT_LONG_BASE plus the index of its span.')
    out.extend(generated_source.array_lines('const uint16_t translit_values[] =',
                                            [f'0x{v:04X}' for v in values], 8))
    w('')
    w('// {offset, length} in translit_pool.')
    out.extend(generated_source.array_lines('const translit_span translit_spans[] =',
                                            [f'{{{at}, {n}}}' for at, n in spans], 8))
    w('')
    out.extend(generated_source.array_lines('const uint32_t translit_pool[] =',
                                            [f'0x{v:04X}' for v in pool], 8))
    w('')
    w('const size_t translit_bmp_keys_len = '
      'sizeof translit_bmp_keys / sizeof translit_bmp_keys[0];')
    w('const size_t translit_other_keys_len = '
      'sizeof translit_other_keys / sizeof translit_other_keys[0];')
    w('const size_t translit_spans_len = sizeof translit_spans / sizeof translit_spans[0];')
    w('const size_t translit_pool_len = sizeof translit_pool / sizeof translit_pool[0];')
    w('static_assert(sizeof translit_values / sizeof translit_values[0] ==')
    w('              sizeof translit_bmp_keys / sizeof translit_bmp_keys[0] +')
    w('                  sizeof translit_other_keys / sizeof translit_other_keys[0]);')
    w('static_assert(TRANSLIT_LONG_BASE + sizeof translit_spans / sizeof translit_spans[0] <=')
    w('              TRANSLIT_LONG_END);')
    return '\n'.join(out) + '\n'


def write_conflicts(path, conflicts):
    with open(path, 'w', encoding='utf-8') as f:
        for kind, cp, why in conflicts:
            f.write(f'{kind}\tU+{cp:04X} {chr(cp)}\t{why}\n')


def main():
    p = generated_source.parser(__doc__)
    p.add_argument('--ucd', default='/usr/share/unicode')
    p.add_argument('--opencc', default='/usr/share/opencc', help="the directory of OpenCC's tables")
    p.add_argument('--conflicts', help='write where an entry serves one side and not the other')
    p.add_argument('--family-built', action='store_true',
                   help='the Big5 encodings are in the build: their data must be there')
    args = p.parse_args()
    generated_source.skip_check_without(args, [os.path.join(args.ucd, 'UnicodeData.txt')],
                                        'unicode-data')
    generated_source.skip_check_without(args, [os.path.join(args.opencc, 'TSCharacters.ocd2')],
                                        'opencc')
    generated_source.skip_check_without(args, [opencc_dict_tool() or '/usr/bin/opencc_dict'],
                                        'opencc')
    try:
        family_targets()
    except (ImportError, OSError) as e:
        # Before the Big5 encodings are built, their generators may not be in
        # the tree; once they are, a missing generator or its data fails.
        if args.check and not args.family_built:
            print(f'skipped: what a target writes is not known here ({e})')
            sys.exit(generated_source.SKIPPED)
        raise
    entries, conflicts = build(args.ucd, args.opencc)
    if args.conflicts:
        write_conflicts(args.conflicts, conflicts)
    generated_source.emit(args, render(entries, conflicts), 'tools/gen_translit_tables.py')


if __name__ == '__main__':
    main()
