#!/usr/bin/env python3
"""The transliteration library against OpenCC, through the converter.

  - Of the characters without a GB2312 form that OpenCC's character table
    (TSCharacters, what its t2s converter applies) maps to a character with
    one, the library gives OpenCC's character for at least 99.5%, and every
    character where it does not is in KNOWN_DIFFERENCES with its reason.
  - Classical verse rendered in traditional characters by OpenCC's s2t and
    converted back with GB2312//TRANSLIT: no character whose simplified form
    GB2312 has becomes '?'.

Both print their counts. Exits 77 (skipped) where OpenCC is not installed.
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
# Debian's fortunes-zh: the Three Hundred Tang Poems and a hundred Song lyrics.
FULL_VERSE = ['/usr/share/games/fortunes/tang300.u8', '/usr/share/games/fortunes/song100.u8']
AGREEMENT = 0.995

# Characters for which the library deliberately gives another character
# than OpenCC: code point -> (the library's replacement, why). None today:
# where OpenCC and Unihan differ the generator takes OpenCC's choice
# (tools/gen_translit_tables.py, chinese_entries).
KNOWN_DIFFERENCES = {}


def tool(name):
    # From the PATH, else where Debian's opencc installs it.
    return shutil.which(name) or shutil.which(name, path='/usr/bin')


def has_form(c):
    # Python's codec, not the project's table, says what GB2312 holds.
    try:
        c.encode('gb2312')
        return True
    except UnicodeEncodeError:
        return False


def opencc_table():
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, 'TSCharacters.txt')
        subprocess.run([tool('opencc_dict'), '-i', TS_CHARACTERS, '-o', text,
                        '-f', 'ocd2', '-t', 'text'], check=True, stdout=subprocess.DEVNULL)
        with open(text, encoding='utf-8') as f:
            return dict((k, v.split(' ')) for k, v in
                        (line.rstrip('\n').split('\t') for line in f))


def transliterate(args, text):
    """`text` through icvconv -t GB2312//TRANSLIT, decoded again."""
    p = subprocess.run([args.converter, '--module-dir', args.module_dir, '-f', 'UCS-4LE',
                        '-t', 'GB2312//TRANSLIT'], input=text.encode('utf-32-le'),
                       capture_output=True, check=True)
    # The module writes U+00B7 and U+2014 where GB 18030 has them.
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


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('--converter', required=True)
    p.add_argument('--module-dir', required=True, help='modules that load the library under test')
    p.add_argument('--samples', required=True)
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
    for path in verse:
        with open(path, encoding='utf-8') as f:
            failures += check_verse(args, os.path.basename(path), f.read())
    for failure in failures:
        print('FAIL: ' + failure)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
