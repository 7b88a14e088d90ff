#!/usr/bin/env python3
"""Reads what the reference kernels' scripts print (run.sh of the
calibration directory and of its utf8-gb18030/ folder: per text, the host's
iconv(3), the module, and each reference kernel in ns per character and
cycles per character) and shows each module figure beside the fastest
reference kernel whose output equals the module's, as module ÷ reference
(above 1: the module is slower than the reference).

Usage: bench/reference_report.py LABEL=OUTPUT... | @LIST
(LABEL names the modules the scripts timed, such as "avx512 (chosen)" or
"avx2 (forced)"; OUTPUT is a file of one script's output; LIST a file of
such LABEL=OUTPUT lines)
"""
import os
import re
import sys

# The scripts' sections by how their headings name them: the forward and
# reverse programs of GB2312 name only the text (the reverse one its bytes
# too), the other program its mode first.
DIRECTIONS = {
    'g2u': 'GB2312 → UTF-8',
    'u2g': 'UTF-8 → GB2312',
    'g18': 'UCS-4LE → GB18030',
}
FORWARD = 'UCS-4LE → GB2312'
REVERSE = 'GB2312 → UCS-4LE'
ORDER = [FORWARD, REVERSE, 'GB2312 → UTF-8', 'UTF-8 → GB2312', 'UCS-4LE → GB18030']
PEERS = ('glibc', 'module')

HEADING = re.compile(r'^== (?:(g2u|u2g|g18) )?(.+?): (?:(\d+) bytes, )?(\d+) chars, .*?'
                     r'clock ([0-9.]+) GHz')
COLUMNS = re.compile(r'ns/char|\(med\)|ns/byte|x glibc|x module|cyc/char')


def text_name(path):
    """A text as the benchmark names it: its file's base name up to the
    first dot (the scripts give each text's forms their own suffixes)."""
    return os.path.basename(path).split('.')[0]


def parse(output):
    """The sections of one script's output, in order: dicts of direction,
    text, chars, clock (GHz, measured after the text's runs) and rows, each
    row a dict of kernel, ns (the best), median, cycles and check (the
    script's words on its output, empty where it says none)."""
    sections, section, columns = [], None, None
    for line in output.splitlines():
        heading = HEADING.match(line)
        if heading:
            mode, path, in_bytes, chars, clock = heading.groups()
            direction = DIRECTIONS[mode] if mode else REVERSE if in_bytes else FORWARD
            section = {'direction': direction, 'text': text_name(path), 'chars': int(chars),
                       'clock': float(clock), 'rows': []}
            sections.append(section)
            columns = None
            continue
        if section is None or not line.startswith(' '):
            continue
        words = line.split()
        if words and words[0] == 'kernel':
            columns = COLUMNS.findall(line)
            continue
        if columns is None or len(words) <= len(columns) - 1:
            continue
        try:
            values = dict(zip(columns, (float(w) for w in words[1:1 + len(columns)])))
        except ValueError:
            continue
        if 'ns/char' not in values or 'cyc/char' not in values:
            continue
        section['rows'].append({'kernel': words[0], 'ns': values['ns/char'],
                                'median': values.get('(med)'), 'cycles': values['cyc/char'],
                                'check': ' '.join(words[1 + len(columns):])})
    return sections


def summary(section):
    """Of one section: the rows of iconv(3) and of the module, the fastest
    reference kernel whose output the script found equal to the module's
    (None where none is), and the kernels whose output differs. A kernel
    of the scripts that times a part of the work alone (named B:...) is no
    reference."""
    rows = {r['kernel']: r for r in section['rows']}
    candidates = [r for r in section['rows']
                  if r['kernel'] not in PEERS and not r['kernel'].startswith('B:')]
    equal = [r for r in candidates if r['check'].startswith('= module')]
    differs = [r['kernel'] for r in candidates if r['check'].startswith('DIFFERS')]
    best = min(equal, key=lambda r: r['ns']) if equal else None
    return rows.get('glibc'), rows.get('module'), best, differs


def times(a, b):
    return f'{a / b:.2f}' if a and b else '–'


def ns(row):
    return f"{row['ns']:.3f}" if row else '–'


def report(runs):
    """The table's rows and the notes on what could not be compared, of
    runs: (label, sections) in the order given; the rows by direction (in
    the order of ORDER), then text, then label."""
    rows, notes = [], []
    order = {d: i for i, d in enumerate(ORDER)}
    texts = []
    for _, sections in runs:
        texts += [s['text'] for s in sections if s['text'] not in texts]
    keyed = [((order.get(s['direction'], len(ORDER)), s['direction'], texts.index(s['text']), i),
              label, s)
             for i, (label, sections) in enumerate(runs) for s in sections]
    for _, label, s in sorted(keyed, key=lambda k: k[0]):
        glibc, module, best, differs = summary(s)
        where = f"{label}, {s['direction']}, {s['text']}"
        if differs:
            notes.append(f"{where}: the output of {', '.join(differs)} differs from the module's")
        if module is None:
            notes.append(f'{where}: no figure of the module')
            continue
        ref = f"{best['ns']:.3f} ({best['kernel']})" if best else "none equals the module's output"
        cells = [s['direction'], s['text'], label, ns(glibc), ns(module), ref,
                 times(module['ns'], best and best['ns']), f"{module['cycles']:.2f}",
                 f"{best['cycles']:.2f}" if best else '–',
                 times(glibc and glibc['ns'], module['ns']), f"{s['clock']:.2f}"]
        rows.append('| ' + ' | '.join(cells) + ' |')
    return rows, notes


def arguments(args):
    """The LABEL=OUTPUT arguments, those of a list file (@LIST) in their
    place."""
    out = []
    for arg in args:
        if arg.startswith('@'):
            with open(arg[1:]) as f:
                out += [line.rstrip('\n') for line in f if line.strip()]
        else:
            out.append(arg)
    return out


def main():
    runs, notes = [], []
    for arg in arguments(sys.argv[1:]):
        label, _, path = arg.partition('=')
        try:
            with open(path) as f:
                sections = parse(f.read())
        except OSError as e:
            notes.append(f'{label}: cannot read {path}: {e.strerror}')
            continue
        if not sections:
            notes.append(f'{label}: no figures in {path}')
        runs.append((label, sections))
    rows, more = report(runs)
    print('Beside the reference kernels (their own scripts, one process each, interleaved, best '
          'of 21; cycles: ns per character × the clock each script measures after a text with a '
          'chain of dependent additions):\n')
    print('| direction | text | module kernels | iconv(3) ns/char | module ns/char | '
          'reference ns/char (kernel) | module ÷ reference | module cyc/char | '
          'reference cyc/char | module × iconv(3) | GHz |')
    print('|---|---|---|---|---|---|---|---|---|---|---|')
    for row in rows:
        print(row)
    for note in notes + more:
        print(f'\n{note}')


if __name__ == '__main__':
    main()
