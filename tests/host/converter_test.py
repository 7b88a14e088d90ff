#!/usr/bin/env python3
"""End-to-end tests of the icvconv converter and the module it loads."""
import argparse
import ctypes
import ctypes.util
import os
import pty
import random
import re
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
FORTUNES = '/usr/share/games/fortunes'


def ucs4le(text):
    return text.encode('utf-32-le')


def cps(*values):
    return b''.join(v.to_bytes(4, 'little') for v in values)


def run(*args, stdin=b'', check_status=None, env=None, cwd=None, source='UCS-4LE'):
    """The converter on args. The texts of these tests are UCS-4LE unless
    they say otherwise: a -f in args overrides source, and source=None
    leaves the source to the converter's default."""
    cmd = [ARGS.converter, '--module-dir', ARGS.module_dir,
           *(['-f', source] if source is not None else []), *args]
    p = subprocess.run(cmd, input=stdin, capture_output=True, timeout=120, env=env, cwd=cwd)
    if check_status is not None and p.returncode != check_status:
        raise AssertionError(f'{cmd}: status {p.returncode}, stderr {p.stderr!r}')
    return p


def converter_as_nobody(test, *dirs):
    """The converter, its module directory and a preexec function that runs
    it as the user nobody where the test runs as root (None otherwise).
    Root runs copies of the converter and the modules that nobody can
    reach: the build may lie in a directory only its owner enters (a home
    such as /root). Skips where a directory above the copies or above one
    of dirs is closed to others (TMPDIR in a home, say)."""
    if os.geteuid() != 0:
        return ARGS.converter, ARGS.module_dir, None
    copies = tempfile.TemporaryDirectory()
    test.addCleanup(copies.cleanup)
    converter = os.path.join(copies.name, 'bin', 'icvconv')
    module_dir = os.path.join(copies.name, 'lib', 'iconv')
    os.mkdir(os.path.dirname(converter))
    shutil.copy(ARGS.converter, converter)
    shutil.copytree(ARGS.module_dir, module_dir)
    for path in (copies.name, os.path.dirname(converter), os.path.dirname(module_dir)):
        os.chmod(path, 0o755)
    for start in (copies.name,) + dirs:
        up = os.path.dirname(start)
        while True:
            if not os.stat(up).st_mode & stat.S_IXOTH:
                test.skipTest(f'the user nobody cannot enter {up}')
            if up == os.path.dirname(up):
                break
            up = os.path.dirname(up)

    def as_user():
        os.setgid(65534)
        os.setuid(65534)
    return converter, module_dir, as_user


class HostIconv:
    """The host C library's iconv(3) from UCS-4LE to GB2312, writing '?' and
    going on where it meets a character it cannot convert."""

    def __init__(self):
        self.libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.cd = self.libc.iconv_open(b'GB2312', b'UCS-4LE')
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise unittest.SkipTest('the host has no GB2312 converter')

    def char(self, ch):
        src = ctypes.create_string_buffer(ucs4le(ch), 4)
        dst = ctypes.create_string_buffer(8)
        ip, op = ctypes.c_char_p(ctypes.addressof(src)), ctypes.c_char_p(ctypes.addressof(dst))
        il, ol = ctypes.c_size_t(4), ctypes.c_size_t(8)
        r = self.libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                            ctypes.byref(ol))
        if r == ctypes.c_size_t(-1).value:
            self.libc.iconv(self.cd, None, None, None, None)
            return b'?'
        return dst.raw[:8 - ol.value]

    def close(self):
        self.libc.iconv_close(self.cd)


# Where this module follows GB 18030 and the host's GB2312 the customary
# mapping, and the private-use codes only GB 18030 assigns.
BY_DESIGN = {'\u00b7', '\u2014', '\u30fb', '\u2015'} | {chr(c) for c in range(0xE810, 0xE815)}


def compare_with_host(testcase, text):
    """Converts text with icvconv and the host; returns the characters whose
    conversions differ, asserting they are all differences by design."""
    p = run(stdin=ucs4le(text), check_status=0)
    host = HostIconv()
    try:
        expected = [host.char(ch) for ch in text]
    finally:
        host.close()
    ours = p.stdout
    differing = {}
    pos = 0
    for ch, exp in zip(text, expected):
        if ch in BY_DESIGN:
            # Ours is one '?' or two bytes, whatever the host wrote.
            n = 1 if ours[pos:pos + 1] == b'?' else 2
            ch_ours = ours[pos:pos + n]
            if ch_ours != exp:
                differing[ch] = differing.get(ch, 0) + 1
        else:
            ch_ours = ours[pos:pos + len(exp)]
            testcase.assertEqual(ch_ours, exp, f'U+{ord(ch):04X} at output byte {pos}')
        pos += len(ch_ours)
    testcase.assertEqual(pos, len(ours))
    return differing


class RealText(unittest.TestCase):
    def sample(self):
        with open(os.path.join(ARGS.samples, 'tang300-excerpt.txt'), encoding='utf-8') as f:
            return f.read()

    def test_sample_matches_the_host_but_for_the_mapping_of_0xA1A4_and_0xA1AA(self):
        differing = compare_with_host(self, self.sample())
        self.assertEqual(set(differing), {'\u30fb'})  # the titles' katakana middle dot

    def test_full_classical_verse_matches_the_host(self):
        path = os.path.join(FORTUNES, 'tang300.u8')
        if not os.path.exists(path):
            self.skipTest('fortunes-zh is not installed')
        with open(path, encoding='utf-8') as f:
            text = f.read()
        differing = compare_with_host(self, text)
        self.assertTrue(set(differing) <= BY_DESIGN, differing)
        print(f'\ntang300: {len(text)} characters, differing from the host by design: '
              + ', '.join(f'U+{ord(c):04X} x{n}' for c, n in sorted(differing.items())),
              file=sys.stderr)

    def test_every_buffer_size_gives_the_same_bytes(self):
        data = ucs4le(self.sample()[:300]) + cps(0xFEFF, 0xC0, 0x41)
        whole = run(stdin=data, check_status=0).stdout
        for size in list(range(1, 40)) + [63, 64, 65, 255, 256, 257, 1021, 4096]:
            p = run('--buffer-size', str(size), stdin=data, check_status=0)
            self.assertEqual(p.stdout, whole, f'buffer size {size}')

    def test_files_and_output_option(self):
        with tempfile.TemporaryDirectory() as d:
            a, b, out = (os.path.join(d, n) for n in ('a', 'b', 'out'))
            with open(a, 'wb') as f:
                f.write(ucs4le('啊A'))
            with open(b, 'wb') as f:
                f.write(ucs4le('B中'))
            run('-f', 'UCS-4LE', '-t', 'GB2312', '-o', out, a, '-', b, stdin=ucs4le('文'),
                check_status=0)
            with open(out, 'rb') as f:
                self.assertEqual(f.read(), '啊AB中'.encode('gb2312').replace(b'B', '文B'.encode('gb2312'), 1))


class Errors(unittest.TestCase):
    def test_illegal_input_names_the_byte_offset_and_keeps_what_came_before(self):
        for size in ('65536', '5', '1'):
            p = run('--buffer-size', size, stdin=ucs4le('AB啊') + cps(0xD800) + ucs4le('C'))
            self.assertEqual(p.returncode, 1)
            self.assertEqual(p.stdout, b'AB\xb0\xa1')
            self.assertIn(b'standard input: line 1, byte offset 12: illegal input sequence (U+D800)',
                          p.stderr)
            self.assertEqual(p.stderr.count(b'\n'), 1, p.stderr)

    def test_truncated_last_character(self):
        for size in ('65536', '3'):
            p = run('--buffer-size', size, stdin=ucs4le('AB') + b'\x41\x00')
            self.assertEqual(p.returncode, 1)
            self.assertEqual(p.stdout, b'AB')
            self.assertIn(b'line 1, byte offset 8: incomplete character at end of input (bytes 41 00)',
                          p.stderr)

    def test_unknown_pair_and_bad_names(self):
        for args in (['-t', 'KOI8-R'], ['-f', '../lib/UCS-4LE'], ['-t', 'GB2312//NOPE']):
            p = run(*args, stdin=ucs4le('A'))
            self.assertIn(p.returncode, (1, 2), args)
            self.assertEqual(p.stdout, b'')
            self.assertTrue(p.stderr.startswith(b'icvconv: '), p.stderr)

    def test_usage_errors_exit_2(self):
        for args in (['--illegal=maybe'], ['--buffer-size=0'], ['--no-such-option']):
            self.assertEqual(run(*args).returncode, 2, args)

    def test_unreadable_file(self):
        p = run('/nonexistent/file')
        self.assertEqual(p.returncode, 1)
        self.assertIn(b'cannot open /nonexistent/file', p.stderr)


