#!/usr/bin/env python3
"""The Big5 (CP950) descriptor against the converters of this machine:
Python's big5 and cp950 codecs, glibc's iconv(3) BIG5, ICU's
windows-950-2000, Java's x-windows-950 and the big5 of Node.js's
TextDecoder.

Every Unicode scalar value is written and every pair of the frame (lead
81..FE, trail 40..7E, A1..FE) and every single byte from 0x80 is read by the
descriptor (through the engine library, with ctypes) and by each peer. Each
difference must be explained by a rule below, which names the variant of
Big5 the peer follows; a difference no rule explains fails the test. Java
is Windows' code page 950 itself and has no rule at all; ICU only for what
Windows reads as single bytes and what ICU writes as nothing. For
the peer versions the rules were drawn up on, each rule must also explain
exactly the number of differences it states, so the table is this machine's
exact list. A peer missing from the machine is skipped with a message.

Usage: big5_peers_test.py LIBICONV_ENGINE [--list]
  --list  print every difference with the rule that explains it
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers_support  # noqa: E402
from peers_support import Glibc, Icu, Ours, Python  # noqa: E402


# ---------------------------------------------------------------------------
# What is compared.

TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
PAIRS = [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in TRAILS]
SINGLE = [bytes([b]) for b in range(0x80, 0x100)]
SEQUENCES = SINGLE + PAIRS
SCALARS = [u for u in range(0x80, 0x110000) if not 0xD800 <= u <= 0xDFFF]


# ---------------------------------------------------------------------------
# The peers. Each gives its reading of SEQUENCES and its writing of SCALARS
# (None where it has none; a text of several characters as a str).

class Each:
    """A peer of this process asked for each sequence and each scalar value
    alone."""

    def __init__(self, peer):
        self.peer, self.name, self.version = peer, peer.name, peer.version

    def reads(self):
        return [peers_support.one_code_point(self.peer.decode_bytes(b)) for b in SEQUENCES]

    def writes(self):
        return [self.peer.encode_text(chr(u)) for u in SCALARS]


def icu(charset):
    if not Icu.load():
        raise OSError(Icu.missing)
    return Icu(charset)


JAVA_SOURCE = r'''
import java.nio.*;
import java.nio.charset.*;
import java.io.*;

// Reads each sequence of hex digits on stdin (one a line; "w" then a code
// point in hex to write it) and prints its reading or writing in hex,
// "-" where there is none.
public class Big5Peer {
  public static void main(String[] args) throws Exception {
    Charset cs = Charset.forName(args[0]);
    CharsetDecoder d = cs.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
        .onUnmappableCharacter(CodingErrorAction.REPORT);
    CharsetEncoder e = cs.newEncoder().onMalformedInput(CodingErrorAction.REPORT)
        .onUnmappableCharacter(CodingErrorAction.REPORT);
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
    PrintWriter out = new PrintWriter(new BufferedWriter(new OutputStreamWriter(System.out)));
    out.println(System.getProperty("java.specification.version"));
    for (String line; (line = in.readLine()) != null;) {
      StringBuilder sb = new StringBuilder();
      try {
        if (line.startsWith("w")) {
          int u = Integer.parseInt(line.substring(1), 16);
          ByteBuffer b = e.reset().encode(CharBuffer.wrap(Character.toChars(u)));
          while (b.hasRemaining()) sb.append(String.format("%02x", b.get() & 0xFF));
        } else {
          byte[] b = new byte[line.length() / 2];
          for (int i = 0; i < b.length; i++)
            b[i] = (byte) Integer.parseInt(line.substring(2 * i, 2 * i + 2), 16);
          String s = d.reset().decode(ByteBuffer.wrap(b)).toString();
          s.codePoints().forEach(cp -> sb.append(String.format("%06x", cp)));
        }
      } catch (CharacterCodingException x) {
        sb.setLength(0);
        sb.append('-');
      }
      out.println(sb.length() == 0 ? "" : sb.toString());
    }
    out.flush();
  }
}
'''


class Java:
    """Java's charsets, through a small program run once for everything."""

    def __init__(self, charset):
        self.name = f'Java {charset}'
        self.charset = charset
        if shutil.which('java') is None or shutil.which('javac') is None:
            raise OSError('java or javac is missing; install Debian\'s default-jdk-headless')
        self.dir = tempfile.mkdtemp()
        with open(os.path.join(self.dir, 'Big5Peer.java'), 'w') as f:
            f.write(JAVA_SOURCE)
        subprocess.run(['javac', '-d', self.dir, os.path.join(self.dir, 'Big5Peer.java')],
                       check=True, capture_output=True)
        lines = [b.hex() for b in SEQUENCES] + [f'w{u:x}' for u in SCALARS]
        p = subprocess.run(['java', '-cp', self.dir, 'Big5Peer', charset], check=True,
                           input='\n'.join(lines) + '\n', capture_output=True, text=True)
        shutil.rmtree(self.dir)
        answers = p.stdout.split('\n')
        self.version = 'Java ' + answers[0]
        answers = answers[1:]
        self.read = []
        for a in answers[:len(SEQUENCES)]:
            cps = None if a == '-' else [int(a[k:k + 6], 16) for k in range(0, len(a), 6)]
            self.read.append(None if cps is None else cps[0] if len(cps) == 1 else
                             ''.join(map(chr, cps)))
        self.written = [None if a == '-' else bytes.fromhex(a)
                        for a in answers[len(SEQUENCES):len(SEQUENCES) + len(SCALARS)]]

    def reads(self):
        return self.read

    def writes(self):
        return self.written


