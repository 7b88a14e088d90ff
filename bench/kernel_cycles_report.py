#!/usr/bin/env python3
"""Turns the runs of the kernel benchmarks (bench/kernel_bench.cpp, built
once per pairing, every kernel of the module forced in turn) into cycles
per character for each kernel, beside iconv(3) and, where the reference
kernels' scripts ran, the fastest reference kernel whose output equals the
module's. Cycles are ns per character × the core clock that the same run
measured with a chain of dependent additions (clock/dependent-adds, one
addition a cycle), as the reference scripts measure theirs; not the time
stamp counter, whose ticks run at a nominal rate of their own.

Usage: bench/kernel_cycles_report.py [--references LIST] RUN.json...
(LIST: a file naming, a line each, the files of the reference scripts'
outputs on the modules with the kernels the processor chooses)
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_report  # noqa: E402
import report_support  # noqa: E402

# The text of the GB18030 figures, and the one the reference script makes
# for itself in its place (a quarter four-byte characters too).
REFERENCE_TEXTS = {'four-byte': 'g18'}
# The order of the columns (the kernels, best first, as kernel_isa has
# them) and of the rows (the texts of bench/make_texts.py); what is not
# here follows by name.
ISAS = ['avx512', 'avx2', 'sse2', 'scalar']
TEXTS = ['verse-clean', 'verse', 'mixed', 'english', 'four-byte']


def ordered(names, known):
    return sorted(names, key=lambda n: (known.index(n) if n in known else len(known), n))


def direction(run_path):
    """The conversion the run measured, as the reference report names it."""
    with open(run_path) as f:
        conversion = json.load(f)['context'].get('conversion', '?')
    return conversion.replace(' to ', ' → ')


def clock_ghz(ns):
    """The clock of a run in GHz from its chain of additions (the best
    repetition, as for the kernels), or None where the run has none."""
    per_add = ns.get(('clock', 'dependent-adds'))
    return 1 / per_add if per_add else None


def references(paths):
    """(direction, text) -> the fastest reference kernel's row whose output
    equals the module's, of the reference scripts' outputs."""
    out = {}
    for path in paths:
        try:
            with open(path) as f:
                output = f.read()
        except OSError:
            continue
        for s in reference_report.parse(output):
            best = reference_report.summary(s)[2]
            if best:
                out[(s['direction'], s['text'])] = best
    return out


def cell(ns, ghz):
    if ns is None:
        return ''
    return f'{ns * ghz:.2f} ({ns:.3f})' if ghz else f'– ({ns:.3f})'


def table(runs, refs):
    """The rows of the table: runs is a list of (direction, ns by name
    parts); the columns are iconv(3), every kernel that any run has, and
    the reference."""
    isas = ordered({k[0][len('kernel-'):] for _, ns in runs for k in ns
                    if k[0].startswith('kernel-')}, ISAS)
    compared = [k for k in isas if k in ('avx512', 'avx2')]
    head = ['direction', 'text', 'GHz', 'iconv(3)'] + isas + ['reference (kernel)']
    head += [f'{k} ÷ reference' for k in compared]
    rows = ['| ' + ' | '.join(head) + ' |', '|' + '---|' * len(head)]
    for conversion, ns in runs:
        ghz = clock_ghz(ns)
        texts = ordered({k[1] for k in ns
                         if k[0].startswith('kernel-') and len(k) == 3 and k[2] == 'whole'}, TEXTS)
        for text in texts:
            ref = refs.get((conversion, REFERENCE_TEXTS.get(text, text)))
            cells = [conversion, text, f'{ghz:.2f}' if ghz else '–',
                     cell(ns.get(('iconv', text, 'whole')), ghz)]
            cells += [cell(ns.get(('kernel-' + k, text, 'whole')), ghz) for k in isas]
            cells.append(f"{ref['cycles']:.2f} ({ref['ns']:.3f}, {ref['kernel']})" if ref else '')
            for k in compared:
                v = ns.get(('kernel-' + k, text, 'whole'))
                cells.append(f"{v / ref['ns']:.2f}" if v and ref else '')
            rows.append('| ' + ' | '.join(cells) + ' |')
    return rows


def main():
    args, ref_paths = sys.argv[1:], []
    if args[:1] == ['--references']:
        with open(args[1]) as f:
            ref_paths = [line.rstrip('\n') for line in f if line.strip()]
        args = args[2:]
    runs, machine, missing = [], '', []
    for path in args:
        try:
            ns, machine = report_support.read_run(path)
            runs.append((direction(path), ns))
        except (OSError, ValueError, KeyError):
            missing.append(path)
    print(machine)
    for path in missing:
        print(f'No figures in {path}.\n')
    print('Cycles per character of each kernel forced in the module, whole texts (ns per '
          'character in brackets); cycles: ns × the clock measured in the same run by a chain '
          'of dependent additions, as the reference scripts measure it. The reference: the '
          "fastest of its scripts' kernels whose output equals the module's, from its own run "
          f"(on the GB18030 text its script makes, {REFERENCE_TEXTS['four-byte']}).\n")
    for row in table(runs, references(ref_paths)):
        print(row)


if __name__ == '__main__':
    main()
