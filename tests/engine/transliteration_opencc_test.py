#!/usr/bin/env python3
"""The transliteration library against OpenCC, through the converter.

  - Of the characters without a GB2312 form that OpenCC's character table
    (TSCharacters, what its t2s converter applies) maps to a character with
    one, the library gives OpenCC's character for at least 99.5%, and every
    character where it does not is in KNOWN_DIFFERENCES with its reason.
  - Classical verse rendered in traditional characters by OpenCC's s2t and
    converted back with GB2312//TRANSLIT: no character whose simplified form
    GB2312 has becomes '?'.
  - The other way, for each Big5 target the table of encodings has: of the
    characters without a form there that OpenCC's STCharacters (what its
    s2t converter applies) maps to a character with one, the library gives
    OpenCC's first such candidate for at least 99.5%, and every other answer
    is the Taiwan form of a candidate (OpenCC's TWVariants, what its s2tw
    applies) that both Big5 encodings hold; and the verse itself, simplified,
    into the target: no character becomes '?' where OpenCC's s2t writes a
    character the target has.

All print their counts. Exits 77 (skipped) where OpenCC is not installed.
"""
import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
TS_CHARACTERS = '/usr/share/opencc/TSCharacters.ocd2'
ST_CHARACTERS = '/usr/share/opencc/STCharacters.ocd2'
TW_VARIANTS = '/usr/share/opencc/TWVariants.ocd2'
# The codecs that read what the Big5 modules write; what a target holds its
# module says, as Python's big5hkscs holds rows the WHATWG encoder leaves out.
BIG5_CODECS = {'BIG5': 'cp950', 'BIG5-HKSCS': 'big5hkscs'}
# Debian's fortunes-zh: the Three Hundred Tang Poems and a hundred Song lyrics.
FULL_VERSE = ['/usr/share/games/fortunes/tang300.u8', '/usr/share/games/fortunes/song100.u8']
AGREEMENT = 0.995

# Characters for which the library deliberately gives another character
# than OpenCC: code point -> (the library's replacement, why). None today:
# where OpenCC and Unihan differ the generator takes OpenCC's choice
# (tools/gen_translit_tables.py, chinese_entries).
KNOWN_DIFFERENCES = {}

# Simplified to traditional: keys where a Big5 target gives '?' though OpenCC
# names a character it has, and why. Both are variant forms GB2312 lacks as
# well, and the table keeps their simplified forms for the GB targets (醖 to
# 酝, 藴 to 蕴), which Big5 lacks: one entry serves one side of the family.
KNOWN_TRADITIONAL_DIFFERENCES = {
    0x9196: 'GB targets: 醖 to 酝',
    0x85F4: 'GB targets: 藴 to 蕴',
}


def tool(name):
    # From the PATH, else where Debian's opencc installs it.
    return shutil.which(name) or shutil.which(name, path='/usr/bin')


def holds(codec, c):
    try:
        c.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def has_form(c):
    # Python's codec, not the project's table, says what GB2312 holds.
    return holds('gb2312', c)


def opencc_table(path=TS_CHARACTERS):
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, 'table.txt')
        subprocess.run([tool('opencc_dict'), '-i', path, '-o', text,
                        '-f', 'ocd2', '-t', 'text'], check=True, stdout=subprocess.DEVNULL)
        with open(text, encoding='utf-8') as f:
            return dict((k, v.split(' ')) for k, v in
                        (line.rstrip('\n').split('\t') for line in f))


def read_big5(target, data):
    """Bytes of a Big5 target as its generator's table reads them ('?'
    where a pair is not in it)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                    'tools'))
    import gen_big5_tables  # noqa: E402
    import gen_big5hkscs_tables  # noqa: E402
    generator = gen_big5_tables if target == 'BIG5' else gen_big5hkscs_tables
    if target not in READ_TABLES:
        READ_TABLES[target] = generator.decode_table()
    table = READ_TABLES[target]
    out, at = [], 0
    while at < len(data):
        b = data[at]
        if b < 0x80:
            out.append(chr(b))
            at += 1
            continue
        lead, trail = b, data[at + 1] if at + 1 < len(data) else 0
        ok = 0x81 <= lead <= 0xFE and (0x40 <= trail <= 0x7E or 0xA1 <= trail <= 0xFE)
        entry = table[(lead - 0x81) * 157 + trail - (0x40 if trail < 0x7F else 0x62)] if ok \
            else None
        if entry is None:
            out.append('?')
        elif isinstance(entry, tuple):
            out.append(''.join(chr(c) for c in entry))
        else:
            out.append(chr(entry))
        at += 2
    return ''.join(out)


READ_TABLES = {}


def transliterate(args, text, target='GB2312'):
    """`text` through icvconv -t TARGET//TRANSLIT, decoded again."""
    p = subprocess.run([args.converter, '--module-dir', args.module_dir, '-f', 'UCS-4LE',
                        '-t', target + '//TRANSLIT'], input=text.encode('utf-32-le'),
                       capture_output=True, check=True)
    if target in BIG5_CODECS:
        # Read back by the table the encoding is made from: Python's
        # big5hkscs lacks the HKSCS-2008 characters.
        return read_big5(target, p.stdout)
    # The GB2312 module writes U+00B7 and U+2014 where GB 18030 has them.
    return p.stdout.decode('gb18030')


