#!/usr/bin/env python3
"""The converter against the module it drives: for random texts with
escapes and text that reads as one, illegal input, characters without a
form and a cut last character, under every policy, with and without
--raw-escapes, fed whole and in pieces of random sizes and written to a
pipe, a file or a descriptor, icvconv writes what one last call of the
module over the whole input writes (up to the error, under the fail
policies), and reports the counts and the place of the error that the
module's outcome of that call gives.

A module built elsewhere (--foreign-module, UCS-4LE to ISO-8859-1 with the
policies it honours) is driven the same way, through what its entry points
alone tell: one call and the flush.

Usage: converter_differential_test.py --converter BIN --module-dir DIR
       [--foreign-module LIB] [--cases N] [--seed S]
"""
import argparse
import ctypes
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

DISCARD_ILLEGAL, HEX_ILLEGAL, RESTORE_ILLEGAL = 0x0100, 0x0200, 0x0400
DISCARD_NON_ID, HEX_NON_ID, RESTORE_NON_ID = 0x0800, 0x1000, 0x2000
STR_REPLACE_ILLEGAL = 0x0002
FAIL_NON_ID, ESCAPE_LOOKALIKES, RESTORE_WELL_FORMED = 0x10000, 0x20000, 0x40000
ILLEGAL = {'fail': 0, 'discard': DISCARD_ILLEGAL, 'replace': STR_REPLACE_ILLEGAL,
           'escape': HEX_ILLEGAL}
UNMAPPABLE = {'replace': 0, 'fail': FAIL_NON_ID, 'discard': DISCARD_NON_ID,
              'escape': HEX_NON_ID}
RESTORE = {None: 0, 'non-id': RESTORE_NON_ID, 'illegal': RESTORE_ILLEGAL,
           'all': RESTORE_NON_ID | RESTORE_ILLEGAL}
STOP_DONE, STOP_ILLEGAL, STOP_NON_ID, STOP_INCOMPLETE = 0, 2, 3, 4
EILSEQ, EINVAL = 84, 22

# Pieces of text: characters with a form on both sides, without one, the
# text of escapes and their beginnings, and line feeds.
COMMON = ['a', 'b', 'N', 'I', 'L', '-', '4', '1', 'F', '\n', '中', '文', '啊', '?', '\0']
UNMAPPED = ['é', 'À', '€', '\U0001F600', 'ü']
ESCAPES = ['NI--', 'IL--', 'NI-', 'IL-', 'NI--4', 'IL--F', 'NIL--41', 'NNI--41', 'NI--e4',
           'NI--E4NI--B8NI--AD', 'NI--C0NI--AF', 'IL--FF', 'NI--FFNI--FE']
# Illegal input, as bytes of each source encoding.
ILLEGAL_BYTES = {
    'UTF-8': [b'\xff', b'\xe4\xb8', b'\xc0\x80', b'\x80', b'\xed\xa0\x80', b'\xf4\x90', b'\xe4'],
    'GB2312': [b'\xd6', b'\xff', b'\xaa\xa1', b'\xa1', b'\x80', b'\xd6\x30'],
    'UCS-4LE': [v.to_bytes(4, 'little') for v in (0xD800, 0xFFFE, 0x80000000, 0xDFFF)],
    'GBK': [b'\x81', b'\xff', b'\x81\x30', b'\xa1\x7f', b'\xfe\xff', b'\x81\x30\x81\x30'],
    'GB18030': [b'\x81', b'\xff', b'\x80', b'\x81\x30', b'\x81\x30\x81', b'\x81\x30\x41',
                b'\xe3\x32\x9a\x36', b'\x84\x31\xa5'],
    'BIG5': [b'\xa4', b'\xff', b'\x80', b'\xa4\x0a', b'\xa4\x80', b'\xa3\xc0', b'\xa1\x7f'],
}
# Only to make the random texts: the modules themselves are the oracle.
CODEC = {'UTF-8': 'utf-8', 'GB2312': 'gb2312', 'UCS-4LE': 'utf-32-le', 'GBK': 'gbk',
         'GB18030': 'gb18030', 'BIG5': 'cp950'}
PAIRS = [(a, b) for gb in ('GB2312', 'GBK', 'GB18030', 'BIG5')
         for a, b in (('UTF-8', gb), (gb, 'UTF-8'), ('UCS-4LE', gb), (gb, 'UCS-4LE'))]