class UserInterface(unittest.TestCase):
    def test_errors_name_the_line_and_show_the_character(self):
        text = ucs4le('第一行\nsecond\n三') + cps(0x80000000) + ucs4le('x')
        for size in ('65536', '7'):
            p = run('--buffer-size', size, stdin=text)
            self.assertEqual(p.returncode, 1)
            self.assertEqual(p.stdout, '第一行\nsecond\n三'.encode('gb2312'))
            self.assertIn(b'line 3, byte offset 48: illegal input sequence (0x80000000)', p.stderr)
        # A GB2312 source shows the bytes of the sequence.
        p = run('-f', 'GB2312', '-t', 'UCS-4LE', stdin=b'a\nb\xb0\x41c')
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout, ucs4le('a\nb'))
        self.assertIn(b'line 2, byte offset 3: illegal input sequence (byte B0)', p.stderr)

    def test_unmappable_fail_stops_at_the_character(self):
        text = ucs4le('啊\nAB\u00c0CD')
        for size in ('65536', '8', '5'):
            p = run('--unmappable=fail', '--buffer-size', size, stdin=text)
            self.assertEqual(p.returncode, 1, size)
            self.assertEqual(p.stdout, b'\xb0\xa1\nAB', size)
            self.assertIn(b'line 2, byte offset 16: no form in the target encoding (U+00C0)',
                          p.stderr)
        self.assertEqual(run('--unmappable=fail', stdin=ucs4le('啊')).returncode, 0)

    def test_list_silent_stats_version(self):
        p = run('-l', check_status=0)
        pairs = p.stdout.decode().split('\n\n')[0].split('\n')
        self.assertEqual(pairs, sorted(f'{a} -> {b}' for gb in ('GB18030', 'GB2312', 'GBK')
                                       for a, b in ((gb, 'UCS-4LE'), (gb, 'UTF-8'),
                                                    ('UCS-4LE', gb), ('UTF-8', gb))))
        self.assertIn('GBK: CP936, MS936, WINDOWS-936\n', p.stdout.decode())
        p = run('-s', stdin=ucs4le('\u00c0'), check_status=0)
        self.assertEqual(p.stderr, b'')
        p = run('--stats', '-c', stdin=ucs4le('A\u00c0') + cps(0xD800), check_status=1)
        self.assertIn(b'statistics: 12 bytes read, 1 byte written, 1 character without a form '
                      b'in GB2312 omitted, 1 illegal input sequence omitted, 0 byte-order marks '
                      b'dropped', p.stderr)
        self.assertTrue(run('--version', check_status=0).stdout.startswith(b'icvconv '))

    def test_gbk_and_gb18030_by_their_names(self):
        text = '朱镕基€😀'.encode()
        for name in ('GBK', 'CP936', 'ms936', 'Windows-936'):
            p = run('-f', 'UTF-8', '-t', name, '-c', stdin=text, check_status=1)
            self.assertEqual(p.stdout, b'\xd6\xec\xe9\x46\xbb\xf9\x80', name)
        for name in ('GB18030', 'gb18030', 'WINDOWS-54936'):
            p = run('-f', 'UTF-8', '-t', name, stdin=text, check_status=0)
            self.assertEqual(p.stdout, '朱镕基€😀'.encode('gb18030'), name)
            self.assertEqual(run('-f', name, '-t', 'UTF-8', stdin=p.stdout, check_status=0).stdout,
                             text, name)

    def test_every_byte_source_shows_the_bytes_its_reader_takes_as_illegal(self):
        # The lengths are the readers' own (the modules answer them), so a
        # module that does not answer would show the offset alone.
        cases = [
            ('GB2312', b'ab\xb0\x41c', 2, 'byte B0'),
            ('GBK', b'ab\x81\x30c', 2, 'byte 81'),
            ('GBK', b'ab\x81\xffc', 2, 'bytes 81 FF'),
            ('GB18030', b'ab\x81\x30\x41c', 2, 'byte 81'),
            ('GB18030', b'ab\xe3\x32\x9a\x36c', 2, 'bytes E3 32 9A 36'),
            ('GB18030', b'ab\x80c', 2, 'byte 80'),
            ('UTF-8', b'ab\xe4\xb8c', 2, 'bytes E4 B8'),
        ]
        for source, text, offset, shown in cases:
            targets = ('GB2312', 'GBK', 'GB18030') if source == 'UTF-8' else ('UCS-4LE', 'UTF-8')
            for target in targets:
                p = run('-f', source, '-t', target, stdin=text, check_status=1)
                self.assertIn(f'byte offset {offset}: illegal input sequence ({shown})'.encode(),
                              p.stderr, (source, target))

    def test_progress(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'in')
            with open(path, 'wb') as f:
                f.write(ucs4le('啊' * 1000))
            p = run('--progress=always', '-o', os.path.join(d, 'out'), path, check_status=0)
            self.assertIn(b'icvconv: ' + path.encode() + b': 100%\n', p.stderr)
            self.assertEqual(run('-o', os.path.join(d, 'out'), path).stderr, b'')
            # On a terminal, a large regular file shows it by itself.
            big = os.path.join(d, 'big')
            with open(big, 'wb') as f:
                f.write(ucs4le('A') * (9 << 20))
            master, slave = pty.openpty()
            proc = subprocess.run([ARGS.converter, '--module-dir', ARGS.module_dir, '-o',
                                   os.path.join(d, 'out'), big], stderr=slave, timeout=120)
            os.close(slave)
            shown = b''
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            os.close(master)
            self.assertEqual(proc.returncode, 0)
            self.assertIn(b'100%', shown)

    def test_output_replaced_atomically_with_sane_permissions(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'text')
            with open(path, 'wb') as f:
                f.write(ucs4le('中文'))
            os.chmod(path, 0o640)
            run('-o', path, path, check_status=0)  # the input itself
            with open(path, 'rb') as f:
                self.assertEqual(f.read(), '中文'.encode('gb2312'))
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
            self.assertEqual(sorted(os.listdir(d)), ['text'])  # nothing left beside it
            # A failing conversion of a file onto itself leaves it whole.
            with open(path, 'wb') as f:
                f.write(ucs4le('中') + cps(0xD800))
            p = run('-o', path, path)
            self.assertEqual(p.returncode, 1)
            with open(path, 'rb') as f:
                self.assertEqual(f.read(), ucs4le('中') + cps(0xD800))
            # A new file gets what the umask leaves.
            new = os.path.join(d, 'new')
            old_mask = os.umask(0o027)
            try:
                run('-o', new, stdin=ucs4le('A'), check_status=0)
            finally:
                os.umask(old_mask)
            self.assertEqual(os.stat(new).st_mode & 0o777, 0o640)
            # An output directory that cannot be written to changes nothing.
            p = run('-o', os.path.join(d, 'missing', 'out'), stdin=ucs4le('A'))
            self.assertEqual(p.returncode, 1)

    def test_reverse_direction(self):
        sample = RealText.sample(self)
        gb = run('-s', stdin=ucs4le(sample), check_status=0).stdout
        back = run('-f', 'GB2312', '-t', 'UCS-4LE', stdin=gb, check_status=0).stdout
        self.assertEqual(back.decode('utf-32-le'), gb.decode('gb18030'))

    def test_exit_statuses(self):
        self.assertEqual(run(stdin=ucs4le('A')).returncode, 0)
        self.assertEqual(run(stdin=cps(0xD800)).returncode, 1)
        self.assertEqual(run('-c', stdin=ucs4le('\u00c0')).returncode, 1)
        self.assertEqual(run('-t', 'EBCDIC').returncode, 1)
        self.assertEqual(run('--bogus').returncode, 2)


