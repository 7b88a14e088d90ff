#!/usr/bin/env python3
"""The Big5-HKSCS descriptor against the converters of this machine:
Python's big5hkscs codec, glibc's iconv(3) BIG5-HKSCS, Java's Big5-HKSCS,
ICU's, and where Node and the npm packages are found (under `npm root -g`
or NODE_PATH) the WHATWG big5 of 'text-encoding' and iconv-lite's
big5hkscs.

Every Unicode scalar value and the four letter-and-mark sequences are
written, and every pair of the Big5 frame and every byte from 0x80 is read,
by the descriptor (through the engine library, with ctypes; the sequences
through the engine's conversion, which composes them) and by each peer.
Each difference must be explained by a rule below; a difference no rule
explains fails the test. For the peer versions the rules were drawn up on,
each rule must also explain exactly the number of differences it states,
so the table is this machine's exact list.

Usage: big5hkscs_peers_test.py LIBICONV_ENGINE [--list]
  --list  print every difference with the rule that explains it
"""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers_support  # noqa: E402
from peers_support import CHUNK, EncodingDesc, Glibc, Icu, Python, as_text  # noqa: E402

# The four pairs that read as a letter and its mark.
SEQUENCES = {b'\x88\x62': '\u00ca\u0304', b'\x88\x64': '\u00ca\u030c',
             b'\x88\xa3': '\u00ea\u0304', b'\x88\xa5': '\u00ea\u030c'}


TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
PAIRS = [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in TRAILS]
SINGLE = [bytes([b]) for b in range(0x80, 0x100)]
SCALARS = [u for u in range(0x110000) if not 0xD800 <= u <= 0xDFFF]


# ---------------------------------------------------------------------------
# The descriptor, and the engine's conversion for the sequences.

class State(ctypes.Structure):
    """The first fields of generic_iconv_state, and room for the rest."""
    _fields_ = [('_errno', ctypes.c_int32), ('flags', ctypes.c_int32),
                ('num_non_identical', ctypes.c_size_t), ('from_wchar', ctypes.c_int32),
                ('to_wchar', ctypes.c_int32), ('ctl7_value', ctypes.c_int32),
                ('from_enc', ctypes.c_void_p), ('to_enc', ctypes.c_void_p),
                ('rest', ctypes.c_char * 4096)]