NODE_SOURCE = r'''
// The big5 decoder of Node.js on each sequence of hex digits of the
// input (one a line): its code points in hex, "-" where it fails.
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l);
const d = new TextDecoder('big5', {fatal: true});
const out = [process.versions.node];
for (const l of lines) {
  try {
    out.push([...d.decode(Buffer.from(l, 'hex'))]
        .map((c) => c.codePointAt(0).toString(16).padStart(6, '0')).join(''));
  } catch (e) {
    out.push('-');
  }
}
process.stdout.write(out.join('\n') + '\n');
'''


class Node:
    """Node.js's TextDecoder('big5'), which is ICU's converter where Node is
    built with ICU; it has no encoder to compare (TextEncoder writes UTF-8
    only)."""

    def __init__(self):
        self.name = 'Node big5'
        if shutil.which('node') is None:
            raise OSError('node is missing; install Debian\'s nodejs')
        p = subprocess.run(['node', '-e', NODE_SOURCE], check=True, capture_output=True, text=True,
                           input='\n'.join(b.hex() for b in SEQUENCES) + '\n')
        answers = p.stdout.split('\n')
        self.version = 'Node ' + answers[0].split('.')[0]
        self.read = []
        for a in answers[1:len(SEQUENCES) + 1]:
            cps = None if a == '-' else [int(a[k:k + 6], 16) for k in range(0, len(a), 6)]
            self.read.append(None if cps is None else cps[0] if len(cps) == 1 else
                             ''.join(map(chr, cps)))

    def reads(self):
        return self.read

    def writes(self):
        return None


# ---------------------------------------------------------------------------
# The differences.

class Difference(peers_support.Difference):
    def __init__(self, kind, item, ours, peer):
        super().__init__(kind, item, ours, peer)
        # The pair it is about: the one read, or the one either side writes.
        self.pair = item if kind == 'read' else ours if ours is not None else peer


def differences(ours_reads, ours_writes, peer):
    found = []
    reads = peer.reads()
    for s, a, b in zip(SEQUENCES, ours_reads, reads):
        if a != b:
            found.append(Difference('read', s, a, b))
    writes = peer.writes()
    if writes is not None:
        for u, a, b in zip(SCALARS, ours_writes, writes):
            if a != b:
                found.append(Difference('write', u, a, b))
    return found


# ---------------------------------------------------------------------------
# The rules. Each: (what it says, the test of a difference, how many
# differences it explains with the peer versions named in VERSIONS).

def code(b):
    return b[0] << 8 | b[1] if isinstance(b, bytes) and len(b) == 2 else None


def in_ranges(b, *ranges):
    c = code(b)
    return c is not None and any(lo <= c <= hi for lo, hi in ranges)


def is_pua(u):
    return isinstance(u, int) and 0xE000 <= u <= 0xF8FF