class Policies(unittest.TestCase):
    TEXT = ucs4le('A') + cps(0xD800) + ucs4le('啊') + cps(0xC0) + ucs4le('B')

    def convert(self, *args, data=None):
        return run('-s', *args, stdin=self.TEXT if data is None else data)

    def test_default_fails_on_illegal_and_replaces_unmappable(self):
        p = run(stdin=ucs4le('A\u00c0B'))
        self.assertEqual((p.returncode, p.stdout), (0, b'A?B'))
        self.assertIn(b"1 character without a form in GB2312 replaced by '?'", p.stderr)
        self.assertEqual(self.convert().returncode, 1)

    def test_table_of_policies(self):
        cases = [
            (['-c'], 1, b'A\xb0\xa1B'),
            (['-t', 'GB2312//IGNORE'], 1, b'A\xb0\xa1B'),
            (['--illegal=discard'], 1, b'A\xb0\xa1?B'),
            (['--illegal=replace'], 0, b'A?\xb0\xa1?B'),
            (['--illegal=escape'], 0, b'AIL--00IL--D8IL--00IL--00\xb0\xa1?B'),
            (['--illegal=replace', '--unmappable=discard'], 1, b'A?\xb0\xa1B'),
            (['--illegal=replace', '--unmappable=escape'], 0,
             b'A?\xb0\xa1NI--C0NI--00NI--00NI--00B'),
            # Without the library (a module that looks where it never is).
            (['--module-dir', ARGS.no_translit_module_dir, '--illegal=replace',
              '--unmappable=transliterate'], 0, b'A?\xb0\xa1?B'),
            (['--module-dir', ARGS.no_translit_module_dir, '--illegal=replace', '-t',
              'GB2312//TRANSLIT'], 0, b'A?\xb0\xa1?B'),
            # With it: U+00C0 becomes A.
            (['--module-dir', ARGS.translit_module_dir, '--illegal=replace', '-t',
              'GB2312//TRANSLIT'], 0, b'A?\xb0\xa1AB'),
        ]
        for args, status, out in cases:
            for size in ('65536', '1'):
                p = self.convert('--buffer-size', size, *args)
                self.assertEqual((p.returncode, p.stdout), (status, out), (args, size, p.stderr))

    def test_every_illegal_sequence_is_counted(self):
        data = cps(0xD800, 0x41, 0xFFFE, 0xFFFF, 0x80000000, 0x42)
        p = run('--illegal=replace', stdin=data)
        self.assertEqual((p.returncode, p.stdout), (0, b'?A???B'))
        self.assertIn(b"4 illegal input sequences replaced by '?'", p.stderr)

    def test_restore_escapes(self):
        # As the classic interface has it: every escape gives its byte.
        data = ucs4le('xNI--E4NI--B8NI--ADIL--41y')
        raw = '--raw-escapes'
        self.assertEqual(self.convert('--restore=non-id', raw, data=data).stdout,
                         b'x\xe4\xb8\xadIL--41y')
        self.assertEqual(self.convert('--restore=illegal', raw, data=data).stdout,
                         b'xNI--E4NI--B8NI--ADAy')
        self.assertEqual(self.convert('--restore=all', raw, data=data).stdout, b'x\xe4\xb8\xadAy')
        # Split inside an escape by a small buffer, it is still restored.
        self.assertEqual(self.convert('--restore=all', raw, '--buffer-size', '7', data=data).stdout,
                         b'x\xe4\xb8\xadAy')
        # By default a run of NI-- escapes is restored only where it is whole
        # GB2312 characters: E4 B8 is one, AD is not the start of another.
        self.assertEqual(self.convert('--restore=all', data=data).stdout,
                         b'xNI--E4NI--B8NI--ADAy')
        data = ucs4le('xNI--B0NI--A1IL--41y')
        for size in ('7', '64'):
            self.assertEqual(
                self.convert('--restore=all', '--buffer-size', size, data=data).stdout,
                b'x\xb0\xa1Ay')

    def test_escapes_round_trip_to_the_original_bytes(self):
        text = 'A\u00c0啊\u20ac'
        escaped = self.convert('--unmappable=escape', data=ucs4le(text)).stdout
        self.assertEqual(escaped, b'ANI--C0NI--00NI--00NI--00\xb0\xa1NI--ACNI--20NI--00NI--00')
        # The bytes restored are UCS-4's, in GB2312 text: only as the classic
        # interface has it.
        restored = self.convert('--restore=non-id', '--raw-escapes', '-f', 'UCS-4LE',
                                data=ucs4le(escaped.decode('gb2312'))).stdout
        self.assertEqual(restored, b'A' + ucs4le('\u00c0') + b'\xb0\xa1' + ucs4le('\u20ac'))

    def test_translit_with_the_library_installed(self):
        text = '這是一個繁體中文的句子，說明轉換的結果。Café naïve Straße €5'
        p = run('-s', '--module-dir', ARGS.translit_module_dir, '-t', 'GB2312//TRANSLIT',
                stdin=ucs4le(text))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.decode('gb2312'),
                         '这是一个繁体中文的句子，说明转换的结果。Café naive Strasse EUR5')
        # Without the library the same request writes '?'.
        p = run('-s', '--module-dir', ARGS.no_translit_module_dir, '-t', 'GB2312//TRANSLIT',
                stdin=ucs4le('說'))
        self.assertEqual(p.stdout, b'?')

    def test_one_shot(self):
        data = ucs4le('A') + cps(0xD800) + ucs4le('啊\u00c0') + cps(0) + ucs4le('B')
        p = run('-s', '--one-shot', stdin=data)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stdout, b'A')
        self.assertIn(b'line 1, byte offset 4: illegal input sequence (U+D800)', p.stderr)
        p = run('-s', '--one-shot', '--illegal=replace', stdin=data)
        self.assertEqual((p.returncode, p.stdout), (0, b'A?\xb0\xa1?'))  # ends at the NUL
        p = run('-s', '--one-shot', '--skip-nul', '--illegal=replace', stdin=data)
        self.assertEqual((p.returncode, p.stdout), (0, b'A?\xb0\xa1?B'))
        p = run('-s', '--one-shot', stdin=ucs4le('AB') + b'\x41')
        self.assertEqual((p.returncode, p.stdout), (1, b'AB'))
        self.assertIn(b'byte offset 8: incomplete character at end of input', p.stderr)
        for args in (['--one-shot', '--illegal=escape'], ['--one-shot', '-c'],
                     ['--one-shot', '--restore=all'], ['--skip-nul']):
            self.assertEqual(run(*args).returncode, 2, args)

    def test_help_documents_every_option(self):
        p = run('--help', check_status=0)
        for word in (b'--from-code', b'--to-code', b'--output', b'-c', b'--illegal',
                     b'--unmappable', b'--restore', b'--silent', b'--module-dir',
                     b'--buffer-size', b'--one-shot', b'--skip-nul', b'//IGNORE', b'//TRANSLIT',
                     b'Exit status'):
            self.assertIn(word, p.stdout)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


