"""What the converter's end-to-end tests share: the converter and its
arguments, texts in UCS-4LE, the converter run as another user, the host's
own converter to compare with, files, input fed in small writes, and the
command line every one of those test files takes."""
import argparse
import ctypes
import ctypes.util
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# What the command line gives: main() fills it in place, so that the name
# imported from here sees it.
ARGS = argparse.Namespace()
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


def sample():
    """The excerpt of classical verse in samples/, as text."""
    with open(os.path.join(ARGS.samples, 'tang300-excerpt.txt'), encoding='utf-8') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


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


# The files and directories every converter_*_test.py is given.
PATHS = ('converter', 'module-dir', 'samples', 'translit-module-dir', 'no-translit-module-dir',
         'foreign-module')


def parse_command_line(*paths):
    """Parses the command line into ARGS: each of `paths` an option that
    names a file or directory, required and made absolute, --sanitized and
    --pairings.
    Returns the rest, for unittest."""
    parser = argparse.ArgumentParser()
    for path in paths:
        parser.add_argument('--' + path, required=True)
    parser.add_argument('--sanitized', action='store_true',
                        help='the converter is built with sanitizers: run it without valgrind')
    parser.add_argument('--pairings', type=lambda text: text.split(','), default=[],
                        help='the modules of the table of pairings, FROM%%TO, comma-separated')
    args, rest = parser.parse_known_args()
    vars(ARGS).update(vars(args))
    for path in paths:
        name = path.replace('-', '_')
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    return rest


def main(*paths):
    """Parses the command line into ARGS (`paths`, else PATHS) and runs the
    tests of the file run."""
    rest = parse_command_line(*(paths or PATHS))
    # The source encoding defaults to the locale's character set; these
    # tests name theirs (run() gives UCS-4LE unless told otherwise), and
    # the tests of the default set their own locale.
    os.environ['LC_ALL'] = 'C'
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
