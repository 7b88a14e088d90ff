#!/usr/bin/env python3
"""-o as callers rely on it: a descriptor the converter was given is written
as it is open, and a regular file is replaced all or nothing, also where the
new text is copied into it in place."""
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import converter_support  # noqa: E402
from converter_support import ARGS, converter_as_nobody, read, write  # noqa: E402

# Long enough to take many writes; every character has a GB2312 form.
TEXT = ('床前明月光，疑是地上霜。举头望明月，低头思故乡。\n' * 6000).encode('utf-8')
GB = TEXT.decode('utf-8').encode('gb2312')


def converter(*args):
    return [ARGS.converter, '--module-dir', ARGS.module_dir, '-f', 'UTF-8', '-t', 'GB2312', *args]


class Descriptors(unittest.TestCase):
    """A name of a descriptor, however reached, is that descriptor: written
    from its offset, with its own O_APPEND, never truncated, reopened or
    replaced by a file found through /proc."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.d = self.dir.name
        self.input = os.path.join(self.d, 'in')
        write(self.input, TEXT)

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.d, name)

    def test_every_name_of_a_descriptor_writes_at_its_offset(self):
        old = bytes(range(256)) * 4000  # longer than the text: what follows it stays
        at = 1001
        # (what -o names, with {fd} for the descriptor's number; which
        # descriptor of the converter holds the file; links to make)
        rel = os.path.relpath('/dev/stdout', self.d)
        cases = [
            ('/dev/stdout', 1, []),
            ('/dev/fd/1', 1, []),
            ('/proc/self/fd/1', 1, []),
            ('/proc/thread-self/fd/1', 1, []),
            ('//dev//stdout', 1, []),
            ('/dev/./fd/../fd/1', 1, []),
            ('/dev/stderr', 2, []),
            ('/dev/fd/{fd}', None, []),
            ('/proc/self/fd/{fd}', None, []),
            ('{d}/to-stdout', 1, [('to-stdout', '/dev/stdout')]),
            ('{d}/relative', 1, [('relative', rel)]),
            ('{d}/chain', None, [('chain', 'middle'), ('middle', '/dev/fd/{fd}')]),
            ('{d}/fds/{fd}', None, [('fds', '/proc/self/fd')]),
        ]
        for name, which, links in cases:
            with self.subTest(name):
                out = self.path('out')
                write(out, old)
                before = os.stat(out)
                fd = os.open(out, os.O_WRONLY)
                try:
                    os.lseek(fd, at, os.SEEK_SET)
                    for link, target in links:
                        os.symlink(target.format(fd=fd), self.path(link))
                    how = {'stdout': subprocess.PIPE, 'stderr': subprocess.PIPE, 'pass_fds': ()}
                    if which == 1:
                        how['stdout'] = fd
                    elif which == 2:
                        how['stderr'] = fd
                    else:
                        how['pass_fds'] = (fd,)
                    p = subprocess.run(converter('-o', name.format(fd=fd, d=self.d), self.input),
                                       timeout=60, **how)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertEqual(os.lseek(fd, 0, os.SEEK_CUR), at + len(GB))
                finally:
                    os.close(fd)
                    for link, _ in links:
                        os.unlink(self.path(link))
                self.assertEqual(read(out), old[:at] + GB + old[at + len(GB):])
                self.assertEqual(os.stat(out).st_ino, before.st_ino)
                self.assertEqual(sorted(os.listdir(self.d)), ['in', 'out'])

    def test_the_shells_redirections_are_kept(self):
        conv = ' '.join(shlex.quote(a) for a in converter())
        inp = shlex.quote(self.input)
        # (what the shell runs with out holding "old\n", what out then holds)
        cases = [
            (f'{{ echo header; {conv} -o /dev/stdout {inp}; echo footer; }} > out',
             b'header\n' + GB + b'footer\n'),
            (f'{conv} -o /dev/stdout {inp} >> out', b'old\n' + GB),
            (f'{{ echo one; {conv} -o /dev/fd/5 {inp}; echo two; }} 5>> out >&5',
             b'old\none\n' + GB + b'two\n'),
            (f'{conv} -o /dev/fd/6 {inp} 6>> out; {conv} -o /dev/stderr {inp} 2>> out',
             b'old\n' + GB + GB),
            # Read and written from its start, never truncated.
            (f'{conv} -o /dev/stdout {shlex.quote(self.path("short"))} 1<> out', b'\xb6\xccd\n'),
        ]
        for script, expected in cases:
            with self.subTest(script):
                write(self.path('out'), b'old\n')
                write(self.path('short'), '短'.encode('utf-8'))
                p = subprocess.run(['bash', '-c', script], cwd=self.d, capture_output=True,
                                   timeout=60)
                self.assertEqual((p.returncode, p.stderr), (0, b''), script)
                self.assertEqual(read(self.path('out')), expected)
                self.assertEqual(sorted(os.listdir(self.d)), ['in', 'out', 'short'])

    def test_o_append_writes_at_the_end_whatever_the_offset(self):
        out = self.path('out')
        write(out, b'old\n')
        fd = os.open(out, os.O_WRONLY | os.O_APPEND)
        try:
            os.lseek(fd, 0, os.SEEK_SET)
            p = subprocess.run(converter('-o', f'/dev/fd/{fd}', self.input), pass_fds=(fd,),
                               capture_output=True, timeout=60)
        finally:
            os.close(fd)
        self.assertEqual((p.returncode, p.stderr), (0, b''))
        self.assertEqual(read(out), b'old\n' + GB)

    def test_a_deleted_file_open_on_a_descriptor_is_written(self):
        conv = ' '.join(shlex.quote(a) for a in converter())
        script = (f'exec 7> gone && rm gone && {conv} -o /dev/fd/7 {shlex.quote(self.input)} && '
                  'cat /dev/fd/7')
        p = subprocess.run(['bash', '-c', script], cwd=self.d, capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b''))
        self.assertEqual(p.stdout, GB)
        self.assertEqual(os.listdir(self.d), ['in'])

    def test_a_descriptor_not_open_for_writing_is_an_error_naming_it(self):
        os.symlink('/dev/fd/9', self.path('to-nine'))
        readonly = os.open(self.input, os.O_RDONLY)
        try:
            cases = [
                ('/dev/fd/9', (), b'/dev/fd/9: descriptor 9 is not open'),
                ('/proc/self/fd/9', (), b'/proc/self/fd/9: descriptor 9 is not open'),
                (self.path('to-nine'), (), b'to-nine: descriptor 9 is not open'),
                (f'/dev/fd/{readonly}', (readonly,),
                 f'/dev/fd/{readonly}: descriptor {readonly} is not open for writing'.encode()),
            ]
            for name, fds, message in cases:
                with self.subTest(name):
                    p = subprocess.run(converter('-o', name, self.input), capture_output=True,
                                       pass_fds=fds, timeout=60)
                    self.assertEqual(p.returncode, 1)
                    self.assertEqual(p.stdout, b'')
                    self.assertIn(message, p.stderr)
                    self.assertTrue(p.stderr.startswith(b'icvconv: '), p.stderr)
                    self.assertEqual(sorted(os.listdir(self.d)), ['in', 'to-nine'])
                    self.assertEqual(read(self.input), TEXT)
        finally:
            os.close(readonly)

    def test_messages_still_reach_standard_error_when_it_is_the_output(self):
        bad = self.path('bad')
        write(bad, '中文'.encode('utf-8') + b'\xff')
        out = self.path('out')
        with open(out, 'wb') as f:
            f.write(b'log\n')
            f.flush()
            p = subprocess.run(converter('-o', '/dev/stderr', '--stats', self.input, bad),
                               stderr=f, stdout=subprocess.PIPE, timeout=60)
        self.assertEqual(p.returncode, 1)
        got = read(out)
        # The messages and the text share the file, none lost or cut into.
        message = b'icvconv: ' + bad.encode() + b': line 1, byte offset 6: illegal input sequence'
        self.assertTrue(got.startswith(b'log\n'), got[:80])
        rest = got[4:]
        at = rest.index(message)
        rest = rest[:at] + rest[rest.index(b'\n', at) + 1:]
        self.assertTrue(rest.startswith(GB + '中文'.encode('gb2312') + b'icvconv: statistics: '),
                        rest[-200:])
        self.assertEqual(rest.count(b'\n'), GB.count(b'\n') + 1)


def copy_for(as_user, converter_path, library):
    """The preloaded library where the converter can load it: beside the
    converter's copy when root runs it as nobody."""
    if as_user is None:
        return library
    path = os.path.join(os.path.dirname(converter_path), os.path.basename(library))
    shutil.copy(library, path)
    os.chmod(path, 0o755)
    return path