# The end-user-defined areas: FA40..FEFE, 8E40..A0FE, 8140..8DFE, C6A1..C8FE.
def user_defined(b):
    c = code(b)
    return c is not None and (c >> 8 >= 0xFA or 0x81 <= c >> 8 <= 0xA0 or 0xC6A1 <= c <= 0xC8FE)


# Eten's extensions in the user-defined area C6A1..C8FE: C6A1..C7FC (the
# Japanese kana, Cyrillic and the symbols of Eten's Big5, 249 pairs).
def eten_kana(b):
    return in_ranges(b, (0xC6A1, 0xC7FC))


# The euro sign and Eten's F9D6..F9FE, which Microsoft added to CP950.
def cp950_additions(b):
    return in_ranges(b, (0xA3E1, 0xA3E1), (0xF9D6, 0xF9FE))


def pairs(*hexes):
    return {bytes.fromhex(h) for h in hexes}


def about(d, codes):
    """The difference is about one of these sequences: read, or written by
    either side."""
    return any(x in codes for x in (d.item, d.ours, d.peer) if isinstance(x, bytes))


def no_user_defined_area(d):
    """The peer has no private-use character where ours has one."""
    return d.peer is None and user_defined(d.pair) and (is_pua(d.ours) or is_pua(d.item))


def eten_extension(d):
    """The peer reads an Eten pair of C6A1..C7FC as its character, where ours
    (as CP950) reads a private-use one: the read, the peer's write of the
    character, and our write of the private-use one the peer lacks."""
    if not eten_kana(d.pair):
        return False
    if d.kind == 'read':
        return is_pua(d.ours) and d.peer is not None and not is_pua(d.peer)
    return (d.ours is None and not is_pua(d.item)) or (d.peer is None and is_pua(d.item))


def lacks_cp950_additions(d):
    return d.peer is None and cp950_additions(d.pair)


# The pairs Unicode's old BIG5.TXT (Python's big5) maps to other characters
# than CP950: A145 U+2022 (CP950 U+2027), A14E U+FF64 (U+FE51), A1C2 U+203E
# (U+00AF), A1E3 U+223C (U+FF5E), A1F2 U+2641 (U+2295), A1F3 U+2609
# (U+2299), A241 U+FF0F (U+2215), A242 U+FF3C (U+FE68), A244 U+00A5
# (U+FFE5), A246 U+00A2 (U+FFE0), A247 U+00A3 (U+FFE1).
BIG5_TXT_PAIRS = pairs('A145', 'A14E', 'A1C2', 'A1E3', 'A1F2', 'A1F3', 'A241', 'A242', 'A244',
                       'A246', 'A247')
# The box-drawing characters that both A2A4..A2A7 and Eten's F9F9, F9E9,
# F9EA, F9EB read, and the pair Windows writes for each.
BOX_DRAWING = {0x2550: bytes.fromhex('F9F9'), 0x255E: bytes.fromhex('F9E9'),
               0x256A: bytes.fromhex('F9EA'), 0x2561: bytes.fromhex('F9EB')}


def first_box_pair(d):
    return (d.kind == 'write' and BOX_DRAWING.get(d.item) == d.ours and
            in_ranges(d.peer, (0xA2A4, 0xA2A7)))


def writes_nothing(first=0, last=0x10FFFF):
    return lambda d: d.kind == 'write' and d.peer == b'' and first <= d.item <= last


def windows_single_bytes(d):
    """0x80 read and written as U+0080, 0xFF read as U+F8F8 (and U+F8F8
    written back as 0xFF), as Windows' own table has them."""
    return (d.item in (b'\x80', b'\xff') and d.ours is None and d.peer in (0x80, 0xF8F8)) or \
        (d.kind == 'write' and d.ours is None and (d.item, d.peer) in ((0x80, b'\x80'),
                                                                       (0xF8F8, b'\xff')))


USER_DEFINED_RULE = ('has none of the end-user-defined pairs, which Windows reads as private-use '
                     'characters from U+E000')
