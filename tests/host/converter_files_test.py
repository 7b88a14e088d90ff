#!/usr/bin/env python3
"""-o as iconv(1) handles it: files replaced all or nothing, links, devices,
FIFOs and the system's own links, and the temporary file removed on every
catchable signal."""
import os
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import converter_support  # noqa: E402
from converter_support import ARGS, converter_as_nobody, cps, read, run, ucs4le, write  # noqa: E402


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


if __name__ == '__main__':
    converter_support.main()
