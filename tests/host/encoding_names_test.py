#!/usr/bin/env python3
"""The names and aliases icvconv accepts and lists, and what it knows of an
encoding by its name (how its text is stored, whether it has a byte-order
mark): all of it the family's descriptors say, and for a name of no
encoding of the family (a module built elsewhere) nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import converter_support  # noqa: E402
from converter_support import ARGS  # noqa: E402

# The text of every test, and Python's codec of each encoding the listing
# may name.
TEXT = '啊A\n'
CODECS = {'UCS-4LE': 'utf-32-le', 'UTF-8': 'utf-8', 'GB2312': 'gb2312', 'GBK': 'gbk',
          'GB18030': 'gb18030', 'BIG5': 'cp950',
          'BIG5-HKSCS': 'big5hkscs'}


def run(*args, stdin=b'', module_dir=None, check_status=None):
    cmd = [ARGS.converter, '--module-dir', module_dir or ARGS.module_dir, *args]
    p = subprocess.run(cmd, input=stdin, capture_output=True, timeout=120)
    if check_status is not None and p.returncode != check_status:
        raise AssertionError(f'{cmd}: status {p.returncode}, stderr {p.stderr!r}')
    return p


def ucs4le(text):
    return text.encode('utf-32-le')


class Names(unittest.TestCase):
    def listing(self):
        """The pairs of -l, and the aliases it lists by encoding, in order."""
        out = run('-l', check_status=0).stdout.decode()
        pairs_text, _, aliases_text = out.partition('\n\nAliases:\n')
        pairs = [tuple(line.split(' -> ')) for line in pairs_text.splitlines()]
        aliases = {}
        for line in aliases_text.splitlines():
            name, sep, rest = line.partition(': ')
            self.assertEqual(sep, ': ', line)
            self.assertNotIn(name, aliases, 'listed twice')
            aliases[name] = rest.split(', ')
        return pairs, aliases

    def test_the_listing_names_each_encoding_of_its_pairs_once(self):
        pairs, aliases = self.listing()
        self.assertEqual(list(aliases), sorted({name for pair in pairs for name in pair}))
        self.assertEqual(set(aliases), set(CODECS))
        spellings = [n.upper() for name, more in aliases.items() for n in [name] + more]
        self.assertEqual(len(spellings), len(set(spellings)), spellings)

    def test_every_name_and_alias_converts_as_its_encoding(self):
        pairs, aliases = self.listing()
        for source, target in pairs:
            data = TEXT.encode(CODECS[source])
            want = run('--stats', '-f', source, '-t', target, stdin=data, check_status=0)
            self.assertEqual(want.stdout, TEXT.encode(CODECS[target]))
            spelled = [(s, target) for s in [source] + aliases[source]] + \
                      [(source, t) for t in aliases[target]]
            for s, t in spelled:
                # Messages and statistics name the encoding, however spelled.
                for spell in (str.lower, str.upper, str.title):
                    p = run('--stats', '-f', spell(s), '-t', spell(t), stdin=data)
                    self.assertEqual((p.returncode, p.stdout, p.stderr),
                                     (0, want.stdout, want.stderr), (spell(s), spell(t)))
                p = run('--one-shot', '-f', s, '-t', t, stdin=data, check_status=0)
                self.assertEqual(p.stdout, want.stdout, (s, t))
                p = run('-f', s, '-t', t + '//IGNORE', stdin=data, check_status=0)
                self.assertEqual(p.stdout, want.stdout, (s, t))

    def test_an_error_shows_the_character_as_its_units_hold_it(self):
        cases = [
            # UCS-4LE's units are code points; UTF-8's and GB2312's bytes.
            ('utf-32le', ucs4le('A\n') + (0xD800).to_bytes(4, 'little'),
             b'line 2, byte offset 8: illegal input sequence (U+D800)'),
            ('utf8', b'A\n\xed\xa0\x80', b'line 2, byte offset 2: illegal input sequence (byte ED)'),
            ('euc-cn', b'\n\nA\xb0', b'line 3, byte offset 3: incomplete character at end of '
                                     b'input (byte B0)'),
        ]
        for source, data, message in cases:
            target = 'GB2312' if source != 'euc-cn' else 'UTF-8'
            for more in ([], ['--buffer-size=1'], ['--one-shot']):
                p = run('-f', source, '-t', target, *more, stdin=data, check_status=1)
                self.assertIn(message, p.stderr, (source, more))

    def test_marks_of_a_one_shot_call_are_counted_where_the_source_has_none(self):
        cases = [
            # (source, input, target, output, marks)
            ('GB2312', b'\xb0\xa1', 'UTF-8', '啊'.encode(), b'0 byte-order marks'),
            # GB 18030's form of U+FEFF is a character, not a mark.
            ('GB18030', b'\x84\x31\x95\x33A', 'UTF-8', '\ufeffA'.encode(), b'0 byte-order marks'),
            ('euc-cn', b'A', 'UCS-4LE', ucs4le('A'), b'0 byte-order marks'),
            # The call does not say what it dropped.
            ('UTF-8', b'\xef\xbb\xbfA', 'GB18030', b'A', b'uncounted byte-order marks'),
            ('UCS-4LE', ucs4le('\ufeffA\ufeff'), 'GBK', b'A', b'uncounted byte-order marks'),
        ]
        for source, data, target, out, marks in cases:
            p = run('--one-shot', '--stats', '-f', source, '-t', target, stdin=data,
                    check_status=0)
            self.assertEqual(p.stdout, out, source)
            self.assertIn(marks + b' dropped', p.stderr, source)
        # Streamed, the module counts them.
        p = run('--stats', '-f', 'UTF-8', '-t', 'GB2312', stdin=b'\xef\xbb\xbfA', check_status=0)
        self.assertIn(b'1 byte-order mark dropped', p.stderr)


class ForeignNames(unittest.TestCase):
    """A module built elsewhere (UCS-4LE to ISO-8859-1) under a name of the
    family and under one of its own."""

    def test_names_not_of_the_family_are_used_as_given(self):
        # Found under the name given, case and all; its text taken for bytes
        # (the converter knows nothing of it), its marks left uncounted.
        text = ucs4le('Aé\n') + (0xD800).to_bytes(4, 'little') + ucs4le('z')
        with tempfile.TemporaryDirectory() as d:
            for name in ('X-Foreign%ISO-8859-1.so', 'UCS-4LE%ISO-8859-1.so'):
                shutil.copy(ARGS.foreign_module, os.path.join(d, name))
            for source in ('X-Foreign', 'UCS-4LE', 'utf-32le'):
                p = run('-f', source, '-t', 'ISO-8859-1', '--stats', stdin=text, module_dir=d)
                self.assertEqual((p.returncode, p.stdout), (1, 'Aé\n'.encode('latin-1')), source)
                self.assertIn(b'line 2, byte offset 12: illegal input sequence\n', p.stderr)
                self.assertIn(b'uncounted byte-order marks dropped', p.stderr)
            p = run('-f', 'x-foreign', '-t', 'ISO-8859-1', stdin=text, module_dir=d)
            self.assertEqual((p.returncode, p.stdout), (1, b''))
            self.assertIn(b"conversion from 'x-foreign' to 'ISO-8859-1' is not supported",
                          p.stderr)
            p = run('-l', module_dir=d, check_status=0)
            self.assertEqual(p.stdout, b'UCS-4LE -> ISO-8859-1\nX-Foreign -> ISO-8859-1\n'
                                       b'\nAliases:\nUCS-4LE: UTF-32LE\n')


if __name__ == '__main__':
    rest = converter_support.parse_command_line('converter', 'module-dir', 'foreign-module')
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
