#!/usr/bin/env python3
"""End-to-end tests of the icvconv converter and the module it loads."""
import argparse
import ctypes
import ctypes.util
import os
import pty
import subprocess
import sys
import tempfile
import unittest

ARGS = None
FORTUNES = '/usr/share/games/fortunes'


def ucs4le(text):
    return text.encode('utf-32-le')


def cps(*values):
    return b''.join(v.to_bytes(4, 'little') for v in values)


def run(*args, stdin=b'', check_status=None):
    cmd = [ARGS.converter, '--module-dir', ARGS.module_dir, *args]
    p = subprocess.run(cmd, input=stdin, capture_output=True, timeout=120)
    if check_status is not None and p.returncode != check_status:
        raise AssertionError(f'{cmd}: status {p.returncode}, stderr {p.stderr!r}')
    return p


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
        self.assertIn(b'line 2, byte offset 3: illegal input sequence (bytes B0 41)', p.stderr)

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
        self.assertEqual(p.stdout.decode().split('\n')[:4], ['GB2312 -> UCS-4LE', 'GB2312 -> UTF-8',
                                                            'UCS-4LE -> GB2312', 'UTF-8 -> GB2312'])
        p = run('-s', stdin=ucs4le('\u00c0'), check_status=0)
        self.assertEqual(p.stderr, b'')
        p = run('--stats', '-c', stdin=ucs4le('A\u00c0') + cps(0xD800), check_status=1)
        self.assertIn(b'statistics: 12 bytes read, 1 bytes written, 1 characters without a form '
                      b'in GB2312 omitted, 1 illegal input sequences omitted', p.stderr)
        self.assertTrue(run('--version', check_status=0).stdout.startswith(b'icvconv '))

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
            (['--illegal=replace', '--unmappable=transliterate'], 0, b'A?\xb0\xa1?B'),
            (['--illegal=replace', '-t', 'GB2312//TRANSLIT'], 0, b'A?\xb0\xa1?B'),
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
        data = ucs4le('xNI--E4NI--B8NI--ADIL--41y')
        self.assertEqual(self.convert('--restore=non-id', data=data).stdout,
                         b'x\xe4\xb8\xadIL--41y')
        self.assertEqual(self.convert('--restore=illegal', data=data).stdout,
                         b'xNI--E4NI--B8NI--ADAy')
        self.assertEqual(self.convert('--restore=all', data=data).stdout, b'x\xe4\xb8\xadAy')
        # Split inside an escape by a small buffer, it is still restored.
        self.assertEqual(self.convert('--restore=all', '--buffer-size', '7', data=data).stdout,
                         b'x\xe4\xb8\xadAy')

    def test_escapes_round_trip_to_the_original_bytes(self):
        text = 'A\u00c0啊\u20ac'
        escaped = self.convert('--unmappable=escape', data=ucs4le(text)).stdout
        self.assertEqual(escaped, b'ANI--C0NI--00NI--00NI--00\xb0\xa1NI--ACNI--20NI--00NI--00')
        restored = self.convert('--restore=non-id', '-f', 'UCS-4LE',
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
        p = run('-s', '-t', 'GB2312//TRANSLIT', stdin=ucs4le('說'))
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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--converter', required=True)
    parser.add_argument('--module-dir', required=True)
    parser.add_argument('--samples', required=True)
    parser.add_argument('--translit-module-dir', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