class Module:
    """A module driven directly through its entry points."""

    def __init__(self, path, one_shot=True):
        self.lib = ctypes.CDLL(path, mode=os.RTLD_LOCAL, use_errno=True)
        self.lib._icv_open_attr.restype = ctypes.c_void_p
        self.lib._icv_open_attr.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.lib._icv_iconv.restype = ctypes.c_size_t
        self.lib._icv_iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        if one_shot:
            self.lib._icv_iconvstr.restype = ctypes.c_size_t
            self.lib._icv_iconvstr.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t),
                                               ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t),
                                               ctypes.c_int]
        self.lib._icv_close.argtypes = [ctypes.c_void_p]
        self.engine = hasattr(self.lib, '_generic_iconv_end')
        if self.engine:
            self.lib._generic_iconv_end.restype = ctypes.c_size_t
            self.lib._generic_iconv_end.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
            self.lib._generic_iconv_outcome.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

    def convert(self, data, flags):
        """The whole text in one call that is the last of it (for a module
        built elsewhere, one call and the flush): (output, consumed,
        outcome), the outcome (stop, stop length, characters without a
        form, illegal sequences) None for a module built elsewhere, whose
        count of characters without a form is then the call's result."""
        cd = self.lib._icv_open_attr(flags, None)
        assert cd not in (None, 2**64 - 1), flags
        inbuf = ctypes.create_string_buffer(data, len(data) + 1)
        cap = len(data) * 40 + 256
        outbuf = ctypes.create_string_buffer(cap)
        ip, il = ctypes.c_void_p(ctypes.addressof(inbuf)), ctypes.c_size_t(len(data))
        op, ol = ctypes.c_void_p(ctypes.addressof(outbuf)), ctypes.c_size_t(cap)
        args = (cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        if self.engine:
            self.lib._generic_iconv_end(*args)
            raw = (ctypes.c_size_t * 7)()  # the outcome record: an int32, then six size_t
            self.lib._generic_iconv_outcome(cd, raw)
            outcome = (raw[0] & 0xFFFFFFFF, raw[1], raw[2], raw[3])
        else:
            r = self.lib._icv_iconv(*args)
            self.lib._icv_iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
            stop = STOP_DONE if r != 2**64 - 1 else (
                STOP_ILLEGAL if ctypes.get_errno() == 84 else STOP_INCOMPLETE)
            outcome = (stop, 0, r if r != 2**64 - 1 else 0, None)
        self.lib._icv_close(cd)
        return outbuf.raw[:cap - ol.value], len(data) - il.value, outcome

    def convert_string(self, data, flags):
        cap = len(data) * 8 + 64
        out = ctypes.create_string_buffer(cap)
        il, ol = ctypes.c_size_t(len(data)), ctypes.c_size_t(cap)
        r = self.lib._icv_iconvstr(data, ctypes.byref(il), out, ctypes.byref(ol), flags)
        return (None if r == 2**64 - 1 else r), out.raw[:cap - ol.value]


def random_text(rng, source):
    out = []
    for _ in range(rng.randrange(0, 24)):
        kind = rng.random()
        if kind < 0.5:
            piece = rng.choice(COMMON).encode(CODEC[source])
        elif kind < 0.65:
            piece = rng.choice(ESCAPES) + rng.choice('0123456789ABCDEFxN') * rng.randrange(3)
            piece = piece.encode(CODEC[source])
        elif kind < 0.8:
            char = rng.choice(UNMAPPED)
            try:
                piece = char.encode(CODEC[source])
            except UnicodeEncodeError:
                piece = rng.choice(ILLEGAL_BYTES[source])
        else:
            piece = rng.choice(ILLEGAL_BYTES[source])
        out.append(piece)
    text = b''.join(out)
    if rng.random() < 0.1 and text:
        text = text[:-1]  # cut short
    return text


STATS = re.compile(rb'statistics: (\d+) bytes? read, (\d+) bytes? written, (\d+) characters? '
                   rb'without a form in \S+ .*?, (\d+|uncounted) illegal input sequences? ')
ERROR = re.compile(rb'byte offset (\d+): (illegal input sequence|no form in the target encoding|'
                   rb'incomplete character at end of input)')
STOPS = {STOP_ILLEGAL: 'illegal input sequence', STOP_NON_ID: 'no form in the target encoding',
         STOP_INCOMPLETE: 'incomplete character at end of input'}


FOREIGN = ('UCS-4LE', 'ISO-8859-1')


def run_case(args, modules, seed):
    rng = random.Random(seed)
    source, target = rng.choice(list(modules))
    mod = modules[(source, target)]
    module_dir = args.foreign_dir if (source, target) == FOREIGN else args.module_dir
    data = random_text(rng, source)
    one_shot = rng.random() < 0.15 and (source, target) != FOREIGN
    if (source, target) == FOREIGN:
        # What it honours: no escapes, nothing restored, no stop at a
        # character without a form (which only the engine can do).
        illegal = rng.choice(['fail', 'discard', 'replace'])
        unmappable, restore = rng.choice(['replace', 'discard']), None
    elif one_shot:
        illegal, unmappable, restore = rng.choice(['fail', 'replace']), 'replace', None
    else:
        illegal = rng.choice(list(ILLEGAL))
        unmappable = rng.choice(list(UNMAPPABLE))
        restore = rng.choice(list(RESTORE))
    raw = rng.random() < 0.25 and (source, target) != FOREIGN
    cmd = [args.converter, '--module-dir', module_dir, '-f', source, '-t', target,
           '-s', '--stats', f'--illegal={illegal}', f'--unmappable={unmappable}']
    if restore:
        cmd.append(f'--restore={restore}')
    if raw:
        cmd.append('--raw-escapes')
    if one_shot:
        cmd.append('--one-shot')
    if rng.random() < 0.7:
        cmd.append(f'--buffer-size={rng.choice([1, 2, 3, 4, 5, 6, 7, 11, 64])}')
    # Where the text goes: a pipe, a new file, a descriptor open on a file
    # that already holds text (written at its offset, never replaced).
    where = rng.choice(['pipe', 'file', 'descriptor'])
    what = f'seed {seed}: {" ".join(cmd[3:])} to a {where} on {data!r}'
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'out')
        head = b'head\n'
        if where == 'file':
            cmd += ['-o', path]
        with open(path, 'wb') as f:
            f.write(head)
        fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        if where == 'descriptor':
            cmd += ['-o', f'/dev/fd/{fd}']
        try:
            p = subprocess.run(cmd, input=data, capture_output=True, timeout=60,
                               pass_fds=(fd,) if where == 'descriptor' else ())
        finally:
            os.close(fd)
        with open(path, 'rb') as f:
            written = f.read()
    if where == 'pipe':
        written = p.stdout
    elif where == 'descriptor':
        if not written.startswith(head):
            return f'{what}: the text before the descriptor\'s offset was lost: {written!r}'
        written = written[len(head):]
    stats = STATS.search(p.stderr)
    if stats is None:
        return f'{what}: no statistics in {p.stderr!r}'
    counted_non_id = int(stats.group(3))
    counted_illegal = None if stats.group(4) == b'uncounted' else int(stats.group(4))
    if one_shot:
        r, out = mod.convert_string(data, ILLEGAL[illegal])
        if where == 'file' and p.returncode != 0:
            out = head  # an existing file is left as it was
        if written != out:
            return f'{what}: wrote {written!r}, the module {out!r}'
        if r is not None and counted_non_id != r:
            return f'{what}: counted {counted_non_id} without a form, the module {r}'
        return None
    flags = ILLEGAL[illegal] | UNMAPPABLE[unmappable] | RESTORE[restore]
    if (source, target) != FOREIGN and not raw:
        flags |= ESCAPE_LOOKALIKES | RESTORE_WELL_FORMED
    out, consumed, (stop, stop_length, non_id, illegal_count) = mod.convert(data, flags)
    error = (STOPS[stop], consumed) if stop in STOPS else None
    status = 1 if (error or (illegal == 'discard' and illegal_count) or
                   (unmappable == 'discard' and non_id)) else 0
    if where == 'file' and error:
        out = head  # an existing file is replaced only by a whole conversion
    if written != out:
        return f'{what}: wrote {written!r}, the module {out!r} ({p.stderr!r})'
    stopped = error is not None and error[0] == 'no form in the target encoding'
    met = counted_non_id - (1 if stopped else 0)
    # A module built elsewhere says nothing of what a failing call replaced.
    counted = (source, target) != FOREIGN or error is None
    if counted and (met != non_id or counted_illegal != illegal_count):
        return (f'{what}: counted {counted_non_id} without a form and {counted_illegal} '
                f'illegal, the module {non_id} and {illegal_count} ({p.stderr!r})')
    found = ERROR.search(p.stderr)
    if (found is None) != (error is None):
        return f'{what}: error {p.stderr!r}, the module {error}'
    if error is not None:
        if found.group(2).decode() != error[0]:
            return f'{what}: error {p.stderr!r}, the module {error}'
        if int(found.group(1)) != error[1]:
            return f'{what}: error {p.stderr!r}, the module stopped at {error[1]}'
    if p.returncode != status:
        return f'{what}: exit status {p.returncode}'
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--converter', required=True)
    parser.add_argument('--module-dir', required=True)
    parser.add_argument('--cases', type=int, default=10000)
    parser.add_argument('--seed', type=int, default=None)
    parser.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    parser.add_argument('--foreign-module')
    args = parser.parse_args()
    modules = {pair: Module(os.path.join(args.module_dir, f'{pair[0]}%{pair[1]}.so'))
               for pair in PAIRS}
    foreign = tempfile.TemporaryDirectory()
    args.foreign_dir = foreign.name
    if args.foreign_module:
        path = os.path.join(foreign.name, f'{FOREIGN[0]}%{FOREIGN[1]}.so')
        shutil.copy(args.foreign_module, path)
        modules[FOREIGN] = Module(path, one_shot=False)
    first = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 30)
    seeds = range(first, first + args.cases)
    failures = []
    # The oracle's module calls hold the interpreter only briefly; the
    # converter's processes run side by side.
    with ThreadPoolExecutor(max_workers=min(args.jobs, 4)) as pool:
        for failure in pool.map(lambda s: run_case(args, modules, s), seeds):
            if failure:
                failures.append(failure)
    for f in failures[:20]:
        print(f)
    print(f'{args.cases - len(failures)} of {args.cases} cases from seed {first} agree')
    foreign.cleanup()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
