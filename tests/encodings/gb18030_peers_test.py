#!/usr/bin/env python3
"""The GB 18030 and GBK descriptors against the converters of this machine:
Python's codecs, glibc's iconv(3) and ICU's.

Every Unicode scalar value is written and every code is read by the
descriptor (through the engine library, with ctypes) and by each peer. Each
difference must be explained by a rule below, which names the edition or
variant the peer follows; a difference no rule explains fails the test. For
the peer versions the rules were drawn up on, each rule must also explain
exactly the number of differences it states, so the table is this
machine's exact list.

Usage: gb18030_peers_test.py LIBICONV_ENGINE [--list]
  --list  print every difference with the rule that explains it
"""
import ctypes
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers_support  # noqa: E402
from peers_support import Glibc, Icu, Ours, Python  # noqa: E402


# ---------------------------------------------------------------------------
# What is compared.

def four_byte_code(p):
    return bytes([p // 12600 + 0x81, p // 1260 % 10 + 0x30, p // 10 % 126 + 0x81, p % 10 + 0x30])


TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))
TWO_BYTE = [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in TRAILS]
FOUR_BYTE = [four_byte_code(p) for p in list(range(39420)) + list(range(189000, 189000 + 0x100000))]
SINGLE = [bytes([b]) for b in range(0x100)]


def scalars(gb18030):
    top = 0x110000 if gb18030 else 0x10000
    return [u for u in range(top) if not 0xD800 <= u <= 0xDFFF]


class Difference(peers_support.Difference):
    def __init__(self, kind, item, ours, peer):
        super().__init__(kind, item, ours, peer)
        # The codes and code points it is about, for the rules.
        self.codes = {x for x in (item, ours, peer) if isinstance(x, bytes)}
        self.ucs4 = {x for x in (item, ours, peer) if isinstance(x, int)}

    @staticmethod
    def show(x):
        return repr(x) if isinstance(x, str) else peers_support.show(x)


def differences(ours, peer, gb18030):
    """Every item on which the descriptor and the peer differ."""
    seqs = SINGLE[0x80:] + TWO_BYTE + (FOUR_BYTE if gb18030 else [])
    return peers_support.differences(ours, peer, scalars(gb18030), seqs, Difference,
                                     peers_support.one_code_point)


# ---------------------------------------------------------------------------
# The rules. Each: (what it says, the test of a difference, how many
# differences it explains with the peer versions named in VERSIONS).

def codes(*hexes):
    return {bytes.fromhex(h) for h in hexes}


def code_range(first, last):
    lo, hi = int(first, 16), int(last, 16)
    return {bytes([c >> 8, c & 0xFF]) for c in range(lo, hi + 1) if (c & 0xFF) != 0x7F}


# The 18 characters GB 18030-2022 moved out of the private use area: their
# two-byte codes, and the four-byte codes the 2005 edition gave them.
MOVED_TWO = codes('A6D9', 'A6DA', 'A6DB', 'A6DC', 'A6DD', 'A6DE', 'A6DF', 'A6EC', 'A6ED', 'A6F3',
                  'FE59', 'FE61', 'FE66', 'FE67', 'FE6D', 'FE7E', 'FE90', 'FEA0')
MOVED_FOUR = {four_byte_code(p) for p in list(range(19057, 19065)) + list(range(39076, 39086))}
# The six FExx codes that stay private use in every edition.
KEPT_PUA = codes('FE51', 'FE52', 'FE53', 'FE6C', 'FE76', 'FE91')
SWAP_2005 = codes('A8BC', '8135F437')
# What GB 18030 added to GBK's two-byte codes (besides the private use area):
# the euro sign A2E3, A8BC and A8BF, A989..A995, the FE50..FEA0 block.
GB18030_ADDITIONS = codes('A2E3', 'A8BC', 'A8BF') | code_range('A989', 'A995') | code_range('FE50', 'FEA0')


MOVED_UCS4 = set(range(0xFE10, 0xFE1A)) | set(range(0x9FB4, 0x9FBC))
FORMER_PUA = set(range(0xE78D, 0xE797)) | {0xE81E, 0xE826, 0xE82B, 0xE82C, 0xE832, 0xE843, 0xE854,
                                           0xE864}


def about(d, code_set):
    return bool(d.codes & code_set)


def is_pua(u):
    return isinstance(u, int) and 0xE000 <= u <= 0xF8FF


def lacks_pua(d):
    """The peer has no form where GBK here has a private-use one."""
    return d.peer is None and (is_pua(d.item) or is_pua(d.ours))


def lacks(code_set):
    return lambda d: d.peer is None and about(d, code_set)


def before_2022(peer_has_four_byte_codes):
    """A difference of the 2022 swap, with the peer on the earlier side: it
    reads the two-byte codes as private use and (if it has them) the former
    four-byte codes as the standard characters, and writes accordingly."""
    def test(d):
        if d.item in MOVED_TWO:
            return d.ours in MOVED_UCS4 and d.peer in FORMER_PUA
        if d.item in MOVED_FOUR:
            return d.ours in FORMER_PUA and (d.peer in MOVED_UCS4 if peer_has_four_byte_codes
                                             else d.peer is None)
        if d.item in MOVED_UCS4:
            return d.ours in MOVED_TWO and d.peer in MOVED_FOUR
        if d.item in FORMER_PUA:
            return d.ours in MOVED_FOUR and (d.peer in MOVED_TWO if peer_has_four_byte_codes
                                             else d.peer is None)
        return False
    return test


