#!/usr/bin/env python3
"""Generates encodings/big5_tables.inc, the Big5 (CP950) mapping data.

Source: the BIG5 charmap of Debian's 'locales' package,
/usr/share/i18n/charmaps/BIG5.gz, which its header says was converted from
Microsoft's CP950.TXT, with the pairs C6A1..C7FC merged from Arphic's
table. Big5 here is Windows code page 950 as Windows, Java's x-windows-950
and ICU's windows-950-2000 read and write it; what this generator takes
from the charmap and what it changes to get there:

  1. The two-byte pairs of the charmap are kept as they are, its pairs
     marked %IRREVERSIBLE% included (glibc's mark of a pair it reads but does
     not write). That is CP950's 13,503 characters, among them the euro
     sign A3E1 and the Eten extension F9D6..F9FE, which the charmap already
     has: both are checked, nothing is added.
  2. The end-user-defined areas, which CP950 maps to the private use area in
     the order FA40..FEFE, 8E40..A0FE, 8140..8DFE, C6A1..C8FE, from U+E000
     (6,217 pairs; every lead of 157 trails, but C6A1..C6FE, 94), are
     added: the charmap has none of them but C6A1..C8FE. Those 408 it maps to
     the private-use code points from the merged table; they must be exactly
     where the order above puts them (U+F6B1..U+F848), and are checked.
  3. The single byte 0x80, which the charmap maps to U+0080, is dropped:
     CP950 leaves it undefined, as Windows, Java and ICU do, and as the
     WHATWG big5 decoder, whose recovery from illegal input Big5 here
     follows, a lead byte outside the frame of 81..FE.
  4. The pair written for a character that two pairs read. The charmap
     writes U+2550, U+255E, U+256A and U+2561 as A2A4..A2A7 and marks the
     Eten pairs F9F9, F9E9, F9EA, F9EB irreversible; Windows writes these
     four as the Eten pairs (the direction from Unicode of Microsoft's
     table), and so do Java and ICU: so here A2A4..A2A7 are read only and
     the Eten pairs written. For the other six duplicates the charmap
     agrees with Windows: U+5341 and U+5345 are written A451 and A4CA (A2CC
     and A2CE read only), U+256D..U+2570 their A2xx pairs (F9FA..F9FD read
     only).

Every other pair of lead 81..FE and trail 40..7E, A1..FE has no character
(62 of them: A3C0..A3E0 and A3E2..A3FE).

Output: the code point of every pair, 0 for none, by the WHATWG big5
pointer (lead - 0x81) * 157 + (trail - 0x40, or - 0x62 from 0xA1), and the
pointers of the pairs that are read but not written.

For other generators: decode_table() is the list of 19,782 entries by
pointer, each a code point (private use included) or None, and
encode_table() the dict from each code point written to its pointer.

Usage:
  tools/gen_big5_tables.py                 write the source to stdout
  tools/gen_big5_tables.py --output FILE   write it to FILE
  tools/gen_big5_tables.py --check FILE    exit 1 unless FILE is what this makes
"""
import functools
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_source  # noqa: E402

CHARMAP = '/usr/share/i18n/charmaps/BIG5.gz'
TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
POINTER_COUNT = 126 * len(TRAILS)  # 19782

# Item 2: the end-user-defined areas, in the order of their private-use code
# points from U+E000, as (first lead, last lead, first trail); each lead has
# every trail from the first.
PRIVATE_USE_BASE = 0xE000
USER_DEFINED = [(0xFA, 0xFE, 0x40), (0x8E, 0xA0, 0x40), (0x81, 0x8D, 0x40), (0xC6, 0xC6, 0xA1),
                (0xC7, 0xC8, 0x40)]
# Item 4: code point -> the pair Windows writes, where the charmap writes
# another.
WRITTEN_AS_WINDOWS_DOES = {0x2550: 0xF9F9, 0x255E: 0xF9E9, 0x256A: 0xF9EA, 0x2561: 0xF9EB}


def pointer(code):
    lead, trail = code >> 8, code & 0xFF
    return (lead - 0x81) * len(TRAILS) + trail - (0x40 if trail < 0x7F else 0x62)


