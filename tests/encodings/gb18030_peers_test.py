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
import codecs
import ctypes
import ctypes.util
import os
import sys

SKIPPED = 77

# ---------------------------------------------------------------------------
# The descriptors, through the exported encoding_desc objects.

U32P = ctypes.POINTER(ctypes.c_uint32)
FN = ctypes.CFUNCTYPE


class EncodingDesc(ctypes.Structure):
    _fields_ = [
        ('non_id_chars', ctypes.c_void_p), ('non_id_chars_len', ctypes.c_size_t),
        ('non_id_prefix', ctypes.c_void_p), ('non_id_prefix_len', ctypes.c_size_t),
        ('illegal_prefix', ctypes.c_void_p), ('illegal_prefix_len', ctypes.c_size_t),
        ('hex_to_int', ctypes.c_void_p), ('init_udata', ctypes.c_void_p),
        ('save_udata', ctypes.c_void_p), ('restore_udata', ctypes.c_void_p),
        ('read_char', FN(ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, U32P)),
        ('read_wchar', ctypes.c_void_p),
        ('output_char', FN(ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_char_p,
                           ctypes.c_size_t)),
        ('output_wchar', ctypes.c_void_p), ('output_reset', ctypes.c_void_p),
        ('inc_to_ucs4', FN(ctypes.c_int32, U32P, ctypes.POINTER(ctypes.c_size_t), ctypes.c_uint32)),
        ('ucs4_to_inc', FN(ctypes.c_int32, U32P, U32P, ctypes.c_size_t)),
    ]


class Ours:
    def __init__(self, engine, name):
        self.name = 'ours'
        self.d = EncodingDesc.in_dll(engine, name)
        self.st = ctypes.create_string_buffer(4096)  # a zeroed state record; only _errno is used
        self.inc, self.u, self.len = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_size_t()
        self.out = ctypes.create_string_buffer(8)
        self.written, self.read = {}, {}  # each peer is compared with the same results

    def encode(self, u):
        if u not in self.written:
            self.written[u] = self.encode_now(u)
        return self.written[u]

    def decode(self, b):
        if b not in self.read:
            self.read[b] = self.decode_now(b)
        return self.read[b]

    def encode_now(self, u):
        self.u.value = u
        if self.d.ucs4_to_inc(ctypes.byref(self.inc), ctypes.byref(self.u), 4) != 4:
            return None
        n = self.d.output_char(self.st, self.inc.value, self.out, 8)
        return self.out.raw[:n]

    def decode_now(self, b):
        ctypes.memset(self.st, 0, 4)
        n = self.d.read_char(self.st, b, len(b), ctypes.byref(self.inc))
        if n != len(b) or self.st.raw[:4] != b'\0\0\0\0':
            return None
        if self.d.inc_to_ucs4(ctypes.byref(self.u), ctypes.byref(self.len), self.inc.value) != 4:
            return None
        return self.u.value


# ---------------------------------------------------------------------------
# The peers: each writes a text (None where it fails) and reads bytes.

class Peer:
    pass


class Python(Peer):
    version = 'Python %d.%d' % sys.version_info[:2]

    def __init__(self, codec):
        self.name = f'Python {codec}'
        self.codec = codecs.lookup(codec).name

    def encode_text(self, s):
        try:
            return s.encode(self.codec)
        except UnicodeError:
            return None

    def decode_bytes(self, b):
        try:
            return b.decode(self.codec)
        except UnicodeError:
            return None


class Glibc(Peer):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
    libc.gnu_get_libc_version.restype = ctypes.c_char_p
    version = 'glibc ' + libc.gnu_get_libc_version().decode()

    def __init__(self, charset):
        self.name = f'glibc {charset}'
        self.to_cd = self.libc.iconv_open(charset.encode(), b'UTF-32LE')
        self.from_cd = self.libc.iconv_open(b'UTF-32LE', charset.encode())
        if self.to_cd in (None, ctypes.c_void_p(-1).value):
            raise OSError(f'glibc has no {charset} converter')

    def run(self, cd, data):
        libc = self.libc
        libc.iconv(cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        room = 4 * len(data) + 16
        outbuf = ctypes.create_string_buffer(room)
        ip, il = ctypes.c_void_p(ctypes.addressof(inbuf)), ctypes.c_size_t(len(data))
        op, ol = ctypes.c_void_p(ctypes.addressof(outbuf)), ctypes.c_size_t(room)
        r = libc.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value or il.value:
            return None
        if libc.iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol)) == ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[:room - ol.value]

    def encode_text(self, s):
        return self.run(self.to_cd, s.encode('utf-32-le'))

    def decode_bytes(self, b):
        out = self.run(self.from_cd, b)
        return None if out is None else out.decode('utf-32-le')