RULES = {
    # Windows' code page 950 itself: no difference at all.
    'Java x-windows-950': [],
    'ICU windows-950-2000': [
        ('ICU\'s windows-950-2000 has Windows\' single bytes: 0x80 as U+0080 and 0xFF as '
         'U+F8F8, both ways; Big5 here reads both as illegal, as Java and the WHATWG big5 '
         'decoder do', windows_single_bytes, 4),
        ('ICU writes nothing for a default-ignorable code point without a form (U+00AD, '
         'U+200B and the like), where Big5 here reports it as a character without a form',
         writes_nothing(), 4174),
    ],
    'Node big5': [
        ('Node\'s TextDecoder(\'big5\') is ICU\'s windows-950-2000: 0x80 reads as U+0080 and '
         '0xFF as U+F8F8', windows_single_bytes, 2),
    ],
    'Python cp950': [
        ('Python\'s cp950 adds Eten\'s 249 pairs C6A1..C7FC (kana, Cyrillic, symbols), '
         'which Windows leaves end-user-defined', eten_extension, 3 * 249),
        ('Python\'s cp950 ' + USER_DEFINED_RULE, no_user_defined_area, 2 * 5968),
        ('Python\'s cp950 writes U+2550, U+255E, U+256A, U+2561 as the first of their two '
         'pairs, A2A4..A2A7; Windows writes the Eten pairs F9F9, F9E9, F9EA, F9EB',
         first_box_pair, 4),
        ('Python\'s cp950 also writes the characters Python\'s big5 reads 9 pairs as (U+00A2 '
         'as A246, U+2022 as A145, ...), one way: those pairs read as CP950\'s characters',
         lambda d: d.kind == 'write' and d.ours is None and d.peer in BIG5_TXT_PAIRS, 9),
    ],
    'Python big5': [
        ('Python\'s big5 adds Eten\'s 249 pairs C6A1..C7FC (kana, Cyrillic, symbols), '
         'which Windows leaves end-user-defined', eten_extension, 3 * 249),
        ('Python\'s big5 ' + USER_DEFINED_RULE, no_user_defined_area, 2 * 5968),
        ('Python\'s big5 lacks what Microsoft added to CP950: the euro sign A3E1 and Eten\'s '
         'F9D6..F9FE', lacks_cp950_additions, 42 + 34),
        ('Python\'s big5 is Unicode\'s BIG5.TXT, which maps 11 pairs of punctuation to other '
         'characters (A145 U+2022, A1C2 U+203E, A244 U+00A5, A246 U+00A2, ...)',
         lambda d: about(d, BIG5_TXT_PAIRS), 11 + 11 + 9 + 2),
        ('Python\'s big5 writes U+2550, U+255E, U+256A, U+2561 as A2A4..A2A7; Windows writes '
         'the Eten pairs F9F9, F9E9, F9EA, F9EB', first_box_pair, 4),
    ],
    'glibc BIG5': [
        ('glibc\'s BIG5 has, of the end-user-defined pairs, only the 408 of C6A1..C8FE',
         no_user_defined_area, 2 * 5809),
        ('glibc\'s BIG5 reads and writes 0x80 as U+0080', windows_single_bytes, 2),
        ('glibc\'s BIG5 writes U+2550, U+255E, U+256A, U+2561 as A2A4..A2A7; Windows writes '
         'the Eten pairs F9F9, F9E9, F9EA, F9EB', first_box_pair, 4),
        ('glibc writes nothing for the tag characters U+E0000..U+E007F',
         writes_nothing(0xE0000, 0xE007F), 128),
    ],
}
# The peer versions the counts above were drawn up on.
VERSIONS = {'Python 3.11', 'glibc 2.36', 'ICU 72', 'Java 17', 'Node 20'}


def check(ours_reads, ours_writes, peer, listing):
    return peers_support.check(differences(ours_reads, ours_writes, peer), peer, RULES[peer.name],
                               VERSIONS, listing)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    listing = '--list' in sys.argv
    ours = Ours(ctypes.CDLL(sys.argv[1]), 'big5_desc')
    ours_reads = [ours.decode(s) for s in SEQUENCES]
    ours_writes = [ours.encode(u) for u in SCALARS]
    makers = [lambda: Each(Python('big5')), lambda: Each(Python('cp950')),
              lambda: Each(Glibc('BIG5')), lambda: Each(icu('windows-950-2000')),
              lambda: Java('x-windows-950'), Node]
    failures = []
    for make in makers:
        try:
            peer = make()
        except OSError as e:
            print(f'skipped: {e}')
            continue
        failures += check(ours_reads, ours_writes, peer, listing)
    peers_support.finish(failures, listing)


if __name__ == '__main__':
    main()