def pair(p):
    return (0x81 + p // len(TRAILS)) << 8 | TRAILS[p % len(TRAILS)]


def read_charmap():
    """The charmap's two-byte pairs (code -> code point) and those of them
    it marks irreversible; its single bytes beyond ASCII."""
    pairs, irreversible, singles = {}, set(), {}
    line_re = re.compile(r'(%IRREVERSIBLE%)?<U([0-9A-F]+)>\s+((?:/x[0-9a-f]{2})+)\s')
    for m in generated_source.charmap_matches(CHARMAP, line_re):
        u = int(m.group(2), 16)
        bs = bytes(int(x, 16) for x in m.group(3).split('/x')[1:])
        if len(bs) == 1:
            if bs[0] >= 0x80:
                singles[bs[0]] = u
            continue
        code = bs[0] << 8 | bs[1]
        if len(bs) != 2 or code in pairs:
            sys.exit(f'gen_big5_tables: {bs.hex()} is not one pair mapped once in {CHARMAP}')
        pairs[code] = u
        if m.group(1):
            irreversible.add(code)
    return pairs, irreversible, singles


def user_defined_pairs():
    """Item 2: code -> private-use code point, in the order of the areas."""
    out, u = {}, PRIVATE_USE_BASE
    for first, last, first_trail in USER_DEFINED:
        for lead in range(first, last + 1):
            for trail in TRAILS:
                if trail >= first_trail:
                    out[lead << 8 | trail] = u
                    u += 1
    return out


@functools.lru_cache(maxsize=None)
def build():
    """(code -> code point, the set of codes read but not written)."""
    glibc, irreversible, singles = read_charmap()
    if set(singles) != {0x80}:
        sys.exit("gen_big5_tables: the charmap's single bytes beyond ASCII are not just 0x80")
    mapping = dict(glibc)
    for code, u in user_defined_pairs().items():  # item 2
        if mapping.setdefault(code, u) != u:
            sys.exit(f'gen_big5_tables: the charmap maps {code:04X} to U+{mapping[code]:04X}, '
                     f'not to the user-defined U+{u:04X}')
    written = {}  # code point -> code
    for code in sorted(mapping):
        if code not in irreversible:
            written.setdefault(mapping[code], code)
    for u, code in WRITTEN_AS_WINDOWS_DOES.items():  # item 4
        if mapping.get(code) != u or code not in irreversible:
            sys.exit(f'gen_big5_tables: the charmap no longer reads {code:04X} as U+{u:04X} '
                     f'only one way')
        written[u] = code
    read_only = {code for code, u in mapping.items() if written.get(u) != code}
    check(mapping, read_only, written)
    return mapping, read_only


def check(mapping, read_only, written):
    """Refuses a result that is not CP950 as Windows has it."""
    problems = []
    private = [c for c, u in mapping.items() if 0xE000 <= u <= 0xF8FF]
    if len(mapping) != 19720 or len(private) != 6217:
        problems.append(f'{len(mapping)} pairs of which {len(private)} private use, '
                        'not 19720 and 6217')
    frame = {lead << 8 | t for lead in range(0x81, 0xFF) for t in TRAILS}
    unmapped = sorted(frame - set(mapping))
    if set(mapping) - frame or unmapped != [c for c in range(0xA3C0, 0xA3FF) if c != 0xA3E1]:
        problems.append('the pairs without a character are not A3C0..A3E0, A3E2..A3FE')
    if any(u < 0x80 or u > 0xFFFF or 0xD800 <= u <= 0xDFFF for u in mapping.values()):
        problems.append('a pair reads as ASCII, a surrogate or beyond the BMP')
    if sorted(read_only) != [0xA2A4, 0xA2A5, 0xA2A6, 0xA2A7, 0xA2CC, 0xA2CE,
                             0xF9FA, 0xF9FB, 0xF9FC, 0xF9FD]:
        problems.append('the pairs read but not written are not the ten of CP950')
    if len(written) != len(mapping) - len(read_only):
        problems.append('a character is written as two pairs')
    expected = {0xA3E1: 0x20AC, 0xF9D6: 0x7881, 0xF9FE: 0x2593, 0xA140: 0x3000, 0xA440: 0x4E00,
                0xF9D5: 0x9F98, 0xA2CC: 0x5341, 0xA451: 0x5341, 0xFA40: 0xE000, 0xFEFE: 0xE310,
                0x8E40: 0xE311, 0xA0FE: 0xEEB7, 0x8140: 0xEEB8, 0x8DFE: 0xF6B0,
                0xC6A1: 0xF6B1, 0xC6FE: 0xF70E, 0xC740: 0xF70F, 0xC8FE: 0xF848}
    for code, u in expected.items():
        if mapping.get(code) != u:
            problems.append(f'{code:04X} does not map to U+{u:04X}')
    expected_written = {0x5341: 0xA451, 0x5345: 0xA4CA, 0x2550: 0xF9F9, 0x255E: 0xF9E9,
                        0x256A: 0xF9EA, 0x2561: 0xF9EB, 0x256D: 0xA27E, 0x256E: 0xA2A1,
                        0x256F: 0xA2A3, 0x2570: 0xA2A2}
    for u, code in expected_written.items():
        if written.get(u) != code:
            problems.append(f'U+{u:04X} is not written as {code:04X}')
    if problems:
        sys.exit('gen_big5_tables: ' + '; '.join(problems))


def decode_table():
    """The code point of every pair by pointer (private use included), None
    where the pair has no character: 19,782 entries."""
    mapping, _ = build()
    table = [None] * POINTER_COUNT
    for code, u in mapping.items():
        table[pointer(code)] = u
    return table


def encode_table():
    """Code point -> the pointer of the pair written for it."""
    mapping, read_only = build()
    return {u: pointer(code) for code, u in mapping.items() if code not in read_only}


def render(mapping, read_only):
    out = generated_source.opening(
        'tools/gen_big5_tables.py', 'encodings/big5_tables.inc',
        ["the BIG5 charmap of Debian's 'locales'",
         'package, changed to CP950 as Windows has it (the end-user-defined areas',
         'added, 0x80 dropped, the pairs Windows writes) as the generator states;',
         'regenerate with:'])
    w = out.append
    w('// Included by encodings/big5_tables.h; constant expressions, so that the')
    w('// direct tables are built from them at compile time.')
    w('')
    w('// The code point of every pair by pointer (lead - 0x81) * 157 + (trail - 0x40,')
    w('// or - 0x62 from 0xA1), 0 where the pair has no character; one row of 157')
    w('// per lead byte, the trails 40..7E then A1..FE.')
    out.extend(generated_source.lead_rows(
        'inline constexpr uint16_t big5_index[BIG5_POINTER_COUNT] =',
        [mapping.get(pair(p), 0) for p in range(POINTER_COUNT)], len(TRAILS), 10))
    w('')
    w('// The pairs that read as a character another pair is written for, by')
    w('// pointer (their bytes in the comment).')
    out.extend(generated_source.array_lines(
        'inline constexpr uint16_t big5_read_only_pointers[] =',
        [f'{pointer(c)} /* {c:04X} */' for c in sorted(read_only)], 5))
    return '\n'.join(out) + '\n'


def main():
    generated_source.main(__doc__, 'tools/gen_big5_tables.py', lambda: render(*build()),
                          [CHARMAP], 'locales')


if __name__ == '__main__':
    main()
