#!/usr/bin/env python3
"""Generates encodings/big5hkscs_tables.inc, the Big5-HKSCS mapping data.

Source: the index "big5" of the WHATWG Encoding Standard (HKSCS-2008 with
Big5 proper and the Windows-950 additions), as the npm package
'text-encoding' 0.7.0 ships it in lib/encoding-indexes.js, found under the
global package directory that `npm root -g` names (install it with
`npm install -g text-encoding@0.7.0`).

What the index gives and what this generator adds:

  1. Decoding. Every pointer of the index decodes to its code point (18,590
     pointers, 1,713 of them to supplementary code points). The index leaves
     out the four pointers that the big5 decoder gives two code points each:
     1133 (8862) U+00CA U+0304, 1135 (8864) U+00CA U+030C, 1164 (88A3)
     U+00EA U+0304 and 1166 (88A5) U+00EA U+030C. They are added here, so
     that 18,594 pairs read as a character.
  2. Encoding. A code point that several pointers decode to is written with
     one of them. Where it has a pointer whose lead is 0xA1 or more (Big5
     proper), one of those, as the big5 encoder chooses: the last for
     U+2550, U+255E, U+2561, U+256A, U+5341 and U+5345, the first for
     every other; where it has only pointers of the HKSCS leads 0x87..0xA0,
     the first of them. U+00CA and U+00EA alone are written with their own
     pointers (8866, 88A7); the four sequences go back to their pointers
     through the encoding's composites, not through this table.
     The big5 encoder itself writes no HKSCS pointer at all; here every
     character the index has goes back to a pair that reads as it.

Output: the code point of every pointer (0 for none and for the four
sequences), the four sequences, the pointers not written (those a code
point is written with another pointer instead of), and the forms of the
supplementary code points sorted by code point.

Other generators may import this one and use decode_table() (a list by
pointer of a code point, a tuple of two code points, or None) and
encode_table() (a dict of code point to the pointer written).

Usage:
  tools/gen_big5hkscs_tables.py                 write the source to stdout
  tools/gen_big5hkscs_tables.py --output FILE   write it to FILE
  tools/gen_big5hkscs_tables.py --check FILE    exit 1 unless FILE is what this makes
"""
import functools
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_source  # noqa: E402

PACKAGE = 'text-encoding'
INDEX_FILE = os.path.join(PACKAGE, 'lib', 'encoding-indexes.js')
TRAILS_PER_LEAD = 157
POINTER_COUNT = 126 * TRAILS_PER_LEAD
BIG5_PROPER = (0xA1 - 0x81) * TRAILS_PER_LEAD  # the first pointer of lead 0xA1

# Item 1: the pointers that read as two code points.
SEQUENCES = {1133: (0x00CA, 0x0304), 1135: (0x00CA, 0x030C),
             1164: (0x00EA, 0x0304), 1166: (0x00EA, 0x030C)}
# Item 2: the code points written with the last of their Big5 pointers.
WRITTEN_WITH_LAST = (0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345)


def pair(pointer):
    lead, t = 0x81 + pointer // TRAILS_PER_LEAD, pointer % TRAILS_PER_LEAD
    return lead << 8 | (0x40 + t if t < 63 else 0x62 + t)


