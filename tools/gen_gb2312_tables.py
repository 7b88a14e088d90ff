#!/usr/bin/env python3
"""Generates encodings/gb2312_tables.inc, the GB2312 mapping tables.

Source: Python's standard CJK codecs (CPython's Modules/cjkcodecs tables).
  - Membership: a two-byte EUC-CN code is a GB 2312 character when the
    'gb2312' codec decodes it.
  - Code point: what the 'gb18030' codec gives the same two bytes. This maps
    0xA1A4 to U+00B7 (not U+30FB) and 0xA1AA to U+2014 (not U+2015), the
    two places where GB 18030 and the customary GB 2312 mapping disagree.
  - Plus the five codes 0xD7FA..0xD7FE at the end of row 0x57, which GB 2312
    leaves empty and GB 18030 maps to the private-use U+E810..U+E814.

Usage:
  tools/gen_gb2312_tables.py                 write the source to stdout
  tools/gen_gb2312_tables.py --output FILE   write it to FILE
  tools/gen_gb2312_tables.py --check FILE    exit 1 unless FILE is what this makes
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_source  # noqa: E402

ROWS = range(0x21, 0x78)  # 87 rows: EUC-CN lead bytes 0xA1..0xF7
CELLS = range(0x21, 0x7F)  # 94 cells: trail bytes 0xA1..0xFE
ROW_D7_EXTRA = range(0x577A, 0x577F)


def build_mapping():
    pairs = []  # (code point, GB 2312 code)
    for row in ROWS:
        for cell in CELLS:
            code = row << 8 | cell
            euc = bytes([row | 0x80, cell | 0x80])
            try:
                euc.decode('gb2312')
            except UnicodeDecodeError:
                if code not in ROW_D7_EXTRA:
                    continue
            text = euc.decode('gb18030')
            if len(text) != 1:
                sys.exit(f'gb18030 gives {len(text)} characters for {code:#06x}')
            pairs.append((ord(text), code))
    pairs.sort()
    check(pairs)
    return pairs


def check(pairs):
    """Refuses a source that does not give the repertoire this module promises."""
    ucs = [u for u, _ in pairs]
    codes = [g for _, g in pairs]
    problems = []
    if len(pairs) != 7450:
        problems.append(f'{len(pairs)} entries, not 7450')
    if len(set(ucs)) != len(ucs) or len(set(codes)) != len(codes):
        problems.append('not one-to-one')
    if pairs[0] != (0xA4, 0x2168) or pairs[-1] != (0xFFE5, 0x2324):
        problems.append('wrong first or last entry')
    by_rows = lambda lo, hi: sum(1 for g in codes if lo <= g >> 8 <= hi)
    if (by_rows(0x21, 0x29), by_rows(0x30, 0x57), by_rows(0x58, 0x77)) != (682, 3760, 3008):
        problems.append('row counts differ from GB 2312')
    mapping = dict(pairs)
    for u, g in ((0xB7, 0x2124), (0x2014, 0x212A), (0x554A, 0x3021), (0xE810, 0x577A)):
        if mapping.get(u) != g:
            problems.append(f'U+{u:04X} does not map to {g:#06x}')
    if problems:
        sys.exit('gen_gb2312_tables: ' + '; '.join(problems))


def render(pairs):
    out = generated_source.opening(
        'tools/gen_gb2312_tables.py', 'encodings/gb2312_tables.inc',
        ["Python's standard 'gb2312' and", "'gb18030' codecs; regenerate with:"])
    w = out.append
    w('// Included by encodings/gb2312_tables.h; constant expressions, so that the')
    w('// direct index is built from them at compile time.')
    w('')
    w('// Sorted by code point: the direct index is built from it, the binary search')
    w('// runs over it.')
    out.extend(generated_source.array_lines(
        'inline constexpr gb2312_table_entry unicode_gb2312_tab[UNICODE_GB2312_TAB_LEN] =',
        [f'{{0x{u:04X}, 0x{g:04X}}}' for u, g in pairs], 4))
    w('')
    w('// Indexed by (lead - 0xA1) * 94 + (trail - 0xA1); {0, 0} has no mapping.')
    w('inline constexpr gb2312_table_entry gb2312_unicode_tab[GB2312_UNICODE_TAB_LEN] = {')
    by_code = {g: u for u, g in pairs}
    for row in ROWS:
        w(f'    // row 0x{row:02X}')
        line = []
        for cell in CELLS:
            g = row << 8 | cell
            line.append(f'{{0x{by_code[g]:04X}, 0x{g:04X}}},' if g in by_code else '{0, 0},')
            if len(line) == 6:
                w('    ' + ' '.join(line))
                line = []
        if line:
            w('    ' + ' '.join(line))
    w('};')
    return '\n'.join(out) + '\n'


def main():
    p = generated_source.parser(__doc__)
    args = p.parse_args()
    generated_source.emit(args, render(build_mapping()), 'tools/gen_gb2312_tables.py')


if __name__ == '__main__':
    main()