class OutputTargets(unittest.TestCase):
    """-o as iconv(1) handles it: through links, into devices and FIFOs, a
    regular file replaced only by a conversion that succeeded."""

    TEXT = ucs4le('中文A\n')
    GB = '中文A\n'.encode('gb2312')

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        self.input = os.path.join(self.d, 'in')
        write(self.input, self.TEXT)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.d, name)

    def no_temporary_files(self):
        self.assertEqual([n for n in os.listdir(self.d) if n.startswith('.')], [])

    def test_regular_files_links_and_the_input_itself(self):
        # (what -o names, how to prepare it, the file that must end up
        # converted, what must still be a link)
        cases = [
            ('new', lambda: None, 'new', None),
            ('old', lambda: write(self.path('old'), b'old text'), 'old', None),
            ('link', lambda: (write(self.path('target'), b'x'), os.symlink('target', self.path('link'))),
             'target', 'link'),
            ('dangling', lambda: os.symlink('created', self.path('dangling')), 'created', 'dangling'),
            ('chain', lambda: (write(self.path('end'), b'x'), os.symlink('end', self.path('mid')),
                               os.symlink(self.path('mid'), self.path('chain'))), 'end', 'chain'),
        ]
        for name, prepare, converted, link in cases:
            with self.subTest(name):
                prepare()
                run('-o', self.path(name), self.input, check_status=0)
                self.assertEqual(read(self.path(converted)), self.GB)
                if link:
                    self.assertTrue(os.path.islink(self.path(link)))
                self.no_temporary_files()
        # Through a link to the input: the input is converted, the link kept.
        os.symlink('in', self.path('to-input'))
        run('-o', self.path('to-input'), self.input, check_status=0)
        self.assertEqual(read(self.input), self.GB)
        self.assertTrue(os.path.islink(self.path('to-input')))

    def test_replacement_keeps_permissions_but_never_set_id_bits(self):
        out = self.path('out')
        write(out, b'old')
        os.chmod(out, 0o6751)
        run('-o', out, self.input, check_status=0)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o751)
        self.assertEqual(read(out), self.GB)
        if os.geteuid() == 0:
            os.chown(out, 12345, 23456)
            run('-o', out, self.input, check_status=0)
            st = os.stat(out)
            self.assertEqual((st.st_uid, st.st_gid), (12345, 23456))
        # Another name of the old file keeps the old content.
        os.link(out, self.path('other-name'))
        write(self.input, ucs4le('new'))
        run('-o', out, self.input, check_status=0)
        self.assertEqual(read(out), b'new')
        self.assertEqual(read(self.path('other-name')), self.GB)

    def test_failed_runs_leave_an_existing_file_as_it_was(self):
        out = self.path('out')
        bad = self.path('bad')
        write(bad, ucs4le('AB') + cps(0xD800) + ucs4le('C'))
        cases = [
            ('missing input', [self.path('missing.u4')]),
            ('surrogate', [bad]),
            ('unmappable', ['--unmappable=fail', self.path('unmappable')]),
            ('second input fails', [self.input, bad]),
        ]
        write(self.path('unmappable'), ucs4le('A\u00c0'))
        for name, args in cases:
            with self.subTest(name):
                write(out, b'precious\n')
                p = run('-o', out, *args)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(read(out), b'precious\n')
                self.assertIn(b'left as it was', p.stderr)
                self.no_temporary_files()
        # A file that was not there gets what was converted before the error.
        p = run('-o', self.path('fresh'), bad)
        self.assertEqual((p.returncode, read(self.path('fresh'))), (1, b'AB'))
        self.no_temporary_files()

    def test_refuses_a_file_the_user_could_not_write(self):
        # The directory would allow the file's replacement; the file itself
        # is not the user's to write. Root runs the converter as nobody, from
        # copies of it and the modules that nobody can reach: the build may
        # lie in a directory only its owner enters (a home such as /root).
        converter, module_dir, as_user = converter_as_nobody(self, self.d)
        os.chmod(self.d, 0o777)
        os.chmod(self.input, 0o644)
        out = self.path('read-only')
        write(out, b'keep')
        os.chmod(out, 0o444)
        try:
            p = subprocess.run([converter, '--module-dir', module_dir, '-o', out, self.input],
                               capture_output=True, timeout=60, preexec_fn=as_user)
        except PermissionError as e:
            self.skipTest(f'the converter cannot run as another user here: {e}')
        if p.returncode == 126 or (b'Permission denied' in p.stderr and b'cannot write' not in p.stderr):
            self.skipTest('the converter cannot run as another user here')
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn(b'cannot write ' + out.encode(), p.stderr)
        self.assertEqual(read(out), b'keep')
        self.no_temporary_files()

    def test_fifo_is_written_directly(self):
        fifo = self.path('fifo')
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(read(fifo)))
        reader.start()
        p = run('-o', fifo, self.input)
        reader.join(30)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(got, [self.GB])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.no_temporary_files()

    def test_devices_are_written_directly(self):
        # Root could replace the system's own devices, so root uses copies of
        # /dev/null and /dev/full made with mknod; others use the devices.
        if os.geteuid() == 0:
            devices = []
            for name, minor in (('null', 3), ('full', 7)):
                os.mknod(self.path(name), 0o666 | stat.S_IFCHR, os.makedev(1, minor))
                devices.append(self.path(name))
        else:
            devices = ['/dev/null', '/dev/full']
        null, full = devices
        self.assertEqual(run('-o', null, self.input).returncode, 0)
        p = run('-o', full, self.input)
        self.assertEqual(p.returncode, 1)
        self.assertIn(full.encode() + b': write error: No space left on device', p.stderr)
        for dev in devices:
            self.assertTrue(stat.S_ISCHR(os.lstat(dev).st_mode), dev)
        self.no_temporary_files()

    def test_dash_and_empty_names(self):
        p = run('-o', '-', self.input, check_status=0, cwd=self.d)
        self.assertEqual(p.stdout, self.GB)
        self.assertFalse(os.path.exists(self.path('-')))
        # An empty name is a usage error before anything is read: the input
        # named after it is not even opened.
        p = run('-o', '', self.path('missing'))
        self.assertEqual(p.returncode, 2)
        self.assertTrue(p.stderr.startswith(b'icvconv: '), p.stderr)
        self.assertNotIn(b'missing', p.stderr)


class Signals(unittest.TestCase):
    """An interrupted run leaves no temporary file and the target intact, and
    ends as the signal ends a process."""

    def test_every_catchable_signal_removes_the_temporary_file(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                    signal.SIGALRM, signal.SIGPIPE, signal.SIGXFSZ):
            with self.subTest(sig.name), tempfile.TemporaryDirectory() as d:
                out = os.path.join(d, 'out')
                write(out, b'precious\n')
                # The input comes through a pipe that stays open, so the run is
                # surely under way, its temporary file written, when the signal
                # comes.
                proc = subprocess.Popen([ARGS.converter, '--module-dir', ARGS.module_dir,
                                         '-f', 'UCS-4LE', '-o', out],
                                        stdin=subprocess.PIPE, stderr=subprocess.PIPE)
                proc.stdin.write(ucs4le('中文' * 300000))
                proc.stdin.flush()
                deadline = time.time() + 30
                while not [n for n in os.listdir(d) if n.startswith('.out.')]:
                    self.assertLess(time.time(), deadline, 'no temporary file appeared')
                    time.sleep(0.01)
                proc.send_signal(sig)
                proc.wait(30)
                proc.stdin.close()
                proc.stderr.close()
                self.assertEqual(proc.returncode, -sig)
                self.assertEqual(os.listdir(d), ['out'])
                self.assertEqual(read(out), b'precious\n')


