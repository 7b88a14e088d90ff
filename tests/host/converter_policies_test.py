#!/usr/bin/env python3
"""The policies the converter asks the module for, what it writes and
counts being the module's, and the ends of texts and escapes."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import converter_support  # noqa: E402
from converter_support import ARGS, cps, read, run, ucs4le, write  # noqa: E402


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


if __name__ == '__main__':
    converter_support.main()
