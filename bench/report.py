#!/usr/bin/env python3
"""Turns the benchmark runs into the report: the targets table (speed as a
multiple of iconv(3)'s, ICU's and Python's on the same text, whole and in
4 KiB pieces), the figures behind it in ns per character, escape
restoration against plain conversion, the reverse direction, a handle's
cost, and instructions per character.

Usage: bench/report.py BENCH.json PER_CALL.json INSTRUCTIONS.txt KERNELS.txt
"""
import json
import sys

TEXTS = [  # name, what it is, target over iconv(3) whole, in pieces
    ('verse-clean', 'Chinese text, every character in GB2312', 10, 10),
    ('verse', 'Chinese text, 0.27% without a GB2312 form', 20, 10),
    ('mixed', 'mixed text, 71% ASCII', 7, 7),
    ('english', 'English, all ASCII', 8, 8),
]
RESTORE_LIMIT = 1.5
REVERSE_TARGET = 4
PER_CALL_TARGET_NS = 300


def figures(path, best):
    """ns per item (per character, or per call) of each benchmark: the best
    of its repetitions, or their median."""
    with open(path) as f:
        run = json.load(f)
    out = {}
    for b in run['benchmarks']:
        if best:
            if b.get('run_type') != 'iteration':
                continue
        elif b.get('aggregate_name') != 'median':
            continue
        name = tuple(b['run_name'].split('/'))
        if 'items_per_second' in b:
            v = 1e9 / b['items_per_second']
        else:
            scale = {'ns': 1, 'us': 1e3, 'ms': 1e6}[b.get('time_unit', 'ns')]
            v = b['real_time'] * scale
        out[name] = min(v, out.get(name, v))
    return run, out


def ratio(peer, ours):
    return f'{peer / ours:.1f}×' if peer and ours else '–'


def verdict(ok):
    return 'yes' if ok else '**no**'


def target_row(ns, suffix, text, what, target, t_whole, t_pieces):
    """The targets table's row of one direction (suffix: the converters'
    names' in it) on one text, or None where the module or iconv(3) has
    no figure."""
    m_w, m_p = ns.get(('module' + suffix, text, 'whole')), ns.get(('module' + suffix, text, 'pieces'))
    i_w, i_p = ns.get(('iconv' + suffix, text, 'whole')), ns.get(('iconv' + suffix, text, 'pieces'))
    c_w, c_p = ns.get(('icu' + suffix, text, 'whole')), ns.get(('icu' + suffix, text, 'pieces'))
    py = ns.get(('python' + suffix, text, 'whole'))
    if None in (m_w, m_p, i_w, i_p):
        return None
    ok = (i_w / m_w >= t_whole and i_p / m_p >= t_pieces and (c_w or 0) > m_w and
          (c_p or 0) > m_p and (py or 0) > m_w)
    return (f'| {what} | {target} | {ratio(i_w, m_w)} | {ratio(i_p, m_p)} | '
            f'{ratio(c_w, m_w)} / {ratio(c_p, m_p)} | {ratio(py, m_w)} | {verdict(ok)} |')


