#!/usr/bin/env python3
"""What icvconv takes as the source encoding when -f is not given, how it
names it, and what --one-shot says of the text after a NUL."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import converter_support  # noqa: E402
from converter_support import ARGS, read, write  # noqa: E402

HELLO = 'hello world 啊\n'
HELLO_GB2312 = b'hello world \xb0\xa1\n'


def run(*args, env, stdin=b'', module_dir=None, check_status=None):
    cmd = [ARGS.converter, '--module-dir', module_dir or ARGS.module_dir, *args]
    p = subprocess.run(cmd, input=stdin, capture_output=True, timeout=120, env=env)
    if check_status is not None and p.returncode != check_status:
        raise AssertionError(f'{cmd}: status {p.returncode}, stderr {p.stderr!r}')
    return p


def environment(**settings):
    """The caller's environment without its locale settings, and with these."""
    env = {k: v for k, v in os.environ.items() if k != 'LANG' and not k.startswith('LC_')}
    env.update(settings)
    return env


class Locales:
    """Locales compiled into a directory of their own (LOCPATH), for the
    character sets the system has no installed locale of. None where
    localedef or the locale sources are missing."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.made = {}

    def env(self, name, source, charmap, **settings):
        if name not in self.made:
            path = os.path.join(self.tmp.name, name)
            ok = shutil.which('localedef') is not None and shutil.which('locale') is not None
            ok = ok and subprocess.run(
                ['localedef', '-i', source, '-f', charmap, path],
                capture_output=True, timeout=120).returncode in (0, 1)
            env = environment(LOCPATH=self.tmp.name, LC_ALL=name)
            # The locale is usable when the C library gives its character set.
            ok = ok and subprocess.run(['locale', 'charmap'], capture_output=True, env=env,
                                       timeout=60).stdout == charmap.encode() + b'\n'
            self.made[name] = ok
        if not self.made[name]:
            return None
        return environment(LOCPATH=self.tmp.name, **settings)


LOCALES = None


def locale_env(test, name, source, charmap, **settings):
    env = LOCALES.env(name, source, charmap, **settings)
    if env is None:
        test.skipTest(f'cannot make the locale {name} here')
    return env


class DefaultSource(unittest.TestCase):
    def test_ascii_locales_read_the_input_as_utf8(self):
        # Cron jobs and containers run with an empty environment or the C
        # locale; a file converted in place there stays its text.
        for name, env in (('env -i', {}), ('C', environment(LC_ALL='C')),
                          ('POSIX', environment(LANG='POSIX')),
                          ('LC_ALL over LANG', environment(LANG='C.UTF-8', LC_ALL='C')),
                          ('LC_CTYPE', environment(LANG='C.UTF-8', LC_CTYPE='POSIX'))):
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                f = os.path.join(d, 'f')
                write(f, HELLO.encode())
                p = run('-t', 'GB2312', '-o', f, f, env=env)
                self.assertEqual((p.returncode, p.stderr), (0, b''))
                self.assertEqual(read(f), HELLO_GB2312)
                p = run('-t', 'GB2312', '--stats', env=env, stdin=HELLO.encode(), check_status=0)
                self.assertEqual(p.stdout, HELLO_GB2312)
                self.assertTrue(p.stderr.endswith(
                    b'; converted from UTF-8 (for the ASCII locale)\n'), p.stderr)
                # Read as UTF-8, what is not UTF-8 is refused, not made '?'.
                p = run('-t', 'GB2312', env=env, stdin=HELLO_GB2312)
                self.assertEqual((p.returncode, p.stdout), (1, b'hello world '))
                self.assertIn(b'byte offset 12: illegal input sequence', p.stderr)

    def test_the_locale_character_set_when_a_module_reads_it(self):
        cases = [
            # (environment, options, input, output, the source as --stats names it)
            (environment(LC_ALL='C.UTF-8'), ['-t', 'GBK'], HELLO.encode(), HELLO_GB2312,
             b"UTF-8 (the locale's character set)"),
            # LC_CTYPE decides, not the other categories.
            (environment(LC_ALL='', LANG='C', LC_CTYPE='C.UTF-8'), ['-t', 'GB18030'],
             HELLO.encode(), HELLO_GB2312, b"UTF-8 (the locale's character set)"),
            (environment(LC_ALL='C'), ['-f', 'UTF-32LE', '-t', 'GB2312'],
             HELLO.encode('utf-32-le'), HELLO_GB2312, b"'UCS-4LE'"),
        ]
        gb = locale_env(self, 'zh_CN.GB2312', 'zh_CN', 'GB2312', LC_ALL='zh_CN.GB2312')
        cases.append((gb, ['-t', 'UTF-8'], HELLO_GB2312, HELLO.encode(),
                      b"GB2312 (the locale's character set)"))
        for env, args, text, out, source in cases:
            with self.subTest(args=args, source=source):
                p = run(*args, '--stats', env=env, stdin=text, check_status=0)
                self.assertEqual(p.stdout, out)
                self.assertTrue(p.stderr.endswith(b'; converted from ' + source + b'\n'),
                                p.stderr)

    def test_without_a_module_from_the_locale_nothing_is_guessed_or_touched(self):
        with tempfile.TemporaryDirectory() as only_ucs4:
            # A module from UCS-4LE is there, but no text is taken for UCS-4LE
            # unless named.
            shutil.copy(os.path.join(ARGS.module_dir, 'UCS-4LE%GB2312.so'), only_ucs4)
            cases = [
                (environment(LC_ALL='C.UTF-8'), ['-t', 'UCS-4LE'], ARGS.module_dir,
                 b"icvconv: the locale's character set UTF-8 has no module to UCS-4LE; "
                 b"name the source with -f\n", 'GB2312', HELLO_GB2312),
                (environment(LC_ALL='C.UTF-8'), ['-t', 'GB2312'], only_ucs4,
                 b"icvconv: the locale's character set UTF-8 has no module to GB2312; "
                 b"name the source with -f\n", 'UCS-4LE', HELLO.encode('utf-32-le')),
                ({}, ['-t', 'gb2312'], only_ucs4,
                 b"icvconv: the locale's character set ANSI_X3.4-1968 (read as UTF-8) has no "
                 b"module to GB2312; name the source with -f\n", 'UCS-4LE',
                 HELLO.encode('utf-32-le')),
            ]
            latin1 = locale_env(self, 'en_US.ISO-8859-1', 'en_US', 'ISO-8859-1',
                                LC_ALL='en_US.ISO-8859-1')
            cases.append((latin1, ['-t', 'GB2312'], ARGS.module_dir,
                          b"icvconv: the locale's character set ISO-8859-1 has no module to "
                          b"GB2312; name the source with -f\n", 'UTF-8', HELLO.encode()))
            for env, args, module_dir, said, named, text in cases:
                with self.subTest(args=args, said=said), tempfile.TemporaryDirectory() as d:
                    if env is not None and not env:
                        # An empty environment has its C library's name for
                        # ASCII, whichever it is.
                        if shutil.which('locale'):
                            charmap = subprocess.run(['locale', 'charmap'], capture_output=True,
                                                     env={}, timeout=60).stdout.strip()
                            said = said.replace(b'ANSI_X3.4-1968', charmap)
                    old, new = os.path.join(d, 'old'), os.path.join(d, 'new')
                    write(old, b'precious\n')
                    for out in (old, new, '-'):
                        p = run(*args, '-o', out, env=env, module_dir=module_dir,
                                stdin=HELLO.encode('utf-32-le'))
                        self.assertEqual((p.returncode, p.stdout, p.stderr), (1, b'', said))
                    self.assertEqual(read(old), b'precious\n')
                    self.assertEqual(sorted(os.listdir(d)), ['old'])
                    # Named, the source is taken whatever the locale.
                    p = run(*args, '-f', named, env=env, module_dir=module_dir, stdin=text,
                            check_status=0)
                    self.assertEqual(p.stderr, b'')

    def test_messages_name_the_source_as_it_was_taken(self):
        utf8 = environment(LC_ALL='C.UTF-8')
        with tempfile.TemporaryDirectory() as d:
            write(os.path.join(d, 'UTF-8%KOI8-U.so'), b'not a library')
            for env, args, said in (
                    (utf8, [], b"icvconv: cannot load the module for UTF-8 (the locale's "
                               b"character set) to 'KOI8-U': "),
                    ({}, [], b"icvconv: cannot load the module for UTF-8 (for the ASCII "
                             b"locale) to 'KOI8-U': "),
                    (utf8, ['-f', 'utf8'], b"icvconv: cannot load the module for 'UTF-8' to "
                                           b"'KOI8-U': ")):
                with self.subTest(args=args, said=said):
                    p = run('-t', 'KOI8-U', *args, env=env, module_dir=d, check_status=1)
                    self.assertTrue(p.stderr.startswith(said), p.stderr)
        # The help says what the default is, without a fallback.
        p = run('--help', env=utf8, check_status=0)
        self.assertIn(b'ASCII locale', p.stdout)
        self.assertNotIn(b'UCS-4LE)', p.stdout)


class OneShotNul(unittest.TestCase):
    def test_text_after_a_nul_is_named_as_not_converted(self):
        env = environment(LC_ALL='C.UTF-8')
        warning = (b'icvconv: warning: standard input: line %d: the text after the NUL at byte '
                   b'offset %d was not converted (%d byte%s); --skip-nul drops NULs instead\n')
        cases = [
            # (options, input, output, (line, offset, bytes lost) or None)
            (['-f', 'UTF-8'], b'hello\0world\n', b'hello', (1, 5, 6)),
            (['-f', 'UTF-8'], b'a\nb\n\xe5\x95\x8a\0d', b'a\nb\n\xb0\xa1', (3, 7, 1)),
            (['-f', 'UTF-8'], b'\0\0', b'', (1, 0, 1)),
            ([], b'x\0y', b'x', (1, 1, 1)),
            (['-f', 'UCS-4LE'], 'ab\0cd'.encode('utf-32-le'), b'ab', (1, 8, 8)),
            # A cut character after the NUL is text not converted too.
            (['-f', 'UCS-4LE'], 'a\0'.encode('utf-32-le') + b'b\0', b'a', (1, 4, 2)),
            (['-f', 'GB2312', '-t', 'UTF-8'], b'\xb0\xa1\0\xb0\xa1', '啊'.encode(), (1, 2, 2)),
            (['-f', 'UTF-8', '--illegal=replace'], b'a\xffb\0\xff', b'a?b', (1, 3, 1)),
            # A NUL that ends the input ends the string as C ends one.
            (['-f', 'UTF-8'], b'hello\0', b'hello', None),
            (['-f', 'UCS-4LE'], 'hi\0'.encode('utf-32-le'), b'hi', None),
            (['-f', 'UTF-8'], b'hello', b'hello', None),
            (['-f', 'UTF-8', '-s'], b'hello\0world', b'hello', None),
            (['-f', 'UTF-8', '--skip-nul'], b'hello\0world', b'helloworld', None),
        ]
        for args, text, out, lost in cases:
            with self.subTest(args=args, text=text):
                p = run('--one-shot', *args, env=env, stdin=text)
                # The exit status is the conversion's: the text up to the NUL
                # converted.
                self.assertEqual((p.returncode, p.stdout), (0, out), p.stderr)
                if lost is None:
                    self.assertNotIn(b'NUL', p.stderr)
                else:
                    line, offset, n = lost
                    self.assertTrue(p.stderr.startswith(
                        warning % (line, offset, n, b'' if n == 1 else b's')), p.stderr)
                    self.assertEqual(p.stderr.count(b'NUL'), 2, p.stderr)
                if '--illegal=replace' not in args:
                    self.assertEqual(p.stderr.count(b'\n'), 0 if lost is None else 1, p.stderr)

    def test_each_input_is_warned_of_by_name_and_the_statistics_still_come(self):
        env = environment(LC_ALL='C.UTF-8')
        with tempfile.TemporaryDirectory() as d:
            a, b, c = (os.path.join(d, n) for n in 'abc')
            write(a, b'one\0two')
            write(b, b'three')
            write(c, b'four\n\0\0five')
            out = os.path.join(d, 'out')
            p = run('--one-shot', '--stats', '-o', out, a, b, c, env=env, check_status=0)
            self.assertEqual(read(out), b'onethreefour\n')
            lines = p.stderr.decode().splitlines()
            self.assertEqual(lines[:2], [
                f'icvconv: warning: {a}: line 1: the text after the NUL at byte offset 3 was '
                'not converted (3 bytes); --skip-nul drops NULs instead',
                f'icvconv: warning: {c}: line 2: the text after the NUL at byte offset 5 was '
                'not converted (5 bytes); --skip-nul drops NULs instead'])
            self.assertTrue(lines[2].startswith('icvconv: statistics: 23 bytes read, 13 bytes '
                                                'written'), lines)
            self.assertTrue(lines[2].endswith("converted from UTF-8 (the locale's character "
                                              "set)"), lines)
            self.assertEqual(len(lines), 3)


def main():
    global LOCALES
    rest = converter_support.parse_command_line('converter', 'module-dir')
    LOCALES = Locales()
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        LOCALES.tmp.cleanup()


if __name__ == '__main__':
    main()
