#!/usr/bin/env python3
"""The converter on real text, whatever the buffer size and however the
input arrives, and the results of a module of another design."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import converter_support  # noqa: E402
from converter_support import (  # noqa: E402
    ARGS, FORTUNES, BY_DESIGN, compare_with_host, cps, feed_in_small_writes, run, sample,
    ucs4le, write)


class RealText(unittest.TestCase):
    def test_sample_matches_the_host_but_for_the_mapping_of_0xA1A4_and_0xA1AA(self):
        differing = compare_with_host(self, sample())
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
        data = ucs4le(sample()[:300]) + cps(0xFEFF, 0xC0, 0x41)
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


if __name__ == '__main__':
    converter_support.main()
