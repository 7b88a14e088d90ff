#!/usr/bin/env python3
"""Turns a run of bench/cross_bench into a table: for each module from one
double-byte encoding to another, ns per character of the module, of each
half through UCS-4LE alone, of both halves one after the other and of
iconv(3) (the best of the repetitions, which a shared host disturbs
least, or the median where only aggregates were kept), and the module's
speed as a multiple of each (above 1: the module is faster). "× slower
half" is against the slower of the two halves, which the module must not
fall behind.

Usage: bench/cross_report.py BENCH.json
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_support  # noqa: E402


def main():
    ns, machine = report_support.read_run(sys.argv[1])  # (converter, text) -> ns per character
    print(machine)
    print('| text | module | first half | second half | both halves | iconv(3) '
          '| × slower half | × both halves | × iconv(3) |')
    print('|---|---|---|---|---|---|---|---|---|')
    texts = []
    for converter, text in ns:
        if converter == 'module' and text not in texts:
            texts.append(text)
    failed = False
    for text in texts:
        m = ns[('module', text)]
        first, second, halves, iconv = (ns.get((c, text)) for c in
                                        ('first-half', 'second-half', 'halves', 'iconv'))
        slower = max(first or 0, second or 0) or None
        cells = [f'{v:.2f}' if v else '' for v in (m, first, second, halves, iconv)]
        ratios = [f'{v / m:.2f}' if v else '' for v in (slower, halves, iconv)]
        print(f'| {text} | ' + ' | '.join(cells) + ' | ' + ' | '.join(ratios) + ' |')
        failed |= slower is not None and m > slower
    if failed:
        print('\nA module is slower than the slower of its halves.')


if __name__ == '__main__':
    main()