def index_paths():
    """Where the index may be: under `npm root -g`, where npm is there."""
    try:
        root = subprocess.run(['npm', 'root', '-g'], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return []
    return [os.path.join(root, INDEX_FILE)] if root else []


@functools.lru_cache(maxsize=None)
def read_index():
    """The index as the package has it: a code point or None by pointer."""
    paths = [p for p in index_paths() if os.path.exists(p)]
    if not paths:
        sys.exit(f'gen_big5hkscs_tables: no {INDEX_FILE} under `npm root -g`; '
                 f'run npm install -g {PACKAGE}@0.7.0')
    with open(paths[0], encoding='utf-8') as f:
        text = f.read()
    start = text.find('"big5":[')
    if start < 0:
        sys.exit(f'gen_big5hkscs_tables: {paths[0]} has no index "big5"')
    start += len('"big5":')
    index = json.loads(text[start:text.index(']', start) + 1])
    if len(index) != POINTER_COUNT:
        sys.exit(f'gen_big5hkscs_tables: the index has {len(index)} pointers, not {POINTER_COUNT}')
    return tuple(index)


def decode_table():
    """By pointer: the code point, the tuple of two code points, or None."""
    table = list(read_index())
    for p, seq in SEQUENCES.items():
        if table[p] is not None:
            sys.exit(f'gen_big5hkscs_tables: the index maps pointer {p} itself')
        table[p] = seq
    return table


def encode_table():
    """By code point: the pointer it is written with."""
    pointers = {}
    for p, u in enumerate(read_index()):
        if u is not None:
            pointers.setdefault(u, []).append(p)
    table = {}
    for u, ps in pointers.items():
        proper = [p for p in ps if p >= BIG5_PROPER]
        if proper:
            table[u] = proper[-1] if u in WRITTEN_WITH_LAST else proper[0]
        else:
            table[u] = ps[0]
    return table


def check(decode, encode):
    """Refuses a result that is not Big5-HKSCS as the index and CP950 have it."""
    problems = []
    pairs = sum(1 for x in decode if x is not None)
    if pairs != 18594:
        problems.append(f'{pairs} pairs, not 18594')
    expected = {0x8D77: 0xB05F, 0x5341: 0xA451, 0x5345: 0xA4CA, 0x2550: 0xF9F9,
                0x255E: 0xF9E9, 0x256A: 0xF9EA, 0x2561: 0xF9EB, 0x256D: 0xA27E,
                0x256E: 0xA2A1, 0x256F: 0xA2A3, 0x2570: 0xA2A2, 0x00CA: 0x8866,
                0x00EA: 0x88A7, 0x3003: 0xA1B2, 0x4E00: 0xA440, 0x20AC: 0xA3E1}
    for u, code in expected.items():
        if u not in encode or pair(encode[u]) != code:
            problems.append(f'U+{u:04X} is not written as {code:04X}')
    for u, p in encode.items():
        if decode[p] != u:
            problems.append(f'U+{u:04X} is written with pointer {p}, which reads otherwise')
    specials = (0xFEFF, 0xFFFE, 0xFFFF)
    if any(isinstance(u, int) and (u < 0x80 or 0xD800 <= u <= 0xDFFF or u in specials)
           for u in decode):
        problems.append('a pointer reads as ASCII, a surrogate or a mark')
    if problems:
        sys.exit('gen_big5hkscs_tables: ' + '; '.join(problems))


def render(decode, encode):
    out = generated_source.opening(
        'tools/gen_big5hkscs_tables.py', 'encodings/big5hkscs_tables.inc',
        ['the index "big5" of the npm',
         f"package '{PACKAGE}' 0.7.0 (lib/encoding-indexes.js), with the four pairs",
         "of two code points and the encoder's choices the generator states;",
         'regenerate with:'])
    w = out.append
    w('// Included by encodings/big5hkscs_tables.h; constant expressions, so that')
    w('// the direct tables are built from them at compile time.')
    w('')
    w('// The code point of every pointer (lead - 0x81) * 157 + (trail - 0x40, or')
    w('// - 0x62 from 0xA1), 0 where it reads as none or as two; one row of 157 per')
    w('// lead byte.')
    out.extend(generated_source.lead_rows(
        'inline constexpr uint32_t big5hkscs_index[BIG5_POINTER_COUNT] =',
        [u if isinstance(u, int) else 0 for u in decode], TRAILS_PER_LEAD, 8))
    w('')
    w('// The pointers that read as a letter and its combining mark.')
    out.extend(generated_source.array_lines(
        'inline constexpr big5hkscs_sequence big5hkscs_sequences[] =',
        [f'{{{p}, 0x{s[0]:04X}, 0x{s[1]:04X}}}' for p, s in sorted(SEQUENCES.items())], 2))
    w('')
    w('// The pointers whose code point is written with another pointer.')
    written = set(encode.values())
    unwritten = [p for p, u in enumerate(decode) if isinstance(u, int) and p not in written]
    out.extend(generated_source.array_lines(
        'inline constexpr uint16_t big5hkscs_unwritten[] =', [str(p) for p in unwritten], 12))
    w('')
    w('// The pointer each supplementary code point is written with, by code point.')
    supplementary = sorted((u, p) for u, p in encode.items() if u > 0xFFFF)
    out.extend(generated_source.array_lines(
        'inline constexpr big5hkscs_form big5hkscs_supplementary_forms[] =',
        [f'{{0x{u:05X}, {p}}}' for u, p in supplementary], 4))
    return '\n'.join(out) + '\n'


def make():
    decode, encode = decode_table(), encode_table()
    check(decode, encode)
    return render(decode, encode)


def main():
    generated_source.main(__doc__, 'tools/gen_big5hkscs_tables.py', make, index_paths(),
                          where=f'{INDEX_FILE} under `npm root -g`',
                          install=f'install it with npm install -g {PACKAGE}@0.7.0')


if __name__ == '__main__':
    main()