def feed_in_small_writes(args, data, seed):
    """Runs the converter on data written to its pipe in random small pieces,
    with pauses so that they arrive as separate reads."""
    rng = random.Random(seed)
    proc = subprocess.Popen([ARGS.converter, '--module-dir', ARGS.module_dir, '-f', 'UCS-4LE',
                             *args],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    result = {}
    reader = threading.Thread(target=lambda: result.update(out=proc.stdout.read()))
    reader.start()
    pos = 0
    while pos < len(data):
        n = rng.randint(1, 9)
        proc.stdin.write(data[pos:pos + n])
        proc.stdin.flush()
        pos += n
        time.sleep(0.0005)
    proc.stdin.close()
    reader.join(60)
    proc.stderr.read()
    proc.wait(60)
    proc.stdout.close()
    proc.stderr.close()
    return proc.returncode, result['out']


class ReadPatterns(unittest.TestCase):
    """The output does not depend on how the input arrives."""

    TEXT = ucs4le('NNI--41IINI--42 NI-NI--43 IL--44 NI--4G NI--e5xNI') + cps(0xC0) + \
        ucs4le('NI--46NI--') + cps(0xD800) + ucs4le('NNNI--47 end N')

    def test_every_buffer_size_and_small_writes_give_the_same_bytes(self):
        for restore, raw in [(r, raw) for r in ('non-id', 'illegal', 'all') for raw in (0, 1)]:
            args = ['-s', '--restore=' + restore, '--illegal=replace'] + \
                (['--raw-escapes'] if raw else [])
            whole = run(*args, stdin=self.TEXT, check_status=0).stdout
            if restore == 'all':
                # By default NI--e5 is no whole GB2312 character, and stays text.
                e5 = b'\xe5' if raw else b'NI--e5'
                self.assertEqual(whole, b'NAIIB NI-C D NI--4G ' + e5 + b'x' + b'NI?F' +
                                 b'NI--?NNG end N')
            for size in range(1, 65):
                p = run('--buffer-size', str(size), *args, stdin=self.TEXT)
                self.assertEqual((p.returncode, p.stdout), (0, whole), (restore, size))
            for seed in range(3):
                status, got = feed_in_small_writes(['--buffer-size', '7', *args], self.TEXT, seed)
                self.assertEqual((status, got), (0, whole), (restore, seed))

    def test_a_mapped_file_gives_what_reading_gives(self):
        # A regular file is mapped, unless a buffer size is given; standard
        # input may be a regular file already partly read.
        text = ucs4le('一\n二A\u00c0\n') * 5000 + cps(0xD800) + ucs4le('x')
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'in')
            write(path, text)
            mapped = run('-s', path)
            read_ = run('-s', '--buffer-size', '4096', path)
            self.assertEqual((mapped.returncode, mapped.stdout, mapped.stderr),
                             (read_.returncode, read_.stdout, read_.stderr))
            p = run(path)
            self.assertIn(b'line 10001, byte offset 120000: illegal input sequence (U+D800)',
                          p.stderr)
            with open(path, 'rb') as f:
                f.seek(8)
                p = subprocess.run([ARGS.converter, '--module-dir', ARGS.module_dir, '-f',
                                    'UCS-4LE', '-s'], stdin=f, capture_output=True, timeout=60)
            self.assertEqual(p.stdout, run('-s', stdin=text[8:]).stdout)

    def test_text_before_an_error_is_kept_whatever_the_buffer_size(self):
        text = ucs4le('abNI-') + cps(0xC0) + ucs4le('z')
        for size in range(1, 40):
            p = run('--restore=non-id', '--unmappable=fail', '--buffer-size', str(size), stdin=text)
            self.assertEqual((p.returncode, p.stdout), (1, b'abNI-'), size)
            self.assertIn(b'byte offset 20: no form in the target encoding (U+00C0)', p.stderr)
        # The same for an illegal character after a partial escape.
        text = ucs4le('abNI-') + cps(0xDC00) + ucs4le('z')
        for size in range(1, 40):
            p = run('--restore=non-id', '--buffer-size', str(size), stdin=text)
            self.assertEqual((p.returncode, p.stdout), (1, b'abNI-'), size)

    def test_counts_and_lines_do_not_depend_on_the_buffer_size(self):
        text = ucs4le('一\n\u00c0二\n\ufeff\u00c0\nA') + cps(0xFFFF) + ucs4le('B\n\u00c1')
        expected = None
        for size in (1, 3, 4, 5, 8, 13, 64, 65536):
            p = run('--stats', '--illegal=discard', '--buffer-size', str(size), stdin=text)
            self.assertEqual(p.returncode, 1)
            if expected is None:
                expected = (p.stdout, p.stderr)
                self.assertIn(b'3 characters without a form in GB2312 replaced by', p.stderr)
                self.assertIn(b'1 illegal input sequence omitted', p.stderr)
                self.assertIn(b'1 byte-order mark dropped', p.stderr)
            self.assertEqual((p.stdout, p.stderr), expected, size)
            p = run('--unmappable=fail', '--buffer-size', str(size), stdin=text)
            self.assertIn(b'line 2, byte offset 8: no form in the target encoding (U+00C0)',
                          p.stderr)


    def test_byte_sources_agree_with_python_whatever_the_buffer_size(self):
        # UTF-8 with every class of ill-formed sequence among Chinese and
        # ASCII, and the GB2312 the result reads back as: the output, the
        # counts and the place of the first error are the same for every read
        # size and every way the input arrives, and the output is Python's
        # (which follows the same maximal-subpart rule) but for the two codes
        # this module maps as GB 18030 does.
        bad = [b'\xb0', b'\xed\xa0\x80', b'\xe0\x80', b'\xf4\x90\x80\x80', b'\xc0\xaf', b'\xff',
               b'\xef\xbf\xbe', b'\xe4\xb8', b'\xf0\x9f\x98']
        text = b''
        for i, chunk in enumerate(bad * 3):
            text += '床前明月光，\n疑是地上霜。ascii words '.encode('utf-8')[: 7 + 5 * i] + chunk
        text += '举头望明月'.encode('utf-8')
        decoded = text.decode('utf-8', errors='replace')
        expected = decoded.encode('gb2312', errors='replace')
        args = ['-f', 'UTF-8', '-t', 'GB2312', '--illegal=replace', '--stats']
        whole = run(*args, stdin=text)
        self.assertEqual(whole.stdout, expected)
        # U+FFFE is a character to Python and to the UTF-8 reader alike, one
        # without a form in GB2312.
        illegal = decoded.count('\ufffd')
        self.assertIn(f'{illegal} illegal input sequences replaced'.encode(), whole.stderr)
        self.assertIn(f'{decoded.count(chr(0xFFFE))} characters without a form'.encode(),
                      whole.stderr)
        for size in (1, 2, 3, 5, 7, 64, 4096):
            p = run('--buffer-size', str(size), *args, stdin=text)
            self.assertEqual((p.returncode, p.stdout, p.stderr),
                             (whole.returncode, whole.stdout, whole.stderr), size)
        status, got = feed_in_small_writes(args[:-1] + ['-s'], text, 1)
        self.assertEqual(got, expected)
        first = run('-f', 'UTF-8', '-t', 'GB2312', stdin=text)
        self.assertEqual(first.returncode, 1)
        try:
            text.decode('utf-8')
        except UnicodeDecodeError as e:
            shown = ' '.join(f'{b:02X}' for b in text[e.start:e.end])
            where = f'byte offset {e.start}: illegal input sequence (byte{"s" if e.end - e.start > 1 else ""} {shown})'
        self.assertIn(where.encode(), first.stderr)
        back = run('-f', 'GB2312', '-t', 'UTF-8', stdin=expected + b'\xb0\n\xa1')
        self.assertEqual(back.stdout, expected.decode('gb2312').encode('utf-8'))
        self.assertIn(b'illegal input sequence (byte B0)', back.stderr)


class ForeignModule(unittest.TestCase):
    """A module of the same interface with a handle layout of its own: the
    converter learns everything from the entry points' results."""

    def module_dir(self, d, name='UCS-4LE%ISO-8859-1.so'):
        shutil.copy(ARGS.foreign_module, os.path.join(d, name))
        return d

    def test_results_come_from_the_entry_points(self):
        text = ucs4le('Aé中\n') + cps(0xD800) + ucs4le('ü\u4e00z')
        cases = [
            # (options, status, output, what stderr must hold)
            # The module applies the policies and counts what it replaced;
            # illegal input it does not count, and the converter does not
            # convert again to find out.
            (['-c', '--stats'], 1, 'Aé\nüz'.encode('latin-1'),
             b'2 characters without a form in ISO-8859-1 omitted, uncounted illegal input '
             b'sequences omitted'),
            (['--illegal=replace'], 0, 'Aé?\n?ü?z'.encode('latin-1'),
             b"2 characters without a form in ISO-8859-1 replaced by '?'"),
            # Stopping at a character without a form is the engine's.
            (['--unmappable=fail', '--illegal=discard'], 1, b'',
             b'--unmappable=fail needs a module built on the conversion engine'),
            # Where, but not how long: only the engine's reader could say.
            ([], 1, 'Aé?\n'.encode('latin-1'),
             b'line 2, byte offset 16: illegal input sequence\n'),
            (['--buffer-size=3', '--illegal=discard'], 0, 'Aé?\nü?z'.encode('latin-1'),
             b'illegal input, if there was any, omitted; the module does not count it'),
        ]
        # A sanitized converter has its own checks, and valgrind cannot run it.
        valgrind = None if ARGS.sanitized else shutil.which('valgrind')
        with tempfile.TemporaryDirectory() as d:
            self.module_dir(d)
            for args, status, out, err in cases:
                cmd = [ARGS.converter, '--module-dir', d, '-f', 'UCS-4LE', '-t', 'ISO-8859-1',
                       *args]
                if valgrind:
                    cmd = [valgrind, '-q', '--error-exitcode=99', '--leak-check=full',
                           '--errors-for-leak-kinds=definite'] + cmd
                p = subprocess.run(cmd, input=text, capture_output=True, timeout=120)
                self.assertEqual((p.returncode, p.stdout), (status, out), (args, p.stderr))
                self.assertIn(err, p.stderr, args)
                self.assertNotIn(b'==', p.stderr, args)  # nothing from valgrind

    def test_default_source_is_the_locale_character_set_when_a_module_has_it(self):
        env = dict(os.environ, LC_ALL='C.UTF-8')
        data = ucs4le('啊')
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(os.path.join(ARGS.module_dir, 'UCS-4LE%GB2312.so'), d)
            # Without a module for the locale's UTF-8 there is no source to
            # take, though a module from UCS-4LE is there.
            p = run('--module-dir', d, stdin=data, env=env, source=None, check_status=1)
            self.assertEqual(p.stdout, b'')
            self.assertEqual(p.stderr, b"icvconv: the locale's character set UTF-8 has no module "
                                       b"to GB2312; name the source with -f\n")
            # With one, found by its canonical name: the locale's character set.
            self.module_dir(d, 'UTF-8%GB2312.so')
            p = run('--module-dir', d, '-s', stdin=data, env=env, source=None, check_status=0)
            self.assertEqual(p.stdout, b'?')
            # -f names it whatever the locale.
            p = run('--module-dir', d, '-f', 'utf-32le', stdin=data, env=env, check_status=0)
            self.assertEqual(p.stdout, b'\xb0\xa1')
            p = run('--module-dir', d, '-l', check_status=0)
            self.assertIn(b'UTF-8 -> GB2312\n', p.stdout)
            self.assertIn(b'UTF-8: UTF8\n', p.stdout)