def check_agreement(args, table):
    failures = []
    keys = [k for k, v in table.items() if not has_form(k) and any(has_form(c) for c in v)]
    # One character a line, so that each answer stands in its own line.
    answers = transliterate(args, ''.join(k + '\n' for k in keys)).split('\n')
    if len(answers) != len(keys) + 1:
        return [f'{len(keys)} characters in, {len(answers) - 1} lines out']
    counts = collections.Counter()
    differences = {}
    for k, ours in zip(keys, answers):
        candidates = table[k]
        # OpenCC's converter writes the first candidate; where only a later
        # one has a form, the library is to give the first of those.
        first_has_form = has_form(candidates[0])
        expected = next(c for c in candidates if has_form(c))
        kind = 'first' if first_has_form else 'later'
        if ours == expected:
            counts[kind, 'same'] += 1
        else:
            counts[kind, '?' if ours == '?' else 'other'] += 1
            differences[k] = ours
    mapped = sum(n for (kind, _), n in counts.items() if kind == 'first')
    later = sum(n for (kind, _), n in counts.items() if kind == 'later')
    same = counts['first', 'same']
    print(f"OpenCC maps {mapped} characters without a GB2312 form to its first candidate, "
          f"which has one: the library gives the same for {same} ({same / mapped:.2%}), "
          f"'?' for {counts['first', '?']}, another character for {counts['first', 'other']}; "
          f"where only a later candidate has a form ({later}), "
          f"it gives the first of those for {counts['later', 'same']}")
    if same < AGREEMENT * mapped:
        failures.append(f'agreement {same}/{mapped} is below {AGREEMENT:.1%}')
    for k in sorted(differences.keys() - KNOWN_DIFFERENCES.keys()):
        failures.append(f'U+{ord(k):04X} {k}: OpenCC {"/".join(table[k])}, the library '
                        f'{differences[k]}, not in KNOWN_DIFFERENCES')
    for k, (ours, _) in sorted(KNOWN_DIFFERENCES.items()):
        if differences.get(k) != ours:
            failures.append(f'U+{ord(k):04X} {k}: KNOWN_DIFFERENCES says {ours}, the library '
                            f'gives {differences.get(k, "what OpenCC gives")}')
    return failures


def check_verse(args, name, simplified):
    failures = []
    traditional = subprocess.run([tool('opencc'), '-c', 's2t'], input=simplified.encode(),
                                 capture_output=True, check=True).stdout.decode()
    if len(traditional) != len(simplified):
        return [f'{name}: s2t changed the length, the characters cannot be paired']
    back = transliterate(args, traditional)
    if len(back) != len(traditional):
        return [f'{name}: {len(traditional)} characters in, {len(back)} out']
    changed = 0
    lost = collections.Counter()  # '?' although GB2312 has the simplified form
    kept = collections.Counter()  # has a GB2312 form itself, so it stays
    for s, t, b in zip(simplified, traditional, back):
        if s == t:
            continue
        changed += 1
        if b == '?' and has_form(s):
            lost[t] += 1
        elif b == t:
            kept[t] += 1
    print(f"{name}: {len(simplified)} characters, {changed} made traditional by s2t; "
          f"{sum(lost.values())} of those become '?' though GB2312 has the simplified form, "
          f"{sum(kept.values())} stay traditional as GB2312 has them")
    if lost:
        print('  ' + ' '.join(f'{c}{n}' for c, n in lost.most_common()))
        failures.append(f'{name}: {len(lost)} characters become \'?\'')
    if kept:
        print('  kept: ' + ' '.join(f'{c}{n}' for c, n in kept.most_common(12)))
    return failures


def held_by(args, target, chars):
    """Of `chars`, those the target writes: the module without
    transliteration writes '?' for the others."""
    chars = sorted(set(chars) - {'?', '\n'})
    p = subprocess.run([args.converter, '--module-dir', args.module_dir, '-f', 'UCS-4LE',
                        '-t', target], input=''.join(c + '\n' for c in chars).encode('utf-32-le'),
                       capture_output=True)
    lines = p.stdout.split(b'\n')
    assert len(lines) == len(chars) + 1, f'{target}: {len(chars)} lines in, {len(lines) - 1} out'
    return {c for c, line in zip(chars, lines) if line != b'?'}