class Ours(peers_support.Ours):
    """The descriptor, whose pairs read as one code point or two (as a
    text either way); the sequences it writes through the engine."""

    def __init__(self, engine):
        super().__init__(engine, 'big5hkscs_desc')
        self.engine = engine
        for fn in ('_generic_iconv_open', '_generic_iconv', '_generic_iconv_close'):
            getattr(engine, fn).restype = ctypes.c_size_t if fn == '_generic_iconv' else ctypes.c_int

    def encode_now(self, item):
        return super().encode_now(item) if isinstance(item, int) else \
            self.convert(item.encode('utf-32-le'))

    def decode_now(self, b):
        inc = self.read_inc(b)
        if inc is None or self.d.inc_to_ucs4(ctypes.cast(self.u, peers_support.U32P),
                                             ctypes.byref(self.len), inc) <= 0:
            return None
        return ''.join(chr(self.u[k]) for k in range(self.len.value // 4))

    def convert(self, ucs4le):
        """A text of UCS-4LE through the engine, as a module converts it:
        with the composites the engine attaches, then a flush."""
        st = State()
        st.from_enc = ctypes.addressof(EncodingDesc.in_dll(self.engine, 'ucs4le_desc'))
        st.to_enc = ctypes.addressof(self.d)
        e = self.engine
        if e._generic_iconv_open(ctypes.byref(st)) != 1:
            raise OSError('the engine cannot open a record')
        inbuf = ctypes.create_string_buffer(ucs4le, len(ucs4le))
        outbuf = ctypes.create_string_buffer(64)
        ip, il = ctypes.c_void_p(ctypes.addressof(inbuf)), ctypes.c_size_t(len(ucs4le))
        op, ol = ctypes.c_void_p(ctypes.addressof(outbuf)), ctypes.c_size_t(64)
        failed = ctypes.c_size_t(-1).value
        r = e._generic_iconv(ctypes.byref(st), ctypes.byref(ip), ctypes.byref(il),
                             ctypes.byref(op), ctypes.byref(ol))
        if r == 0:
            r = e._generic_iconv(ctypes.byref(st), None, None, ctypes.byref(op), ctypes.byref(ol))
        e._generic_iconv_close(ctypes.byref(st))
        return None if r != 0 else outbuf.raw[:64 - ol.value]


# ---------------------------------------------------------------------------
# The peers: each writes a text (None where it fails) and reads bytes
# (None where they are no text).

class Batch:
    """A peer run in another process: every text and every byte sequence in
    one go, the results looked up afterwards."""

    def prepare(self, texts, byte_seqs):
        self.encoded, self.decoded = self.run_batch(texts, byte_seqs)

    def encode_text(self, s):
        return self.encoded.get(s)

    def decode_bytes(self, b):
        return self.decoded.get(b)


JAVA = r'''
import java.nio.*;
import java.nio.charset.*;
import java.io.*;
import java.util.*;

public class Peer {
  public static void main(String[] a) throws Exception {
    Charset cs = Charset.forName("Big5-HKSCS");
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, "US-ASCII"));
    PrintStream out = new PrintStream(new BufferedOutputStream(System.out), false, "US-ASCII");
    out.println(System.getProperty("java.version"));
    String line;
    while ((line = in.readLine()) != null) {
      String[] f = line.split(" ", 2);
      String arg = f.length > 1 ? f[1] : "";
      byte[] b = new byte[arg.length() / 2];
      for (int i = 0; i < b.length; ++i) b[i] = (byte) Integer.parseInt(arg.substring(2 * i, 2 * i + 2), 16);
      String r;
      try {
        if (f[0].equals("e")) {
          CharsetEncoder enc = cs.newEncoder().onMalformedInput(CodingErrorAction.REPORT)
              .onUnmappableCharacter(CodingErrorAction.REPORT);
          ByteBuffer bb = enc.encode(CharBuffer.wrap(new String(b, "UTF-16LE")));
          StringBuilder sb = new StringBuilder();
          while (bb.hasRemaining()) sb.append(String.format("%02x", bb.get() & 0xFF));
          r = sb.toString();
        } else {
          CharsetDecoder dec = cs.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
              .onUnmappableCharacter(CodingErrorAction.REPORT);
          String s = dec.decode(ByteBuffer.wrap(b)).toString();
          byte[] u = s.getBytes("UTF-16LE");
          StringBuilder sb = new StringBuilder();
          for (byte x : u) sb.append(String.format("%02x", x & 0xFF));
          r = sb.toString();
        }
        out.println("+" + r);
      } catch (CharacterCodingException e) {
        out.println("-");
      }
    }
    out.flush();
  }
}
'''


def run_lines(cmd, lines, cwd=None, env=None):
    p = subprocess.run(cmd, input='\n'.join(lines) + '\n', capture_output=True, text=True,
                       cwd=cwd, env=env, timeout=600)
    if p.returncode != 0:
        raise OSError(f'{cmd[0]} failed: {p.stderr.strip()[:300]}')
    return p.stdout.split('\n')


def requests(texts, byte_seqs):
    return ([f'e {s.encode("utf-16-le").hex()}' for s in texts] +
            [f'd {b.hex()}' for b in byte_seqs])


def answers(out, texts, byte_seqs, text_of):
    encoded, decoded = {}, {}
    for s, line in zip(texts, out):
        encoded[s] = bytes.fromhex(line[1:]) if line.startswith('+') else None
    for b, line in zip(byte_seqs, out[len(texts):]):
        decoded[b] = text_of(line[1:]) if line.startswith('+') else None
    return encoded, decoded


class Java(Batch):
    name = 'Java Big5-HKSCS'

    def __init__(self):
        if shutil.which('java') is None:
            raise OSError('no java on this machine')
        self.dir = tempfile.mkdtemp()
        with open(os.path.join(self.dir, 'Peer.java'), 'w', encoding='ascii') as f:
            f.write(JAVA)
        out = run_lines(['java', 'Peer.java'], [], cwd=self.dir)
        self.version = 'Java ' + out[0].split('.')[0]

    def run_batch(self, texts, byte_seqs):
        out = run_lines(['java', 'Peer.java'], requests(texts, byte_seqs), cwd=self.dir)[1:]
        shutil.rmtree(self.dir, ignore_errors=True)
        return answers(out, texts, byte_seqs, lambda h: bytes.fromhex(h).decode('utf-16-le'))


NODE = r'''
const lines = require('fs').readFileSync(0, 'ascii').split('\n');
const which = process.argv[1];
let encode, decode;
if (which === 'text-encoding') {
  const te = require('text-encoding');
  const enc = new te.TextEncoder('big5', {NONSTANDARD_allowLegacyEncoding: true});
  const dec = new te.TextDecoder('big5', {fatal: true});
  encode = s => Buffer.from(enc.encode(s));
  decode = b => dec.decode(new Uint8Array(b));
} else {
  const il = require('iconv-lite');
  // iconv-lite writes '?' for what it cannot write and U+FFFD for what it
  // cannot read: those are failures here.
  encode = s => { const b = il.encode(s, 'big5hkscs');
                  if (b.includes(0x3f) && !s.includes('?')) throw 0; return b; };
  decode = b => { const s = il.decode(b, 'big5hkscs'); if (s.includes('\ufffd')) throw 0; return s; };
}
const out = [];
for (const line of lines) {
  if (!line) continue;
  const [op, arg] = line.split(' ');
  const b = Buffer.from(arg || '', 'hex');
  try {
    out.push('+' + (op === 'e' ? encode(b.toString('utf16le')).toString('hex')
                               : Buffer.from(decode(b), 'utf16le').toString('hex')));
  } catch (e) {
    out.push('-');
  }
}
process.stdout.write(out.join('\n') + '\n');
'''


def node_paths():
    """Where Node's packages may be: NODE_PATH's folders and `npm root -g`."""
    paths = [p for p in os.environ.get('NODE_PATH', '').split(os.pathsep) if p]
    try:
        root = subprocess.run(['npm', 'root', '-g'], capture_output=True, text=True,
                              check=True).stdout.strip()
        if root:
            paths.append(root)
    except (OSError, subprocess.CalledProcessError):
        pass
    return paths


class Node(Batch):
    def __init__(self, package, name):
        if shutil.which('node') is None:
            raise OSError('no node on this machine')
        where = [p for p in node_paths() if os.path.isdir(os.path.join(p, package))]
        if not where:
            raise OSError(f'no npm package {package} under NODE_PATH or `npm root -g`')
        self.package, self.name = package, name
        self.env = dict(os.environ, NODE_PATH=os.pathsep.join(where))
        with open(os.path.join(where[0], package, 'package.json'), encoding='utf-8') as f:
            self.version = f'{package} {json.load(f)["version"]}'

    def run_batch(self, texts, byte_seqs):
        out = run_lines(['node', '-e', NODE, self.package], requests(texts, byte_seqs),
                        env=self.env)
        return answers(out, texts, byte_seqs, lambda h: bytes.fromhex(h).decode('utf-16-le'))


# ---------------------------------------------------------------------------
# What is compared.

class Difference(peers_support.Difference):
    def __init__(self, kind, item, ours, peer):
        super().__init__(kind, item, ours, peer)
        # The codes and the texts it is about, for the rules.
        self.codes = {x for x in (item, ours, peer) if isinstance(x, bytes)}
        self.text = {x if isinstance(x, str) else chr(x) for x in (item, ours, peer)
                     if isinstance(x, (str, int))}


def writes():
    return SCALARS + list(SEQUENCES.values())


def reads():
    return SINGLE + PAIRS


def differences(ours, peer):
    """Every item on which the descriptor and the peer differ. Big5-HKSCS
    has no state but the sequences, which no chunk of single code points
    forms."""
    return peers_support.differences(ours, peer, writes(), reads(), Difference)


def batch_items():
    """What a batch peer is asked: each item alone, and the chunks the
    comparison tries first."""
    texts = [as_text(x) for x in writes()]
    texts += [''.join(map(chr, SCALARS[k:k + CHUNK])) for k in range(0, len(SCALARS), CHUNK)]
    seqs = reads()
    byte_seqs = seqs + [b''.join(seqs[k:k + CHUNK]) for k in range(0, len(seqs), CHUNK)]
    return texts, byte_seqs


# ---------------------------------------------------------------------------
# The rules. Each: (what it says, the test of a difference, how many
# differences it explains with the peer versions named in VERSIONS).

def codes(*hexes):
    return {bytes.fromhex(h) for h in hexes}


# The pairs of Big5 proper that the WHATWG index maps to other code points
# than the older Big5 tables: A145 U+2027 (not U+2022), A14E U+FE51
# (U+FF64), A1C2 U+00AF (U+203E), A1E3 U+FF5E (U+223C), A1F2 U+2295
# (U+2641), A1F3 U+2299 (U+2609), A241..A247 U+2215, U+FE68, U+FE69,
# U+FFE5, U+FE6A, U+FFE0, U+FFE1 (the full-width or plain slash,
# backslash and signs of dollar, yen, percent, cent and pound); of A243
# and A245 the peers' tables agree with the index.
ELEVEN = codes('A145', 'A14E', 'A1C2', 'A1E3', 'A1F2', 'A1F3', 'A241', 'A242', 'A243', 'A244',
               'A245', 'A246', 'A247')
# Five more that the index reads as CP950 does: A15A U+2574, A1C3 U+FFE3,
# A1C5 U+02CD, A1FE U+FF0F, A240 U+FF3C.
CP950_FORMS = codes('A15A', 'A1C3', 'A1C5', 'A1FE', 'A240')
# The 68 characters HKSCS-2008 added: 877A..877E and 87A1..87DF.
HKSCS_2008 = {bytes([0x87, t]) for t in list(range(0x7A, 0x7F)) + list(range(0xA1, 0xE0))}
# A3C0..A3E0 the control pictures U+2400..U+241F and U+2421, A3E1 the euro
# sign: what the index takes from Windows-950 in lead A3.
CONTROL_PICTURES = {bytes([0xA3, t]) for t in range(0xC0, 0xE2)}
ARCS = set(range(0x256D, 0x2571))


class Index:
    """What the descriptor reads every pair as, and the pairs of each text."""
    def __init__(self, ours):
        self.pairs_of = {}
        for b in PAIRS:
            t = ours.decode(b)
            if t is not None:
                self.pairs_of.setdefault(t, []).append(b)


INDEX = None


def about(d, code_set):
    return bool(d.codes & code_set)


def is_pua(x):
    t = x if isinstance(x, str) else chr(x) if isinstance(x, int) else None
    return t is not None and len(t) == 1 and 0xE000 <= ord(t) <= 0xF8FF


def of_index(b, text):
    """Whether the index reads the pair b as text."""
    return isinstance(b, bytes) and b in INDEX.pairs_of.get(text, [])


def eleven(d, peer):
    return about(d, ELEVEN)


def cp950_forms(d, peer):
    return about(d, CP950_FORMS)


def both_of_its_pairs(d):
    """A character written by both sides with pairs the index reads as it."""
    return d.kind == 'write' and of_index(d.ours, as_text(d.item)) and \
        of_index(d.peer, as_text(d.item))


def arcs(d, peer):
    return both_of_its_pairs(d) and d.item in ARCS


def written_as_hkscs(d, peer):
    return both_of_its_pairs(d) and d.ours[0] >= 0xA1 and d.peer[0] < 0xA1


def another_of_its_pairs(d, peer):
    return both_of_its_pairs(d)


def duplicate_unmapped(d, peer):
    return d.kind == 'read' and (d.peer is None or is_pua(d.peer)) and \
        len(INDEX.pairs_of.get(d.ours, [])) > 1


def hkscs_2008(d, peer):
    return d.peer is None and about(d, HKSCS_2008)


def control_pictures(d, peer):
    return d.peer is None and about(d, CONTROL_PICTURES)


def sequences(d, peer):
    return (d.item in SEQUENCES.values() and d.peer is None) or \
        (d.item in SEQUENCES and (d.peer is None or is_pua(d.peer)))


def private_use(d, peer):
    """The peer gives the pairs outside the index's (the user-defined
    areas) private-use code points, and writes those back."""
    return d.ours is None and (is_pua(d.peer) or (d.kind == 'write' and is_pua(d.item)))


def later_unicode(d, peer):
    """The peer reads as private use what Unicode encoded after its table
    was made (the CJK strokes U+31C0..U+31CF, U+9FA6..U+9FB3, U+23DA and
    U+23DB, and the like), and so cannot write the standard code points."""
    if d.kind == 'read':
        return d.ours is not None and is_pua(d.peer)
    return d.peer is None and isinstance(d.ours, bytes) and is_pua(peer.decode_bytes(d.ours))


def byte_0x80(d, peer):
    return d.item in (0x80, b'\x80')


def drops_default_ignorable(d, peer):
    return d.kind == 'write' and d.peer == b''


def eten_kana(d, peer):
    """C6CF..C6DF: the peer reads the ETEN extension's kana there, where
    HKSCS (and the index) has the characters of Big5 it gives second pairs."""
    return d.kind == 'read' and isinstance(d.peer, str) and len(d.peer) == 1 and \
        0x3040 <= ord(d.peer) <= 0x30FF and d.item[0] == 0xC6


def whatwg_writes_no_hkscs(d, peer):
    """The WHATWG big5 encoder writes no pointer below lead 0xA1: a
    character that only HKSCS has, the letters U+00CA and U+00EA alone and
    the four sequences have no form there."""
    return d.kind == 'write' and d.peer is None and of_index(d.ours, as_text(d.item)) and \
        d.ours[0] < 0xA1


# What a rule says of the peers that share it.
SAY = {
    eleven: 'the 11 pairs of A145, A14E, A1C2, A1E3, A1F2, A1F3, A241..A247 that the index maps '
            'otherwise than the older Big5 tables (and what each side then cannot write)',
    cp950_forms: 'A15A, A1C3, A1C5, A1FE, A240: the index reads them as CP950 does; the peer '
                 'as Big5-2003 does or not at all',
    arcs: 'U+256D..U+2570, which the index has twice (A27E, A2A1..A2A3 and F9FA..F9FD): '
          'written with the first, as CP950 does; the peer writes the Windows-950 pair',
    written_as_hkscs: 'a character of Big5 proper that HKSCS has a second pair for: written '
                      'with the Big5 pair, the peer writes the HKSCS one',
    another_of_its_pairs: 'a character with two pairs of the same kind: the peer writes the '
                          'other, which the index reads as it too',
    duplicate_unmapped: 'a second pair of a character that has another (HKSCS compatibility '
                        'pairs, Big5 duplicates): the peer leaves it unmapped or private use',
    hkscs_2008: 'the 68 characters HKSCS-2008 added (877A..87DF), which the peer lacks',
    control_pictures: 'A3C0..A3E1, the control pictures and the euro sign of Windows-950, '
                      'which the peer lacks',
    sequences: 'the four letter-and-mark pairs: the peer cannot read them or write the '
               'sequences',
    private_use: 'the peer maps the pairs the index leaves out (the user-defined areas) to '
                 'private use and writes private-use code points back; the index has no '
                 'private use',
    later_unicode: 'the peer reads as private use what Unicode encoded after its table (CJK '
                   'strokes U+31C0.., U+9FA6..U+9FB3, U+23DA, U+23DB ...) and cannot write '
                   'the standard code points',
    byte_0x80: 'glibc writes U+0080 as the byte 0x80 and reads it so; 0x80 is no Big5 byte',
    drops_default_ignorable: 'the peer writes nothing for what it takes as ignorable (glibc: '
                             'the tags U+E0000..U+E007F; ICU: every default-ignorable code '
                             'point, U+00AD, U+200B.., the variation selectors...) where '
                             'Big5-HKSCS has no form',
    eten_kana: 'C6CF..C6DF: the peer reads the ETEN kana there; the index reads the Big5 '
               'characters HKSCS gave these second pairs',
    whatwg_writes_no_hkscs: 'the WHATWG big5 encoder writes no HKSCS pointer (lead below '
                            '0xA1): what only HKSCS has, U+00CA and U+00EA alone and the '
                            'sequences have no form there',
}


def rules(*pairs):
    return [(SAY[test], test, count) for test, count in pairs]


RULES = {
    'Python big5hkscs': rules((eleven, 33), (arcs, 4), (written_as_hkscs, 5),
                              (another_of_its_pairs, 8), (duplicate_unmapped, 90),
                              (hkscs_2008, 136), (control_pictures, 68)),
    'glibc BIG5-HKSCS': rules((eleven, 33), (cp950_forms, 8), (arcs, 4), (written_as_hkscs, 5),
                              (another_of_its_pairs, 8), (duplicate_unmapped, 92),
                              (control_pictures, 68), (byte_0x80, 2),
                              (drops_default_ignorable, 128)),
    'Java Big5-HKSCS': rules((eleven, 33), (cp950_forms, 8), (arcs, 4), (written_as_hkscs, 5),
                             (another_of_its_pairs, 8), (eten_kana, 6), (duplicate_unmapped, 84),
                             (control_pictures, 68), (sequences, 8), (private_use, 4968)),
    'ICU ibm-1375': rules((written_as_hkscs, 5), (another_of_its_pairs, 8), (sequences, 8),
                          (duplicate_unmapped, 90),
                          (hkscs_2008, 4), (control_pictures, 66), (private_use, 3576),
                          (later_unicode, 64), (drops_default_ignorable, 4174)),
    'text-encoding big5': rules((whatwg_writes_no_hkscs, 3841)),
    'iconv-lite big5hkscs': rules((whatwg_writes_no_hkscs, 3841)),
}
# The peer versions the counts above were drawn up on.
VERSIONS = {'Python 3.11', 'glibc 2.36', 'Java 17', 'ICU 72', 'text-encoding 0.7.0',
            'iconv-lite 1.1.0'}


def check(ours, peer, listing):
    return peers_support.check(differences(ours, peer), peer, RULES[peer.name], VERSIONS, listing,
                               lambda test, d: test(d, peer))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    listing = '--list' in sys.argv
    global INDEX
    ours = Ours(ctypes.CDLL(sys.argv[1]))
    INDEX = Index(ours)
    peers = [Python('big5hkscs')]
    try:
        peers.append(Glibc('BIG5-HKSCS'))
    except OSError as e:
        print(f'skipped: {e}')
    if Icu.load():
        icu = Icu('Big5-HKSCS')
        icu.name = 'ICU ibm-1375'
        peers.append(icu)
    else:
        print(peers_support.ICU_MISSING)
    for make in (Java, lambda: Node('text-encoding', 'text-encoding big5'),
                 lambda: Node('iconv-lite', 'iconv-lite big5hkscs')):
        try:
            peer = make()
        except OSError as e:
            print(f'skipped: {e}')
            continue
        peer.prepare(*batch_items())
        peers.append(peer)
    failures = []
    for peer in peers:
        failures += check(ours, peer, listing)
    peers_support.finish(failures, listing)


if __name__ == '__main__':
    main()