class Papercuts(unittest.TestCase):
    def test_every_message_starts_with_the_program_name(self):
        for args in (['--no-such-option'], ['-x'], ['-f'], ['--buffer-size'], ['--illegal=x'],
                     ['-t', 'KOI8-R'], ['/nonexistent']):
            p = run(*args, stdin=ucs4le('A'))
            self.assertNotEqual(p.returncode, 0, args)
            lines = p.stderr.decode().splitlines()
            self.assertTrue(lines, args)
            for line in lines:
                self.assertTrue(line.startswith('icvconv: '), (args, line))

    def test_buffer_size_errors_give_the_range(self):
        for value in ('0', '-1', '1073741825', 'lots'):
            p = run('--buffer-size', value)
            self.assertEqual(p.returncode, 2)
            self.assertIn(b'1 to 1073741824', p.stderr)
        self.assertEqual(run('--buffer-size', '1073741824', stdin=ucs4le('A')).returncode, 0)

    def test_aliases_of_the_encodings(self):
        for source in ('UCS-4LE', 'ucs-4le', 'UTF-32LE', 'utf-32le'):
            for target in ('GB2312', 'gb2312', 'EUC-CN', 'euc-cn', 'GB_2312-80', 'CSGB2312'):
                p = run('-f', source, '-t', target, stdin=ucs4le('啊'))
                self.assertEqual((p.returncode, p.stdout), (0, b'\xb0\xa1'), (source, target))
        p = run('-f', 'EUC-CN', '-t', 'UTF-32LE', stdin=b'\xb0\xa1', check_status=0)
        self.assertEqual(p.stdout, ucs4le('啊'))
        p = run('-l', check_status=0)
        self.assertIn(b'GB2312: EUC-CN, GB_2312-80, CSGB2312\n', p.stdout)
        self.assertIn(b'UCS-4LE: UTF-32LE\n', p.stdout)

    def test_translit_without_the_library_warns_once_with_the_path(self):
        p = run('--module-dir', ARGS.no_translit_module_dir, '-t', 'GB2312//TRANSLIT',
                stdin=ucs4le('說說說'))
        self.assertEqual((p.returncode, p.stdout), (0, b'???'))
        warnings = [l for l in p.stderr.decode().splitlines() if 'transliteration library' in l]
        self.assertEqual(len(warnings), 1, p.stderr)
        self.assertIn('cjkv_translit.so.1', warnings[0])
        # With the library loaded by the module there is no warning.
        p = run('--module-dir', ARGS.translit_module_dir, '-t', 'GB2312//TRANSLIT',
                stdin=ucs4le('說'))
        self.assertEqual((p.returncode, p.stdout), (0, '说'.encode('gb2312')))
        self.assertNotIn(b'transliteration library', p.stderr)

    def test_a_module_that_fails_to_load_is_reported_with_the_loader_message(self):
        with tempfile.TemporaryDirectory() as d:
            write(os.path.join(d, 'UCS-4LE%GB2312.so'), b'not a library')
            p = run('--module-dir', d, stdin=ucs4le('A'))
            self.assertEqual(p.returncode, 1)
            self.assertIn(b'cannot load the module', p.stderr)
            self.assertRegex(p.stderr.decode(), r'UCS-4LE%GB2312\.so: (invalid ELF header|file too short)')

    def test_statistics_claim_only_what_happened(self):
        p = run('--stats', '--unmappable=fail', stdin=ucs4le('A\u00c0B'))
        self.assertEqual((p.returncode, p.stdout), (1, b'A'))
        self.assertNotIn(b'replaced', p.stderr)
        self.assertIn(b'1 character without a form in GB2312 met, the first stopping the conversion',
                      p.stderr)
        p = run('--stats', '--one-shot', '--illegal=replace', stdin=ucs4le('A') + cps(0xD800)
                + ucs4le('\u00c0\u00c1') + cps(0xDFFF))
        self.assertEqual((p.returncode, p.stdout), (0, b'A????'))
        self.assertIn(b"2 characters without a form in GB2312 replaced by '?', 2 illegal input "
                      b"sequences replaced by '?'", p.stderr)
        # The byte-order mark inside the text is dropped and counted.
        p = run('--stats', stdin=ucs4le('\ufeffA\ufeffB'), check_status=0)
        self.assertEqual(p.stdout, b'AB')
        self.assertIn(b'2 byte-order marks dropped', p.stderr)

    def test_progress_for_pipes_and_errors_on_a_line_of_their_own(self):
        p = run('--progress=always', stdin=ucs4le('A' * 1000) + cps(0xD800))
        self.assertEqual(p.returncode, 1)
        self.assertRegex(p.stderr, rb'icvconv: standard input: \d+ bytes\n'
                                   rb'icvconv: standard input: line 1, byte offset 4000: ')
        p = run('--progress=always', stdin=ucs4le('A' * 1000), check_status=0)
        self.assertIn(b'standard input: 4000 bytes\n', p.stderr)


class ModuleResults(unittest.TestCase):
    """What the module gives for the whole input, and nothing of a second
    reader: cases where a converter that read the input itself, or probed
    the handle, wrote or counted something else."""

    def test_outputs_and_counts_are_the_modules(self):
        # (source, target, options, input, status, output, what stderr must hold)
        cases = [
            # A probe left 'N' held in the handle, and the flush wrote it.
            ('UTF-8', 'GB2312', ['--restore=all'], b'abc\xe4\xb8Nothing\n', 1, b'abc',
             b'byte offset 3: illegal input sequence (bytes E4 B8)'),
            ('GB2312', 'UTF-8', ['--restore=all'], b'abc\xd6Nothing\n', 1, b'abc',
             b'byte offset 3: illegal input sequence (byte D6)'),
            # One character at a time, the held "NI" broke on 'L' and no
            # escape was tried after it.
            ('UTF-8', 'GB2312', ['-s', '--restore=all', '--unmappable=fail'], b'NIL--41', 0,
             b'NA', b''),
            ('UTF-8', 'GB2312', ['-s', '--restore=all'], b'NIL--41', 0, b'NA', b''),
            ('GB2312', 'UTF-8',
             ['-s', '--restore=all', '--illegal=replace', '--unmappable=fail'], b'\xd6NI--41', 0,
             b'?A', b''),
            ('UTF-8', 'GB2312',
             ['-s', '--restore=all', '--illegal=replace', '--unmappable=fail'], b'\xe4\xb8NI--41',
             0, b'?A', b''),
            ('GB2312', 'UTF-8', ['-s', '--restore=all', '--unmappable=fail'], b'NIL--FF', 0,
             b'N\xff', b''),
            # One '?' for each maximal ill-formed subpart, and one count.
            ('UTF-8', 'GB2312', ['--illegal=replace', '--one-shot', '--stats'], b'a\xe4\xb8b', 0,
             b'a?b', b', 1 illegal input sequence replaced'),
            ('UTF-8', 'GB2312', ['--illegal=replace', '--stats'], b'a\xe4\xb8b', 0, b'a?b',
             b', 1 illegal input sequence replaced'),
        ]
        for source, target, args, data, status, out, err in cases:
            for size in ([], ['--buffer-size=1'], ['--buffer-size=3']):
                if '--one-shot' in args and size:
                    continue
                p = run('-f', source, '-t', target, *args, *size, stdin=data)
                self.assertEqual((p.returncode, p.stdout), (status, out), (args, size, p.stderr))
                self.assertIn(err, p.stderr, (args, size))

    def test_text_restoration_gives_back_whole_is_no_character_without_a_form(self):
        # An "NI--" that begins no escape comes back whole, 16 bytes in
        # UCS-4: more than the room that tells a character without a form.
        # GB18030 has no such character, so failing on them changes nothing.
        text = (b'\x810\x868\xd6\xd0\xa8\xa6\x810ANI-99aNI--\x810IL--FEE\xa8\xa6\x00NI--4'
                b'\xa8\xb9\x81\x810\x868\x810A\xa8\xa6\x810\x868\x810A')
        args = ['-f', 'GB18030', '-t', 'UCS-4LE', '-s', '--illegal=escape', '--restore=all']
        want = run(*args, stdin=text, check_status=0).stdout
        for size in ([], ['--buffer-size=6'], ['--buffer-size=1']):
            p = run(*args, '--unmappable=fail', *size, stdin=text)
            self.assertEqual((p.returncode, p.stdout, p.stderr), (0, want, b''), size)

    def test_a_new_file_gets_what_came_before_an_error(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, 'new')
            p = run('-f', 'UTF-8', '--restore=all', '-o', out, stdin=b'abc\xe4\xb8Nothing\n')
            self.assertEqual(p.returncode, 1)
            self.assertEqual(read(out), b'abc')

    def test_a_file_that_shrinks_is_an_error_naming_it(self):
        with tempfile.TemporaryDirectory() as d:
            big = os.path.join(d, 'shrinking')
            write(big, b'a' * (64 << 20))
            # Slow enough to be under way when the file shrinks: a call for
            # each few characters.
            proc = subprocess.Popen([ARGS.converter, '--module-dir', ARGS.module_dir, '-f',
                                     'UTF-8', '--unmappable=fail', big, '-o', os.devnull],
                                    stderr=subprocess.PIPE)
            time.sleep(0.1)
            os.truncate(big, 1000)
            _, err = proc.communicate(timeout=120)
            if proc.returncode == 0:
                self.skipTest('the converter was done before the file shrank')
            self.assertEqual(proc.returncode, 1, err)
            self.assertIn(big.encode() + b': read error: the file became shorter', err)


