#!/usr/bin/env python3
"""Generates encodings/gb18030_tables.inc, the GB 18030-2022 mapping data.

Source: the GB18030 charmap of Debian's 'locales' package,
/usr/share/i18n/charmaps/GB18030.gz (glibc's table of the 2005 edition, with
its four-byte ranges). It is taken rather than the WHATWG index (npm
'@exodus/bytes', fallback/multi-byte.encodings.json) because every Debian
machine has it without a second package manager, and because it lists the
four-byte sequences one by one, so the ranges below are derived rather than
copied; the WHATWG index would need as many changes (A3A0, and the four-byte
side of the 2022 swap, which it decodes as the standard characters).
Python's codecs follow the 2000 edition and are no source for 2022.

What the charmap gives and what this generator changes in it to reach
GB 18030-2022:

  1. Two-byte codes. glibc already maps the 18 codes that the 2022 edition
     moved out of the private use area to their standard characters:
     A6D9..A6DF, A6EC, A6ED, A6F3 to U+FE10..U+FE19 and FE59, FE61, FE66,
     FE67, FE6D, FE7E, FE90, FEA0 to U+9FB4..U+9FBB. Kept as they are.
  2. Six further codes, FE51, FE52, FE53, FE6C, FE76 and FE91, glibc maps to
     supplementary ideographs (U+20087, U+20089, U+200CC, U+215D7, U+2298F,
     U+241FE). GB 18030-2022 keeps them in the private use area; their
     private-use code points are those glibc's own comment lists (the lines
     "% <UE816> /xfe/x51 ..."), and are restored from there. The
     supplementary ideographs then have their four-byte forms by the
     standard's formula, like every other supplementary code point.
  3. Four-byte codes. glibc leaves out the 18 four-byte sequences that the
     2005 edition gave to U+FE10..U+FE19 and U+9FB4..U+9FBB (the pointers
     where its ranges skip exactly these code points). GB 18030-2022 maps
     each of them to the private-use code point that the same character's
     two-byte form held before (glibc's comment again): the exact swap, so
     that every sequence and every scalar value round-trips one to one.
  4. Everything else is the 2005 edition as glibc has it, which 2022 keeps:
     A8BC <-> U+1E3F and 81 35 F4 37 <-> U+E7C7 (the 2005 swap of the 2000
     edition's pair), A3A0 <-> U+E5E5, A2E3 <-> U+20AC, no single byte 0x80.

Output: the two-byte part as a list of 23940 code points in the order of
the WHATWG pointer, (lead - 0x81) * 190 + (trail - 0x40, or - 0x41 from
0x80), and the Basic Multilingual Plane's four-byte part as a list of
(pointer, code point) range starts, as the WHATWG 'index gb18030 ranges'
(four-byte pointer: ((b1 - 0x81) * 10 + b2 - 0x30) * 1260 + (b3 - 0x81) * 10
+ b4 - 0x30). The supplementary planes are the formula, pointer 189000 +
(code point - 0x10000), and need no data.

Usage:
  tools/gen_gb18030_tables.py                 write the source to stdout
  tools/gen_gb18030_tables.py --output FILE   write it to FILE
  tools/gen_gb18030_tables.py --check FILE    exit 1 unless FILE is what this makes
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_source  # noqa: E402

CHARMAP = '/usr/share/i18n/charmaps/GB18030.gz'
TWO_BYTE_COUNT = 126 * 190
BMP_FOUR_BYTE_COUNT = 39420  # pointers 0..39419: U+0080..U+FFFF less the rest
SUPPLEMENTARY_BASE = 189000

# Item 2 above: the codes glibc maps to supplementary ideographs.
KEPT_PRIVATE_USE = (0xFE51, 0xFE52, 0xFE53, 0xFE6C, 0xFE76, 0xFE91)
# Items 1 and 3: the characters that moved out of the private use area.
MOVED = list(range(0x9FB4, 0x9FBC)) + list(range(0xFE10, 0xFE1A))  # in code point order


def four_byte_pointer(b):
    return ((b[0] - 0x81) * 10 + b[1] - 0x30) * 1260 + (b[2] - 0x81) * 10 + b[3] - 0x30


def four_bytes(p):
    return bytes([p // 12600 + 0x81, p // 1260 % 10 + 0x30, p // 10 % 126 + 0x81, p % 10 + 0x30])


def two_byte_pointer(code):
    lead, trail = code >> 8, code & 0xFF
    return (lead - 0x81) * 190 + trail - (0x40 if trail < 0x7F else 0x41)


def read_charmap():
    """glibc's mappings (bytes -> code point) and its commented-out ones."""
    mapping, commented = {}, {}
    line_re = re.compile(r'(%\s*)?<U([0-9A-F]+)>(?:\.\.<U([0-9A-F]+)>)?\s+((?:/x[0-9a-f]{2})+)\s')
    for m in generated_source.charmap_matches(CHARMAP, line_re):
        lo = int(m.group(2), 16)
        hi = int(m.group(3), 16) if m.group(3) else lo
        bs = bytes(int(x, 16) for x in m.group(4).split('/x')[1:])
        if m.group(1):
            commented[bs] = lo
            continue
        if hi == lo:
            items = [(bs, lo)]
        else:  # a run of consecutive four-byte sequences
            p = four_byte_pointer(bs)
            items = [(four_bytes(p + u - lo), u) for u in range(lo, hi + 1)]
        for b, u in items:
            if mapping.setdefault(b, u) != u:
                sys.exit(f'gen_gb18030_tables: {b.hex()} maps twice in {CHARMAP}')
    return mapping, commented