class InPlace(unittest.TestCase):
    """A file in a directory where nothing can be made beside it gets the new
    text copied into it, all or nothing: with its room reserved first, or its
    old text kept in TMPDIR and put back when writing fails, or not at all.
    Root runs the converter as nobody on root's files (root itself may make
    files anywhere); another user runs it on its own files in its own
    directory, closed to it."""

    OLD = ('旧文' * 50000).encode('utf-8')  # 300,000 bytes
    NEW = TEXT * 3  # 882,000 bytes in GB2312
    NEW_GB = GB * 3

    def setUp(self):
        self.dirs = [tempfile.TemporaryDirectory() for _ in range(3)]
        self.d, self.tmp, self.inputs = (t.name for t in self.dirs)
        self.conv, self.module_dir, self.as_user = converter_as_nobody(self, self.d, self.tmp,
                                                                      self.inputs)
        for d in (self.tmp,):
            os.chmod(d, 0o777)
        os.chmod(self.inputs, 0o755)
        self.out = os.path.join(self.d, 'out')
        self.input = os.path.join(self.inputs, 'in')
        write(self.input, TEXT)
        os.chmod(self.input, 0o644)

    def tearDown(self):
        os.chmod(self.d, 0o755)
        for t in self.dirs:
            t.cleanup()

    def run_in_place(self, text=NEW, old=OLD, mode=0o666, env=None, limit=None, dir_mode=0o555):
        write(self.input, text)
        write(self.out, old)
        os.chmod(self.out, mode)
        os.chmod(self.d, dir_mode)
        self.before = os.stat(self.out)
        environment = dict(os.environ, TMPDIR=self.tmp, **(env or {}))
        if 'LD_PRELOAD' in (env or {}):
            environment['LD_PRELOAD'] = copy_for(self.as_user, self.conv, env['LD_PRELOAD'])
            environment['ASAN_OPTIONS'] = 'verify_asan_link_order=0'

        def start():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            if self.as_user is not None:
                self.as_user()
        try:
            p = subprocess.run([self.conv, '--module-dir', self.module_dir, '-f', 'UTF-8', '-o',
                                self.out, self.input], capture_output=True, timeout=60,
                               preexec_fn=start, env=environment)
        except PermissionError as e:
            self.skipTest(f'the converter cannot run as another user here: {e}')
        finally:
            os.chmod(self.d, 0o755)
            os.chmod(self.out, 0o644)
        if p.returncode == 126:
            self.skipTest('the converter cannot run as another user here')
        return p

    def assert_untouched(self, p, old=OLD, times=False):
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(read(self.out), old)
        after = os.stat(self.out)
        self.assertEqual((after.st_ino, after.st_size), (self.before.st_ino, self.before.st_size))
        if times:
            self.assertEqual(after.st_mtime_ns, self.before.st_mtime_ns)
        self.assertIn(b'left as it was', p.stderr)
        self.assertEqual(p.stderr.count(b'icvconv: '), p.stderr.count(b'\n'), p.stderr)
        self.assertEqual(os.listdir(self.d), ['out'])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_write_that_fails_puts_the_old_text_back(self):
        # The disk's room ends inside the new text: where the file system
        # reserves room, and where it cannot. A sticky directory lets nobody
        # make the new text beside root's file but not rename it over it.
        rooms = (len(self.OLD), len(self.OLD) + 4321, len(self.NEW_GB) - 1)
        sticky = (0o1777,) if os.geteuid() == 0 else ()
        for dir_mode in (0o555,) + sticky:
            for reserve in ('real', 'unsupported'):
                for room in rooms:
                    with self.subTest(dir=oct(dir_mode), reserve=reserve, room=room):
                        env = {'LD_PRELOAD': ARGS.write_fault, 'WRITE_FAULT_FILE': self.out,
                               'WRITE_FAULT_ROOM': str(room)}
                        if reserve != 'real':
                            env['WRITE_FAULT_RESERVE'] = reserve
                        p = self.run_in_place(env=env, dir_mode=dir_mode)
                        self.assert_untouched(p)
                        self.assertIn(b'No space left on device', p.stderr)

    def test_no_room_is_refused_before_the_file_is_touched(self):
        env = {'LD_PRELOAD': ARGS.write_fault, 'WRITE_FAULT_FILE': self.out,
               'WRITE_FAULT_RESERVE': 'full'}
        p = self.run_in_place(env=env)
        self.assert_untouched(p, times=True)
        message = f'no room for its new text of {len(self.NEW_GB)} bytes: No space left on device'
        self.assertIn(message.encode(), p.stderr)

    def test_without_a_reservation_or_a_copy_of_the_old_text_the_file_is_refused(self):
        # A file the user may write but not read leaves no copy to be made.
        env = {'LD_PRELOAD': ARGS.write_fault, 'WRITE_FAULT_FILE': self.out,
               'WRITE_FAULT_RESERVE': 'unsupported'}
        p = self.run_in_place(mode=0o222, env=env)
        self.assert_untouched(p, times=True)
        for part in (b'cannot reserve', f'{self.tmp} (TMPDIR)'.encode(), b'Permission denied',
                     b'Set TMPDIR'):
            self.assertIn(part, p.stderr)
        # The same file where the room can be reserved is written.
        p = self.run_in_place(mode=0o222)
        self.assertEqual((p.returncode, p.stderr), (0, b''))
        self.assertEqual(read(self.out), self.NEW_GB)

    def test_the_new_text_replaces_the_old_exactly(self):
        # (the new text, the old) growing, shrinking, as long, and empty.
        short = '短'.encode('utf-8')
        cases = [(self.NEW, self.OLD), (short, self.OLD), (b'x' * 300000, self.OLD),
                 (b'', self.OLD), (self.NEW, b'')]
        for reserve in (None, 'unsupported'):
            for text, old in cases:
                with self.subTest(reserve=reserve, new=len(text), old=len(old)):
                    env = {'LD_PRELOAD': ARGS.write_fault, 'WRITE_FAULT_FILE': self.out}
                    if reserve:
                        env['WRITE_FAULT_RESERVE'] = reserve
                    p = self.run_in_place(text=text, old=old, env=env)
                    self.assertEqual((p.returncode, p.stderr), (0, b''))
                    self.assertEqual(read(self.out), text.decode('utf-8').encode('gb2312'))
                    self.assertEqual(os.stat(self.out).st_ino, self.before.st_ino)
                    self.assertEqual(os.listdir(self.d), ['out'])
                    self.assertEqual(os.listdir(self.tmp), [])

    def test_a_file_size_limit_is_an_ordinary_write_error(self):
        # Past RLIMIT_FSIZE a write fails with EFBIG (and the kernel's
        # SIGXFSZ, left at its default, ends nothing), in place and beside.
        limit = len(self.OLD) + 1000
        for dir_mode in (0o555, 0o777):
            with self.subTest(oct(dir_mode)):
                p = self.run_in_place(limit=limit, dir_mode=dir_mode)
                self.assert_untouched(p)
                self.assertIn(b'write error', p.stderr)
                self.assertIn(b'File too large', p.stderr)
                if dir_mode == 0o555:
                    self.assertIn(f'in {self.tmp} (TMPDIR)'.encode(), p.stderr)

    def test_a_full_file_system(self):
        # A 300,000-byte file on a file system of 1 MiB, a new text more
        # than twice that: what no reservation of room could hold.
        if os.geteuid() != 0:
            self.skipTest('mounting a small file system needs root')
        if not shutil.which('unshare') or not shutil.which('setpriv'):
            self.skipTest('unshare or setpriv is not installed')
        write(self.input, self.NEW * 3)
        old = os.path.join(self.inputs, 'old')
        write(old, self.OLD)
        after = os.path.join(self.inputs, 'after')
        q = shlex.quote
        script = f'''
            mount -t tmpfs -o size=1m,mode=0755 tmpfs {q(self.d)} || exit 77
            cp {q(old)} {q(self.out)} && chmod 666 {q(self.out)} && chmod 555 {q(self.d)}
            stat -c '%i %y' {q(self.out)} > {q(after)}.before
            setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR={q(self.tmp)} \\
                {q(self.conv)} --module-dir {q(self.module_dir)} -f UTF-8 -o {q(self.out)} \\
                {q(self.input)}
            echo $? > {q(after)}.status
            stat -c '%i %y' {q(self.out)} > {q(after)}.stat
            cp {q(self.out)} {q(after)}
            ls -A {q(self.d)} > {q(after)}.list
        '''
        p = subprocess.run(['unshare', '-m', '--propagation', 'private', 'sh', '-c', script],
                           capture_output=True, timeout=120)
        if p.returncode == 77 or not os.path.exists(after + '.status'):
            self.skipTest(f'no file system can be mounted here: {p.stderr!r}')
        self.assertEqual(read(after + '.status'), b'1\n', p.stderr)
        self.assertEqual(read(after), self.OLD)
        self.assertEqual(read(after + '.stat'), read(after + '.before'))
        self.assertEqual(read(after + '.list'), b'out\n')
        self.assertIn(b'No space left on device', p.stderr)
        self.assertIn(b'left as it was', p.stderr)
        self.assertEqual(os.listdir(self.tmp), [])