RULES = {
    'Python gb18030': [
        ('Python follows the 2000 edition: A8BC is U+E7C7 and 81 35 F4 37 U+1E3F; the 2005 '
         'edition swapped them and 2022 keeps that',
         lambda d: about(d, SWAP_2005) and {d.ours, d.peer} in ({0x1E3F, 0xE7C7}, SWAP_2005), 4),
        ('Python follows the 2000 edition: the 18 characters that 2022 moved out of the '
         'private use area are still private use in two bytes and U+FE10..U+FE19, '
         'U+9FB4..U+9FBB four-byte', before_2022(True), 72),
    ],
    'glibc GB18030': [
        ('glibc maps the six FExx codes that GB 18030 keeps private use to the supplementary '
         'ideographs U+20087, U+20089, U+200CC, U+215D7, U+2298F, U+241FE (its 2005 table, '
         'avoiding private use), so it cannot write U+E816..U+E855 of those codes',
         lambda d: about(d, KEPT_PUA) and (d.peer is None or not is_pua(d.peer)), 18),
        ('glibc already reads the 18 two-byte codes as 2022 does but has no four-byte codes '
         'for their former private-use code points: it rejects the 18 four-byte codes and '
         'cannot write U+E78D..U+E796, U+E81E..U+E864', before_2022(False), 36),
    ],
    'ICU gb18030': [
        ('ICU 72 follows the 2005 edition: the 18 characters that 2022 moved out of the '
         'private use area are still private use in two bytes and U+FE10..U+FE19, '
         'U+9FB4..U+9FBB four-byte', before_2022(True), 72),
    ],
    'Python gbk': [
        ('Python\'s gbk has no single byte 0x80 (CP936 and GBK here read and write it as U+20AC)',
         lambda d: d.item == b'\x80' or (d.item == 0x20AC and d.ours == b'\x80'), 2),
        ('Python\'s gbk is GBK 1.0: no user-defined or reserved codes, which CP936 and '
         'GB 18030 map to the private use area', lacks_pua, 4098),
        ('Python\'s gbk is GBK 1.0: none of the codes GB 18030 added (A2E3, A8BC, A8BF, '
         'A989..A995, FE50..FEA0) or moved in 2022', lacks(GB18030_ADDITIONS | MOVED_TWO), 199),
    ],
    'glibc GBK': [
        ('glibc\'s GBK is GBK 1.0: no user-defined or reserved codes, which CP936 and '
         'GB 18030 map to the private use area', lacks_pua, 4098),
        ('glibc\'s GBK is GBK 1.0: none of the codes GB 18030 added (A2E3, A8BC, A8BF, '
         'A989..A995, FE50..FEA0) or moved in 2022', lacks(GB18030_ADDITIONS | MOVED_TWO), 199),
    ],
    'ICU GBK': [
        ('ICU writes nothing for a default-ignorable code point without a form (U+00AD, '
         'U+200B and the like), where GBK here reports it as a character without a form',
         lambda d: d.peer == b'', 66),
        ('ICU\'s GBK is Microsoft\'s CP936 (windows-936-2000), which reads the single byte FF '
         'as U+F8F5', lambda d: about(d, codes('FF')), 2),
        ('ICU\'s GBK is Microsoft\'s CP936 (windows-936-2000), which keeps the codes GB 18030 '
         'added or moved (A2E3, A6D9.., A8BC, A8BF, A989..A995, FE50..FEA0) at private-use '
         'code points; GBK here reads them as GB 18030-2022 does',
         lambda d: about(d, GB18030_ADDITIONS | MOVED_TWO) and (d.peer is None or is_pua(d.peer) or
                                                               isinstance(d.peer, bytes)), 299),
    ],
}
# The peer versions the counts above were drawn up on.
VERSIONS = {'Python 3.11', 'glibc 2.36', 'ICU 72'}


def check(ours, peer, gb18030, listing):
    return peers_support.check(differences(ours, peer, gb18030), peer, RULES[peer.name], VERSIONS,
                               listing)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    listing = '--list' in sys.argv
    engine = ctypes.CDLL(sys.argv[1])
    gb18030, gbk = Ours(engine, 'gb18030_desc'), Ours(engine, 'gbk_desc')
    peers = [(Python('gb18030'), True), (Python('gbk'), False)]
    for charset, full in (('GB18030', True), ('GBK', False)):
        try:
            peers.append((Glibc(charset), full))
        except OSError as e:
            print(f'skipped: {e}')
    if Icu.load():
        peers += [(Icu('gb18030'), True), (Icu('GBK'), False)]
    else:
        print(peers_support.ICU_MISSING)
    failures = []
    for peer, full in peers:
        failures += check(gb18030 if full else gbk, peer, full, listing)
    peers_support.finish(failures, listing)


if __name__ == '__main__':
    main()
