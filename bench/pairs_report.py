#!/usr/bin/env python3
"""Turns a benchmark run of a module against its peers (the UTF-8 modules'
utf8_bench) into a table: ns per character for each converter and text
(the best of the repetitions, which a shared host disturbs least, or the
median where only aggregates were kept), and the module's speed as a
multiple of each peer's (above 1: the module is faster). Builds of the
module with one kernel forced (module-NAME) get rows of their own.

Usage: bench/pairs_report.py BENCH.json
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_support  # noqa: E402


def main():
    # (converter, text, mode) -> ns per character
    ns, machine = report_support.read_run(sys.argv[1])
    print(machine)
    print('| text | mode | module | ns/char | iconv(3) | ICU | Python | × iconv(3) | × ICU | × Python |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    texts, modules = [], []
    for key in ns:
        if key[0].startswith('module'):
            if key[1] not in texts:
                texts.append(key[1])
            if key[0] not in modules:
                modules.append(key[0])
    for text, mode, module in ((t, m, c) for t in texts for m in ('whole', 'pieces')
                               for c in modules):
        m = ns.get((module, text, mode))
        if m is None:
            continue
        peers = [ns.get((p, text, mode)) for p in ('iconv', 'icu', 'python')]
        if mode == 'pieces':
            peers[2] = None  # Python is measured on the whole text only
        cells = [f'{p:.2f}' if p else '' for p in peers]
        ratios = [f'{p / m:.1f}' if p else '' for p in peers]
        print(f'| {text} | {mode} | {module} | {m:.2f} | ' + ' | '.join(cells) + ' | ' +
              ' | '.join(ratios) + ' |')

if __name__ == '__main__':
    main()