class Icu(Peer):
    """ICU's converters through libicuuc (libicu-dev's unversioned name)."""
    lib = None

    @classmethod
    def load(cls):
        try:
            cls.lib = ctypes.CDLL('libicuuc.so')
        except OSError:
            return False
        real = os.path.realpath(ctypes.util.find_library('icuuc') or '')
        major = ''
        for part in os.path.basename(real).split('.so.')[1:]:
            major = part.split('.')[0]
        for suffix in ('_' + major, ''):
            if hasattr(cls.lib, 'ucnv_open' + suffix):
                cls.suffix = suffix
                break
        else:
            return False
        cls.version = 'ICU ' + major
        return True

    def f(self, name, restype, *argtypes):
        fn = getattr(self.lib, name + self.suffix)
        fn.restype, fn.argtypes = restype, list(argtypes)
        return fn

    def __init__(self, charset):
        self.name = f'ICU {charset}'
        vp, i32, err = ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int)
        e = ctypes.c_int(0)
        self.cnv = self.f('ucnv_open', vp, ctypes.c_char_p, err)(charset.encode(), ctypes.byref(e))
        if e.value > 0:
            raise OSError(f'ICU has no {charset} converter')
        stop_to = ctypes.cast(getattr(self.lib, 'UCNV_TO_U_CALLBACK_STOP' + self.suffix), vp)
        stop_from = ctypes.cast(getattr(self.lib, 'UCNV_FROM_U_CALLBACK_STOP' + self.suffix), vp)
        self.f('ucnv_setToUCallBack', None, vp, vp, vp, vp, vp, err)(
            self.cnv, stop_to, None, None, None, ctypes.byref(e))
        self.f('ucnv_setFromUCallBack', None, vp, vp, vp, vp, vp, err)(
            self.cnv, stop_from, None, None, None, ctypes.byref(e))
        self.to_u = self.f('ucnv_toUChars', i32, vp, vp, i32, ctypes.c_char_p, i32, err)
        self.from_u = self.f('ucnv_fromUChars', i32, vp, vp, i32, vp, i32, err)

    def encode_text(self, s):
        src = s.encode('utf-16-le')
        buf = ctypes.create_string_buffer(src, len(src))
        room = 4 * len(s) + 16
        out = ctypes.create_string_buffer(room)
        e = ctypes.c_int(0)
        n = self.from_u(self.cnv, out, room, buf, len(src) // 2, ctypes.byref(e))
        return None if e.value > 0 else out.raw[:n]

    def decode_bytes(self, b):
        room = 2 * len(b) + 16
        out = ctypes.create_string_buffer(2 * room)
        e = ctypes.c_int(0)
        n = self.to_u(self.cnv, out, room, b, len(b), ctypes.byref(e))
        return None if e.value > 0 else out.raw[:2 * n].decode('utf-16-le', 'surrogatepass')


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


def show(x):
    if x is None:
        return 'none'
    if isinstance(x, bytes):
        return x.hex(' ').upper()
    if isinstance(x, int):
        return f'U+{x:04X}'
    return repr(x)


class Difference:
    def __init__(self, kind, item, ours, peer):
        self.kind, self.item, self.ours, self.peer = kind, item, ours, peer
        # The codes and code points it is about, for the rules.
        self.codes = {x for x in (item, ours, peer) if isinstance(x, bytes)}
        self.ucs4 = {x for x in (item, ours, peer) if isinstance(x, int)}

    def __str__(self):
        return f'{self.kind} {show(self.item)}: ours {show(self.ours)}, peer {show(self.peer)}'


def differences(ours, peer, gb18030):
    """Every item on which the descriptor and the peer differ. A chunk of
    items goes to the peer at once, and one at a time only where the chunk's
    result differs from the descriptor's (none of these encodings has a
    state, so a text converts as its characters do one by one)."""
    found = []
    chunk = 256
    us = scalars(gb18030)
    for k in range(0, len(us), chunk):
        part = us[k:k + chunk]
        mine = [ours.encode(u) for u in part]
        if None not in mine and peer.encode_text(''.join(map(chr, part))) == b''.join(mine):
            continue
        for u, a in zip(part, mine):
            b = peer.encode_text(chr(u))
            if a != b:
                found.append(Difference('write', u, a, b))
    seqs = SINGLE[0x80:] + TWO_BYTE + (FOUR_BYTE if gb18030 else [])
    for k in range(0, len(seqs), chunk):
        part = seqs[k:k + chunk]
        mine = [ours.decode(s) for s in part]
        if None not in mine and peer.decode_bytes(b''.join(part)) == ''.join(map(chr, mine)):
            continue
        for s, a in zip(part, mine):
            t = peer.decode_bytes(s)
            b = ord(t) if t is not None and len(t) == 1 else t
            if a != b:
                found.append(Difference('read', s, a, b))
    return found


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
    found = differences(ours, peer, gb18030)
    rules = RULES[peer.name]
    used = [0] * len(rules)
    failures = []
    for d in found:
        for i, (_, test, _) in enumerate(rules):
            if test(d):
                used[i] += 1
                if listing:
                    print(f'{peer.name}: {d}  [{rules[i][0][:60]}...]')
                break
        else:
            failures.append(f'{peer.name}: unexplained: {d}')
    exact = peer.version in VERSIONS
    for (what, _, count), n in zip(rules, used):
        if exact and n != count:
            failures.append(f'{peer.name} ({peer.version}): "{what}" explains {n} differences, not {count}')
    print(f'{peer.name} ({peer.version}): {len(found)} differences, '
          f'{len(found) - len([f for f in failures if "unexplained" in f])} explained')
    return failures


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
        print('skipped ICU: libicuuc.so is missing; install Debian\'s libicu-dev package to compare with it')
    failures = []
    for peer, full in peers:
        failures += check(gb18030 if full else gbk, peer, full, listing)
    if failures:
        print('\n'.join(failures if listing else failures[:200]))
        sys.exit(1)


if __name__ == '__main__':
    main()
