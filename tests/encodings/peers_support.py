"""What the tests of the descriptors against the converters of this machine
share: the descriptors through the engine library (ctypes), the peers that
live in this process (Python's codecs, glibc's iconv(3), ICU), the walk
that finds every difference, and the check that a table of rules explains
each of them (and, for the peer versions the table was drawn up on, exactly
the number each rule states)."""
import codecs
import ctypes
import ctypes.util
import os
import sys

# Items go to a peer this many at once; one at a time only where the
# chunk's result differs from the descriptor's.
CHUNK = 256

ICU_MISSING = ('skipped ICU: libicuuc.so is missing; install Debian\'s libicu-dev package to '
               'compare with it')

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
    """A descriptor: encode(code point) gives its bytes, decode(bytes) its
    code point (None where there is none). Results are kept, so that each
    peer is compared with the same ones."""
    name = 'ours'

    def __init__(self, engine, desc):
        self.d = EncodingDesc.in_dll(engine, desc)
        self.st = ctypes.create_string_buffer(4096)  # a zeroed state record; only _errno is used
        self.inc, self.len = ctypes.c_uint32(), ctypes.c_size_t()
        self.u = (ctypes.c_uint32 * 4)()  # room for a composite's code points
        self.out = ctypes.create_string_buffer(8)
        self.written, self.read = {}, {}

    def encode(self, u):
        if u not in self.written:
            self.written[u] = self.encode_now(u)
        return self.written[u]

    def decode(self, b):
        if b not in self.read:
            self.read[b] = self.decode_now(b)
        return self.read[b]

    def encode_now(self, u):
        self.u[0] = u
        if self.d.ucs4_to_inc(ctypes.byref(self.inc), ctypes.cast(self.u, U32P), 4) != 4:
            return None
        n = self.d.output_char(self.st, self.inc.value, self.out, 8)
        return self.out.raw[:n]

    def read_inc(self, b):
        """The descriptor's code for the bytes b, None unless it reads them
        whole without an error."""
        ctypes.memset(self.st, 0, 4)
        n = self.d.read_char(self.st, b, len(b), ctypes.byref(self.inc))
        if n != len(b) or self.st.raw[:4] != b'\0\0\0\0':
            return None
        return self.inc.value

    def decode_now(self, b):
        inc = self.read_inc(b)
        if inc is None or self.d.inc_to_ucs4(ctypes.cast(self.u, U32P), ctypes.byref(self.len),
                                             inc) != 4:
            return None
        return self.u[0]


# ---------------------------------------------------------------------------
# The peers in this process: each writes a text (None where it fails) and
# reads bytes (None where they are no text).

class Python:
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


class Glibc:
    """glibc's iconv(3), through the C library Python runs on."""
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
        r = libc.iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[:room - ol.value]

    def encode_text(self, s):
        return self.run(self.to_cd, s.encode('utf-32-le'))

    def decode_bytes(self, b):
        out = self.run(self.from_cd, b)
        return None if out is None else out.decode('utf-32-le')


class Icu:
    """ICU's converters through libicuuc (libicu-dev's unversioned name);
    load() first, which says why it cannot in Icu.missing."""
    lib = None
    missing = None

    @classmethod
    def load(cls):
        if cls.lib is not None:
            return True
        try:
            lib = ctypes.CDLL('libicuuc.so')
        except OSError as e:
            cls.missing = str(e)
            return False
        real = os.path.realpath(ctypes.util.find_library('icuuc') or '')
        major = ''
        for part in os.path.basename(real).split('.so.')[1:]:
            major = part.split('.')[0]
        for suffix in ('_' + major, ''):
            if hasattr(lib, 'ucnv_open' + suffix):
                cls.suffix = suffix
                break
        else:
            cls.missing = 'libicuuc.so has no ucnv_open'
            return False
        cls.lib, cls.version = lib, 'ICU ' + major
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
# The differences.

def show(x):
    if x is None:
        return 'none'
    if isinstance(x, bytes):
        return x.hex(' ').upper()
    if isinstance(x, int):
        return f'U+{x:04X}'
    return ' '.join(f'U+{ord(c):04X}' for c in x)


def as_text(item):
    return item if isinstance(item, str) else chr(item)


def one_code_point(t):
    """A reading as the descriptor gives it: one character as its code
    point, anything else as it is."""
    return ord(t) if t is not None and len(t) == 1 else t


class Difference:
    show = staticmethod(show)

    def __init__(self, kind, item, ours, peer):
        self.kind, self.item, self.ours, self.peer = kind, item, ours, peer

    def __str__(self):
        return (f'{self.kind} {self.show(self.item)}: ours {self.show(self.ours)}, '
                f'peer {self.show(self.peer)}')


def differences(ours, peer, written, read, difference, reading=lambda t: t):
    """Every item on which the descriptor and the peer differ: each of
    `written` (code points, or texts of several) as both write it and each
    of `read` (byte sequences) as both read it, the peer's reading through
    `reading`; each as a `difference`. A chunk of items goes to the peer
    at once, and one at a time only where the chunk's result differs from
    the descriptor's: the encodings compared have no state, so a text
    converts as its characters do one by one. A chunk with a text of
    several characters is taken item by item."""
    found = []
    for k in range(0, len(written), CHUNK):
        part = written[k:k + CHUNK]
        mine = [ours.encode(x) for x in part]
        if None not in mine and all(isinstance(x, int) for x in part) and \
                peer.encode_text(''.join(map(chr, part))) == b''.join(mine):
            continue
        for x, a in zip(part, mine):
            b = peer.encode_text(as_text(x))
            if a != b:
                found.append(difference('write', x, a, b))
    for k in range(0, len(read), CHUNK):
        part = read[k:k + CHUNK]
        mine = [ours.decode(s) for s in part]
        if None not in mine and peer.decode_bytes(b''.join(part)) == ''.join(map(as_text, mine)):
            continue
        for s, a in zip(part, mine):
            b = reading(peer.decode_bytes(s))
            if a != b:
                found.append(difference('read', s, a, b))
    return found


# ---------------------------------------------------------------------------
# The rules. Each: (what it says, the test of a difference, how many
# differences it explains with the peer versions the table names).

def check(found, peer, rules, versions, listing, explains=lambda test, d: test(d)):
    """The failures of the differences `found` with `peer` against its
    `rules`: each difference the first rule that explains it, and with a
    peer of `versions` each rule its exact count."""
    used = [0] * len(rules)
    failures = []
    for d in found:
        for i, (_, test, _) in enumerate(rules):
            if explains(test, d):
                used[i] += 1
                if listing:
                    print(f'{peer.name}: {d}  [{rules[i][0][:60]}...]')
                break
        else:
            failures.append(f'{peer.name}: unexplained: {d}')
    exact = peer.version in versions
    for (what, _, count), n in zip(rules, used):
        if exact and n != count:
            failures.append(f'{peer.name} ({peer.version}): "{what}" explains {n} differences, '
                            f'not {count}')
    unexplained = len([f for f in failures if 'unexplained' in f])
    print(f'{peer.name} ({peer.version}): {len(found)} differences, '
          f'{len(found) - unexplained} explained')
    return failures


def finish(failures, listing):
    """Prints the failures (the first 200 unless listing) and fails."""
    if failures:
        print('\n'.join(failures if listing else failures[:200]))
        sys.exit(1)