class CommandLine(unittest.TestCase):
    """Where iconv(1) does as a user expects, the converter does too."""

    def test_option_errors_in_getopts_words(self):
        for args, said in ((['--stats=1'], b"option '--stats' doesn't allow an argument"),
                           (['--silent=1'], b"option '--silent' doesn't allow an argument"),
                           (['-x'], b"invalid option -- 'x'"),
                           (['-f'], b"option requires an argument -- 'f'"),
                           (['--no-such-option'], b"unrecognized option '--no-such-option'")):
            p = run(*args)
            self.assertEqual(p.returncode, 2, args)
            self.assertTrue(p.stderr.startswith(b'icvconv: ' + said), (args, p.stderr))
            self.assertNotIn(b'\x08', p.stderr)

    def test_a_defaulted_source_is_named_as_such(self):
        with tempfile.TemporaryDirectory() as d:
            env = dict(os.environ, LC_ALL='C.UTF-8')
            shutil.copy(os.path.join(ARGS.module_dir, 'UCS-4LE%GB2312.so'), d)
            p = run('--module-dir', d, '-t', 'UTF-8', env=env, source=None, check_status=1)
            self.assertIn(b"the locale's character set UTF-8 has no module to UTF-8; name the "
                          b"source with -f", p.stderr)
            shutil.copy(os.path.join(ARGS.module_dir, 'UTF-8%GB2312.so'), d)
            os.rename(os.path.join(d, 'UTF-8%GB2312.so'), os.path.join(d, 'UTF-8%BIG5.so'))
            p = run('--module-dir', d, '-t', 'BIG5', '--stats', env=env, source=None,
                    check_status=0)
            self.assertNotIn(b"'UTF-8'", p.stderr)
            self.assertIn(b"; converted from UTF-8 (the locale's character set)\n", p.stderr)
            # A module that is there but does not load is the locale's, and
            # its loader's message names the source as taken by default.
            write(os.path.join(d, 'UTF-8%KOI8-U.so'), b'not a library')
            p = run('--module-dir', d, '-t', 'KOI8-U', env=env, source=None, check_status=1)
            self.assertIn(b"cannot load the module for UTF-8 (the locale's character set) to "
                          b"'KOI8-U': ", p.stderr)
            p = run('--module-dir', d, '-f', 'UTF-8', '-t', 'KOI8-R')
            self.assertIn(b"conversion from 'UTF-8' to 'KOI8-R' is not supported", p.stderr)

    def test_a_missing_file_is_reported_and_the_rest_converted(self):
        with tempfile.TemporaryDirectory() as d:
            a = os.path.join(d, 'a')
            write(a, b'abc')
            p = run('-f', 'UTF-8', a, os.path.join(d, 'missing'), a)
            self.assertEqual(p.returncode, 1)
            self.assertEqual(p.stdout, b'abcabc')
            self.assertEqual(p.stderr.count(b'icvconv: '), 1, p.stderr)
            self.assertIn(b'cannot open ' + os.path.join(d, 'missing').encode(), p.stderr)

    def test_a_write_error_is_reported_once(self):
        big = b'abcdefgh' * (1 << 18)
        p = subprocess.run([ARGS.converter, '--module-dir', ARGS.module_dir, '-f', 'UTF-8', '-o',
                            '/dev/full'], input=big, capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr, b'icvconv: /dev/full: write error: No space left on device\n')
        # A pipe whose reader is gone, with SIGPIPE ignored.
        script = (f'trap "" PIPE; {shlex.quote(ARGS.converter)} --module-dir '
                  f'{shlex.quote(ARGS.module_dir)} -f UTF-8 | head -c 1 > /dev/null; '
                  f'exit ${{PIPESTATUS[0]}}')
        p = subprocess.run(['bash', '-c', script], input=big, capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr, b'icvconv: standard output: write error: Broken pipe\n')

    def test_a_new_file_keeps_the_text_before_a_write_error(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, 'new')

            def small_files():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (300000, 300000))
            p = subprocess.run([ARGS.converter, '--module-dir', ARGS.module_dir, '-f', 'UTF-8',
                                '-o', out], input=b'abcdefgh' * (1 << 17), capture_output=True,
                               timeout=60, preexec_fn=small_files)
            self.assertEqual(p.returncode, 1)
            self.assertEqual(p.stderr.count(b'icvconv: '), 1, p.stderr)
            self.assertIn(b'write error', p.stderr)
            kept = read(out)
            self.assertTrue(kept and (b'abcdefgh' * (1 << 17)).startswith(kept), len(kept))
            self.assertEqual(os.listdir(d), ['new'])


class OutputThroughTheSystemsLinks(unittest.TestCase):
    """-o onto what the system names through links of its own, and into a
    file in a directory where nothing can be made beside it."""

    def test_dev_stdout_dev_fd_and_a_process_substitution(self):
        conv = f'{shlex.quote(ARGS.converter)} --module-dir {shlex.quote(ARGS.module_dir)} -f UTF-8'
        with tempfile.TemporaryDirectory() as d:
            got = os.path.join(d, 'got')
            for how in (f'{conv} -o /dev/stdout | cat > {got}',
                        f'{conv} -o /dev/fd/3 3> {got}',
                        f'{conv} -o /dev/fd/3 3>&1 | cat > {got}',
                        f'{conv} -o >(cat > {got}); wait',
                        f'{conv} -o /dev/stdout > {got}'):
                if os.path.exists(got):
                    os.unlink(got)
                p = subprocess.run(['bash', '-c', how], input=b'text\n', capture_output=True,
                                   timeout=60)
                for _ in range(100):  # a process substitution may end after the shell
                    if os.path.exists(got) and read(got):
                        break
                    time.sleep(0.02)
                self.assertEqual((p.returncode, p.stderr), (0, b''), how)
                self.assertEqual(read(got), b'text\n', how)
                self.assertEqual([n for n in os.listdir(d) if n != 'got'], [], how)

    def test_a_file_in_a_directory_where_nothing_can_be_made_beside_it(self):
        # A sticky directory stops a replacement only of a file the user
        # does not own: so only where root runs the converter as nobody
        # on root's files; a user's own file there is replaced as anywhere.
        for mode in (0o555, 0o1777) if os.geteuid() == 0 else (0o555,):
            with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as tmp:
                converter, module_dir, as_user = converter_as_nobody(self, d, tmp)
                os.chmod(d, 0o755)
                os.chmod(tmp, 0o777)
                src = os.path.join(tmp, 'in')
                write(src, b'new text\n')
                os.chmod(src, 0o644)
                out = os.path.join(d, 'writable')
                write(out, b'old')
                os.chmod(out, 0o666)
                os.chmod(d, mode)
                before = os.stat(out)
                try:
                    p = subprocess.run([converter, '--module-dir', module_dir, '-f',
                                        'UTF-8', '-o', out, src], capture_output=True, timeout=60,
                                       preexec_fn=as_user, env=dict(os.environ, TMPDIR=tmp))
                except PermissionError as e:
                    self.skipTest(f'the converter cannot run as another user here: {e}')
                finally:
                    os.chmod(d, 0o755)
                if p.returncode == 126 or (os.geteuid() == 0 and b'Permission denied' in p.stderr
                                           and b'icvconv' not in p.stderr):
                    self.skipTest('the converter cannot run as another user here')
                self.assertEqual((p.returncode, p.stderr), (0, b''), oct(mode))
                self.assertEqual(read(out), b'new text\n', oct(mode))
                self.assertEqual(os.stat(out).st_ino, before.st_ino)
                self.assertEqual(sorted(os.listdir(d)), ['writable'])
                self.assertEqual(sorted(os.listdir(tmp)), ['in'])