def build():
    glibc, commented = read_charmap()
    two = {}  # two-byte code -> code point
    bmp4 = {}  # four-byte pointer -> code point, U+0080..U+FFFF
    for b, u in glibc.items():
        if len(b) == 2:
            two[b[0] << 8 | b[1]] = u
        elif len(b) == 4 and u < 0x10000:
            bmp4[four_byte_pointer(b)] = u
        elif len(b) == 4 and four_byte_pointer(b) != SUPPLEMENTARY_BASE + u - 0x10000:
            sys.exit(f'gen_gb18030_tables: {b.hex()} breaks the supplementary formula')
    # Item 2: back to the private use area.
    for code in KEPT_PRIVATE_USE:
        pua = commented.get(bytes([code >> 8, code & 0xFF]))
        if two.get(code, 0) < 0x10000 or pua is None:
            sys.exit(f'gen_gb18030_tables: the charmap no longer has {code:04X} as expected')
        two[code] = pua
    # Item 3: the 2005 four-byte forms of the moved characters are the
    # pointers missing from glibc's ranges, in code point order (the 2005
    # ranges run in code point order over everything without a shorter form).
    missing = [p for p in range(BMP_FOUR_BYTE_COUNT) if p not in bmp4]
    if len(missing) != len(MOVED) or any(
            bmp4.get(p - 1, -1) >= u or bmp4.get(p + 1, 0x10000) <= u for p, u in zip(missing, MOVED)):
        sys.exit('gen_gb18030_tables: the four-byte sequences glibc leaves out are not the 18 expected')
    former_pua = {u: commented[bytes([code >> 8, code & 0xFF])]
                  for code, u in two.items() if u in MOVED}
    for p, u in zip(missing, MOVED):
        bmp4[p] = former_pua[u]
    check(two, bmp4)
    index = [0] * TWO_BYTE_COUNT
    for code, u in two.items():
        index[two_byte_pointer(code)] = u
    ranges = []
    for p in range(BMP_FOUR_BYTE_COUNT):
        if p == 0 or bmp4[p] != bmp4[p - 1] + 1:
            ranges.append((p, bmp4[p]))
    return index, ranges


def check(two, bmp4):
    """Refuses a result that is not GB 18030-2022 as the standard states it."""
    problems = []
    leads, trails = range(0x81, 0xFF), [t for t in range(0x40, 0xFF) if t != 0x7F]
    if sorted(two) != sorted(lead << 8 | t for lead in leads for t in trails):
        problems.append('the two-byte codes are not all of 81..FE x 40..7E, 80..FE')
    bmp = sorted(list(two.values()) + list(bmp4.values()))
    if bmp != [u for u in range(0x80, 0x10000) if not 0xD800 <= u <= 0xDFFF]:
        problems.append('the BMP is not covered exactly once')
    expected = {0xA8BC: 0x1E3F, 0xA3A0: 0xE5E5, 0xA2E3: 0x20AC, 0xA1A4: 0xB7, 0xA1AA: 0x2014,
                0xA6D9: 0xFE10, 0xA6DA: 0xFE12, 0xA6DB: 0xFE11, 0xA6F3: 0xFE19,
                0xFE59: 0x9FB4, 0xFEA0: 0x9FBB, 0xFE51: 0xE816, 0xFE91: 0xE855, 0x8140: 0x4E02}
    for code, u in expected.items():
        if two.get(code) != u:
            problems.append(f'{code:04X} does not map to U+{u:04X}')
    expected4 = {0: 0x80, 7457: 0xE7C7, 39419: 0xFFFF, 39076: 0xE78D, 39077: 0xE78F,
                 39078: 0xE78E, 39085: 0xE796, 19057: 0xE81E, 19064: 0xE864}
    for p, u in expected4.items():
        if bmp4.get(p) != u:
            problems.append(f'{four_bytes(p).hex()} does not map to U+{u:04X}')
    if problems:
        sys.exit('gen_gb18030_tables: ' + '; '.join(problems))


def render(index, ranges):
    out = generated_source.opening(
        'tools/gen_gb18030_tables.py', 'encodings/gb18030_tables.inc',
        ["the GB18030 charmap of Debian's",
         "'locales' package, changed to GB 18030-2022 as the generator states;",
         'regenerate with:'])
    w = out.append
    w('// Included by encodings/gb18030_tables.h; constant expressions, so that the')
    w('// direct tables are built from them at compile time.')
    w('')
    w('// The code point of every two-byte code, by pointer (lead - 0x81) * 190 +')
    w('// (trail - 0x40, or - 0x41 from 0x80); one row of 190 per lead byte.')
    out.extend(generated_source.lead_rows(
        'inline constexpr uint16_t gb18030_two_byte_index[GB18030_TWO_BYTE_COUNT] =', index, 190,
        10))
    w('')
    w('// The four-byte codes of U+0080..U+FFFF: each entry starts a run in which')
    w('// pointer and code point rise together, up to the next entry\'s pointer')
    w('// (the last runs to pointer 39419).')
    out.extend(generated_source.array_lines(
        'inline constexpr gb18030_range gb18030_bmp_ranges[] =',
        [f'{{{p}, 0x{u:04X}}}' for p, u in ranges], 6))
    return '\n'.join(out) + '\n'


def main():
    generated_source.main(__doc__, 'tools/gen_gb18030_tables.py', lambda: render(*build()),
                          [CHARMAP], 'locales')


if __name__ == '__main__':
    main()