def check_traditional_agreement(args, target, st, tw, other_held):
    """Simplified characters without a form in the Big5 target against
    OpenCC's STCharacters: its first candidate the target holds (a Taiwan
    form of one where it holds none, as OpenCC's s2tw writes it), or else a
    Taiwan form that both Big5 encodings hold, which one entry gives both
    in place of a candidate only HKSCS holds."""
    everything = set(st) | {c for v in st.values() for c in v} | \
        {c for v in tw.values() for c in v}
    held = held_by(args, target, everything)
    def choices(k):
        # OpenCC's candidates, then their Taiwan forms, as s2tw goes on.
        return st[k] + [w for c in st[k] for w in tw.get(c, [])]

    keys = [k for k in st if len(k) == 1 and k not in held and any(c in held for c in choices(k))]
    answers = transliterate(args, ''.join(k + '\n' for k in keys), target).split('\n')
    if len(answers) != len(keys) + 1:
        return [f'{target}: {len(keys)} characters in, {len(answers) - 1} lines out']
    same, taiwan, failures = 0, 0, []
    for k, ours in zip(keys, answers):
        expected = next(c for c in choices(k) if c in held)
        if ours == expected:
            same += 1
        elif ours in held and ours in other_held and any(ours in tw.get(c, []) for c in st[k]):
            taiwan += 1
        elif ours in held and ours in other_held and ours in st[k] and \
                expected not in other_held:
            # A later candidate that both Big5 encodings hold, where the
            # first only this one does: one entry serves both.
            taiwan += 1
        elif ord(k) in KNOWN_TRADITIONAL_DIFFERENCES and ours == '?':
            pass
        else:
            failures.append(f'{target}: U+{ord(k):04X} {k}: OpenCC {"/".join(st[k])}, '
                            f'the library {ours}')
    print(f'{target}: OpenCC maps {len(keys)} simplified characters without a form to a '
          f'character with one: the library gives its first such candidate for {same} '
          f'({same / len(keys):.2%}), a Taiwan form both Big5 encodings hold for {taiwan} '
          f'more, something else for {len(failures)}')
    if same < AGREEMENT * len(keys):
        failures.append(f'{target}: agreement {same}/{len(keys)} is below {AGREEMENT:.1%}')
    return failures


def check_traditional_verse(args, target, name, simplified):
    """Simplified verse into the Big5 target: where OpenCC's s2t writes a
    character the target holds, the library's text has no '?'."""
    traditional = subprocess.run([tool('opencc'), '-c', 's2t'], input=simplified.encode(),
                                 capture_output=True, check=True).stdout.decode()
    if len(traditional) != len(simplified):
        return [f'{name}: s2t changed the length, the characters cannot be paired']
    ours = transliterate(args, simplified, target)
    if len(ours) != len(simplified):
        return [f'{target} {name}: {len(simplified)} characters in, {len(ours)} out']
    held = held_by(args, target, set(simplified) | set(traditional))
    asked = as_opencc = 0
    lost = collections.Counter()
    for s, t, o in zip(simplified, traditional, ours):
        if s in held:
            continue
        asked += 1
        as_opencc += o == t
        if o == '?' and t in held:
            lost[s] += 1
    print(f'{target} {name}: {len(simplified)} characters, {asked} without a form; the '
          f"library writes OpenCC's s2t character for {as_opencc}, '?' for "
          f'{sum(lost.values())} that OpenCC writes with one')
    if lost:
        print('  ' + ' '.join(f'{c}{n}' for c, n in lost.most_common()))
        return [f'{target} {name}: {len(lost)} characters become \'?\'']
    return []


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--converter', required=True)
    p.add_argument('--module-dir', required=True, help='modules that load the library under test')
    p.add_argument('--samples', required=True)
    p.add_argument('--encodings', default='', help="the table of encodings' names, ',' between")
    args = p.parse_args()
    if not os.path.exists(TS_CHARACTERS) or not tool('opencc_dict') or not tool('opencc'):
        print(f"skipped: OpenCC ({TS_CHARACTERS}, opencc_dict, opencc) is missing; "
              "install Debian's opencc package to run this check")
        sys.exit(SKIPPED)

    failures = check_agreement(args, opencc_table())
    verse = [os.path.join(args.samples, 'tang300-excerpt.txt')]
    for path in FULL_VERSE:
        if os.path.exists(path):
            verse.append(path)
        else:
            print(f"{path} is missing (Debian's fortunes-zh): that verse is not checked")
    texts = []
    for path in verse:
        with open(path, encoding='utf-8') as f:
            texts.append((os.path.basename(path), f.read()))
    for name, text in texts:
        failures += check_verse(args, name, text)
    big5_targets = list(BIG5_CODECS)
    if all(t in args.encodings.split(',') for t in big5_targets):
        st, tw = opencc_table(ST_CHARACTERS), opencc_table(TW_VARIANTS)
        everything = set(st) | {c for v in list(st.values()) + list(tw.values()) for c in v}
        both = set.intersection(*(held_by(args, t, everything) for t in BIG5_CODECS))
        for target in big5_targets:
            failures += check_traditional_agreement(args, target, st, tw, both)
            for name, text in texts:
                failures += check_traditional_verse(args, target, name, text)
    else:
        print('BIG5 and BIG5-HKSCS are not in the table of encodings: '
              'simplified to traditional is not checked')
    for failure in failures:
        print('FAIL: ' + failure)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