def main():
    run, ns = figures(sys.argv[1], best=True)
    _, per_call = figures(sys.argv[2], best=False)
    ctx = run['context']
    reps = run['benchmarks'][0].get('repetitions', '?')
    print(f"Machine: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, load average "
          f"{', '.join(f'{x:.1f}' for x in ctx.get('load_avg', []))}, run {ctx.get('date')}; "
          f"modules built RelWithDebInfo (-O2 -g); conversions: the best of {reps} interleaved "
          "repetitions; a handle's cost: their median.")
    with open(sys.argv[4]) as f:
        print('Kernels: ' + '; '.join(line.strip() for line in f if line.strip()) + '\n')

    print('## Targets (module speed as a multiple of the peer\'s; above 1: the module is faster)\n')
    print('| text | target × iconv(3) | whole × iconv(3) | pieces × iconv(3) | × ICU whole / pieces '
          '| × Python | met |')
    print('|---|---|---|---|---|---|---|')
    for text, what, t_whole, t_pieces in TEXTS:
        target = f'≥ {t_whole}' if t_whole == t_pieces else f'≥ {t_whole} whole, ≥ {t_pieces} pieces'
        row = target_row(ns, '', text, what, target, t_whole, t_pieces)
        if row:
            print(row)
    rows = []
    for text, what, _, _ in TEXTS:
        row = target_row(ns, '-decode', text, f'reverse: {what}', f'≥ {REVERSE_TARGET}',
                         REVERSE_TARGET, REVERSE_TARGET)
        if row:
            rows.append(row)
    print('\n'.join(rows))
    print()
    print(f'Escape restoration (0x2000 | 0x0400) on texts without escapes, against the same '
          f'conversion without it (target ≤ {RESTORE_LIMIT}×):\n')
    print('| text | mode | plain ns/char | restoring ns/char | × | met |')
    print('|---|---|---|---|---|---|')
    for text, _, _, _ in TEXTS:
        for mode in ('whole', 'pieces'):
            m, r = ns.get(('module', text, mode)), ns.get(('module-restore', text, mode))
            if m and r:
                print(f'| {text} | {mode} | {m:.2f} | {r:.2f} | {r / m:.2f} | {verdict(r / m <= RESTORE_LIMIT)} |')

    print('\n## ns per character\n')
    print('| direction | text | mode | module | iconv(3) | ICU | Python |')
    print('|---|---|---|---|---|---|---|')
    for direction, suffix in (('UCS-4LE → GB2312', ''), ('GB2312 → UCS-4LE', '-decode')):
        for text, _, _, _ in TEXTS:
            for mode in ('whole', 'pieces'):
                cells = []
                for conv in ('module', 'iconv', 'icu', 'python'):
                    v = ns.get((conv + suffix, text, mode))
                    cells.append(f'{v:.2f}' if v else '')
                if cells[0]:
                    print(f'| {direction} | {text} | {mode} | ' + ' | '.join(cells) + ' |')
    sizes = sorted((int(k[2]), v) for k, v in ns.items() if k[0] == 'module-size')
    if sizes:
        print('\nCost per character against input size (module, verse-clean): ' +
              ', '.join(f'{s // 1024} KiB: {v:.2f} ns' for s, v in sizes))

    print(f'\n## A handle\'s cost (median ns; target ≤ {PER_CALL_TARGET_NS} ns)\n')
    print('| call | without the transliteration library | with it installed |')
    print('|---|---|---|')
    labels = [('open-close', '`_icv_open` + `_icv_close`'),
              ('open-close-translit', '`_icv_open_attr(GENERIC_TRANSLITERATE)` + `_icv_close`'),
              ('iconvstr-16', '`_icv_iconvstr`, 16 Chinese characters'),
              ('open-iconv-close-16', 'open + `_icv_iconv` + flush + close, 16 characters')]
    for key, label in labels:
        a, b = per_call.get((key, 'no-library')), per_call.get((key, 'library'))
        if a and b:
            print(f'| {label} | {a:.0f} | {b:.0f} |')
    host = per_call.get(('host-iconv-16', 'iconv(3)'))
    if host:
        print(f'| iconv(3): `iconv_open` + `iconv` + `iconv_close`, 16 characters | {host:.0f} | |')

    print('\n## Instructions per character inside the conversion calls (callgrind)\n')
    print('| text | UCS-4LE → GB2312 | with restoration | GB2312 → UCS-4LE |')
    print('|---|---|---|---|')
    counts = {}
    with open(sys.argv[3]) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 4 and parts[2].isdigit() and parts[3].isdigit() and int(parts[3]):
                counts[(parts[0], parts[1])] = int(parts[2]) / int(parts[3])
    for text, _, _, _ in TEXTS:
        cells = [counts.get((text, m)) for m in ('encode', 'restore', 'decode')]
        print(f'| {text} | ' + ' | '.join(f'{c:.1f}' if c else '' for c in cells) + ' |')


if __name__ == '__main__':
    main()
