#!/usr/bin/env python3
"""What the converter says: its errors, messages, statistics, progress and
exit statuses, and its command line."""
import os
import pty
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import converter_support  # noqa: E402
from converter_support import ARGS, cps, read, run, sample, ucs4le, write  # noqa: E402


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
        self.assertEqual(pairs, sorted(f'{a} -> {b}'
                                       for cjk in ('GB18030', 'GB2312', 'GBK', 'BIG5-HKSCS')
                                       for a, b in ((cjk, 'UCS-4LE'), (cjk, 'UTF-8'),
                                                    ('UCS-4LE', cjk), ('UTF-8', cjk))))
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
        text = sample()
        gb = run('-s', stdin=ucs4le(text), check_status=0).stdout
        back = run('-f', 'GB2312', '-t', 'UCS-4LE', stdin=gb, check_status=0).stdout
        self.assertEqual(back.decode('utf-32-le'), gb.decode('gb18030'))

    def test_exit_statuses(self):
        self.assertEqual(run(stdin=ucs4le('A')).returncode, 0)
        self.assertEqual(run(stdin=cps(0xD800)).returncode, 1)
        self.assertEqual(run('-c', stdin=ucs4le('\u00c0')).returncode, 1)
        self.assertEqual(run('-t', 'EBCDIC').returncode, 1)
        self.assertEqual(run('--bogus').returncode, 2)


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


if __name__ == '__main__':
    converter_support.main()