class EndsAndEscapes(unittest.TestCase):
    """What the module decides at the end of the text and about escapes,
    through the converter: a character cut by the end of the input gets the
    illegal policy, and escaping then restoring gives back exactly the
    bytes there were, into every target, injecting nothing."""

    def convert(self, source, target, data, *args, status=0):
        return run('-f', source, '-t', target, *args, stdin=data, check_status=status)

    def test_a_cut_last_character_gets_the_illegal_policy(self):
        cases = [
            # (source, target, input, policy, status, output)
            ('UTF-8', 'GB2312', b'A\xe2\x82', 'fail', 1, b'A'),
            ('UTF-8', 'GB2312', b'A\xe2\x82', 'discard', 1, b'A'),
            ('UTF-8', 'GB2312', b'A\xe2\x82', 'replace', 0, b'A?'),
            ('UTF-8', 'GB2312', b'A\xe2\x82', 'escape', 0, b'AIL--E2IL--82'),
            ('GB18030', 'UTF-8', b'\xd6\xd0\x81\x30', 'replace', 0, '中?'.encode()),
            ('GB18030', 'UTF-8', b'\xd6\xd0\x81\x30', 'escape', 0, '中IL--81IL--30'.encode()),
            ('GBK', 'UTF-8', b'a\x81', 'escape', 0, b'aIL--81'),
            ('UCS-4LE', 'GB2312', ucs4le('中') + b'\x41\x00', 'replace', 0, b'\xd6\xd0?'),
            ('UCS-4LE', 'GB2312', ucs4le('中') + b'\x41\x00', 'escape', 0,
             b'\xd6\xd0IL--41IL--00'),
        ]
        for source, target, data, policy, status, out in cases:
            for size in (None, 1, 2, 3):
                args = [f'--illegal={policy}'] + ([f'--buffer-size={size}'] if size else [])
                with self.subTest(source=source, policy=policy, size=size):
                    p = self.convert(source, target, data, *args, status=status)
                    self.assertEqual(p.stdout, out)
                    if policy == 'fail':
                        self.assertIn(b'incomplete character at end of input', p.stderr)
            if policy == 'replace':
                # The one-shot call replaces it the same way.
                p = self.convert(source, target, data, '--illegal=replace', '--one-shot')
                self.assertEqual(p.stdout, out)

    def test_a_file_with_a_cut_end_is_replaced_and_restores_to_itself(self):
        original = '啊 A'.encode() + b'\xe2\x82'
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, 'text')
            write(path, original)
            run('-f', 'UTF-8', '-t', 'GB2312', '--illegal=escape', '-o', path, path,
                check_status=0)
            self.assertEqual(read(path), b'\xb0\xa1 AIL--E2IL--82')
            run('-f', 'GB2312', '-t', 'UTF-8', '--restore=illegal', '-o', path, path,
                check_status=0)
            self.assertEqual(read(path), original)

    def test_escape_then_restore_gives_back_every_byte_into_every_target(self):
        # Text that reads as escapes, in both cases, characters without a
        # form in the narrower encodings, and illegal bytes.
        text = 'NI--41 À IL--FF ni--41 NI--e4NI--b8NI--ad 镕 € 😀 NI-NI--4'
        sources = {
            'UTF-8': text.encode() + b'\xff\xc0\xaf',
            'GB18030': text.encode('gb18030') + b'\x81\x30\xff',
            'GBK': text.replace('😀', '').replace('À', 'à').replace('€', '').encode('gbk') + b'\x81\x7f',
            'UCS-4LE': ucs4le(text) + cps(0xD800),
        }
        for source, target in (('UTF-8', 'GB2312'), ('UTF-8', 'GBK'), ('UTF-8', 'GB18030'),
                               ('GB18030', 'UTF-8'), ('GBK', 'UTF-8'), ('GB18030', 'UCS-4LE'),
                               ('UCS-4LE', 'GB2312'), ('UCS-4LE', 'GBK')):
            data = sources[source]
            for size in (None, 1, 5):
                sized = [f'--buffer-size={size}'] if size else []
                with self.subTest(source=source, target=target, size=size):
                    there = self.convert(source, target, data, '--illegal=escape',
                                         '--unmappable=escape', *sized).stdout
                    back = self.convert(target, source, there, '--restore=all', *sized).stdout
                    self.assertEqual(back, data)

    def test_look_alike_text_is_escaped_on_the_way_out(self):
        p = self.convert('UTF-8', 'GB2312', b'NI--41 IL--ff', '--unmappable=escape')
        self.assertEqual(p.stdout, b'NI--4EI--41 NI--49L--ff')
        p = self.convert('UCS-4LE', 'GB2312', ucs4le('NI--41'), '--illegal=escape')
        self.assertEqual(p.stdout, b'IL--4EIL--00IL--00IL--00I--41')
        # As the classic interface has it, with --raw-escapes.
        p = self.convert('UTF-8', 'GB2312', b'NI--41', '--unmappable=escape', '--raw-escapes')
        self.assertEqual(p.stdout, b'NI--41')

    def test_restoration_writes_only_whole_characters_of_the_target(self):
        cases = [
            # (source, target, text, what it becomes, what --raw-escapes makes of it)
            ('GB2312', 'UTF-8', b'/NI--C0NI--AF/', b'/NI--C0NI--AF/', b'/\xc0\xaf/'),
            ('GB2312', 'UTF-8', b'a NI--00 b', b'a NI--00 b', b'a \x00 b'),
            ('GB2312', 'UTF-8', b'NI--EDNI--A0NI--80', b'NI--EDNI--A0NI--80', b'\xed\xa0\x80'),
            ('GB2312', 'UTF-8', b'NI--FF', b'NI--FF', b'\xff'),
            ('GB2312', 'UTF-8', b'NI--E4NI--B8NI--AD!', '中!'.encode(), '中!'.encode()),
            ('GB2312', 'UTF-8', b'NI--e4NI--b8NI--ad', '中'.encode(), '中'.encode()),
            # A whole run or nothing: a valid character and a stray byte.
            ('GB2312', 'UTF-8', b'NI--E4NI--B8NI--ADNI--FF', b'NI--E4NI--B8NI--ADNI--FF',
             '中'.encode() + b'\xff'),
            # 镕's UTF-8 bytes into GBK would fuse with the next character.
            ('UTF-8', 'GBK', '朱NI--E9NI--95NI--95基'.encode(),
             '朱'.encode('gbk') + b'NI--E9NI--95NI--95' + '基'.encode('gbk'),
             '朱'.encode('gbk') + b'\xe9\x95\x95' + '基'.encode('gbk')),
            ('UTF-8', 'GBK', b'NI--E9NI--95', b'\xe9\x95', b'\xe9\x95'),
            # Five bytes would misalign UCS-4LE; four are a character.
            ('GB2312', 'UCS-4LE', b'NI--41', ucs4le('NI--41'), b'\x41'),
            ('GB2312', 'UCS-4LE', b'NI--41NI--00NI--00NI--00', ucs4le('A'), ucs4le('A')),
            ('GB2312', 'UCS-4LE', b'NI--00NI--D8NI--00NI--00', ucs4le('NI--00NI--D8NI--00NI--00'),
             b'\x00\xd8\x00\x00'),
            # IL-- escapes give back the bytes they name, as asked.
            ('GB2312', 'UTF-8', b'IL--FF', b'\xff', b'\xff'),
        ]
        for source, target, text, out, raw in cases:
            with self.subTest(text=text, target=target):
                p = self.convert(source, target, text, '--restore=all')
                self.assertEqual(p.stdout, out)
                p = self.convert(source, target, text, '--restore=all', '--raw-escapes')
                self.assertEqual(p.stdout, raw)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--converter', required=True)
    parser.add_argument('--module-dir', required=True)
    parser.add_argument('--samples', required=True)
    parser.add_argument('--translit-module-dir', required=True)
    parser.add_argument('--no-translit-module-dir', required=True)
    parser.add_argument('--foreign-module', required=True)
    parser.add_argument('--sanitized', action='store_true',
                        help='the converter is built with sanitizers: run it without valgrind')
    ARGS, rest = parser.parse_known_args()
    for name in ('converter', 'module_dir', 'samples', 'translit_module_dir',
                 'no_translit_module_dir', 'foreign_module'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    # The source encoding defaults to the locale's character set; these
    # tests name theirs (run() gives UCS-4LE unless told otherwise), and
    # the tests of the default set their own locale.
    os.environ['LC_ALL'] = 'C'
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