class Messages(unittest.TestCase):
    """A message names the directory it could not use, and why."""

    def test_the_directories_that_cannot_be_used_are_named(self):
        with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as up:
            conv, module_dir, as_user = converter_as_nobody(self, d, up)
            os.chmod(up, 0o755)
            src = os.path.join(up, 'in')
            write(src, TEXT)
            closed = os.path.join(up, 'closed')
            os.mkdir(closed, 0o555)
            os.chmod(closed, 0o555)
            a_file = os.path.join(up, 'a-file')
            write(a_file, b'')
            out = os.path.join(d, 'out')
            # (TMPDIR, what -o names, what the message must hold)
            cases = [
                ('/nonexistent', out, [f'no file can be made beside it in {d} (Permission denied)',
                                       'nor in /nonexistent (TMPDIR) (No such file or directory)',
                                       'set TMPDIR']),
                (a_file, out, [f'nor in {a_file} (TMPDIR) (Not a directory)']),
                (closed, out, [f'nor in {closed} (TMPDIR) (Permission denied)']),
                ('/nonexistent', os.path.join(d, 'new'),
                 [f'cannot create {d}/new: no file can be made in {d}: Permission denied']),
                (up, os.path.join(up, 'missing', 'new'),
                 [f'no file can be made in {up}/missing: No such file or directory']),
            ]
            write(out, b'old text\n')
            os.chmod(out, 0o666)
            for tmpdir, target, parts in cases:
                with self.subTest(tmpdir=tmpdir, target=target):
                    os.chmod(d, 0o555)
                    try:
                        p = subprocess.run([conv, '--module-dir', module_dir, '-f', 'UTF-8', '-o',
                                            target, src], capture_output=True, timeout=60,
                                           preexec_fn=as_user, env=dict(os.environ, TMPDIR=tmpdir))
                    except PermissionError as e:
                        self.skipTest(f'the converter cannot run as another user here: {e}')
                    finally:
                        os.chmod(d, 0o755)
                    if p.returncode == 126:
                        self.skipTest('the converter cannot run as another user here')
                    self.assertEqual(p.returncode, 1, p.stderr)
                    self.assertEqual(p.stderr.count(b'\n'), 1, p.stderr)
                    for part in parts:
                        self.assertIn(part.encode(), p.stderr)
                    self.assertEqual(read(out), b'old text\n')
                    self.assertEqual(sorted(os.listdir(d)), ['out'])
                    self.assertEqual(sorted(os.listdir(up)), ['a-file', 'closed', 'in'])


if __name__ == '__main__':
    converter_support.main('converter', 'module-dir', 'write-fault')
