#!/usr/bin/env python3
"""The converter against the module it drives: for random texts with
escapes, illegal input and characters without a form, under every policy,
fed whole and in pieces of random sizes, icvconv writes what one call of
the module over the whole input writes (up to the error, under the fail
policies) and counts what the module's results count.

A module built elsewhere (--foreign-module, UCS-4LE to ISO-8859-1 with the
policies it honours) is driven the same way, through what its entry points
alone tell.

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
ILLEGAL = {'fail': 0, 'discard': DISCARD_ILLEGAL, 'replace': STR_REPLACE_ILLEGAL,
           'escape': HEX_ILLEGAL}
UNMAPPABLE = {'replace': 0, 'fail': 0, 'discard': DISCARD_NON_ID, 'escape': HEX_NON_ID}
RESTORE = {None: 0, 'non-id': RESTORE_NON_ID, 'illegal': RESTORE_ILLEGAL,
           'all': RESTORE_NON_ID | RESTORE_ILLEGAL}
EILSEQ, EINVAL = 84, 22

# Pieces of text: characters with a form on both sides, without one, the
# text of escapes and their beginnings, and line feeds.
COMMON = ['a', 'b', 'N', 'I', 'L', '-', '4', '1', 'F', '\n', '中', '文', '啊', '?', '\0']
UNMAPPED = ['é', 'À', '€', '\U0001F600', 'ü']
ESCAPES = ['NI--', 'IL--', 'NI-', 'IL-', 'NI--4', 'IL--F', 'NIL--41', 'NNI--41']
# Illegal input, as bytes of each source encoding.
ILLEGAL_BYTES = {
    'UTF-8': [b'\xff', b'\xe4\xb8', b'\xc0\x80', b'\x80', b'\xed\xa0\x80', b'\xf4\x90', b'\xe4'],
    'GB2312': [b'\xd6', b'\xff', b'\xaa\xa1', b'\xa1', b'\x80', b'\xd6\x30'],
    'UCS-4LE': [v.to_bytes(4, 'little') for v in (0xD800, 0xFFFE, 0x80000000, 0xDFFF)],
    'GBK': [b'\x81', b'\xff', b'\x81\x30', b'\xa1\x7f', b'\xfe\xff', b'\x81\x30\x81\x30'],
    'GB18030': [b'\x81', b'\xff', b'\x80', b'\x81\x30', b'\x81\x30\x81', b'\x81\x30\x41',
                b'\xe3\x32\x9a\x36', b'\x84\x31\xa5'],
}
# Only to make the random texts: the modules themselves are the oracle.
CODEC = {'UTF-8': 'utf-8', 'GB2312': 'gb2312', 'UCS-4LE': 'utf-32-le', 'GBK': 'gbk',
         'GB18030': 'gb18030'}
PAIRS = [(a, b) for gb in ('GB2312', 'GBK', 'GB18030')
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

    def convert(self, data, flags):
        """One call over all of data, then the flush: (result, errno,
        consumed, output); the result is None when the call failed."""
        cd = self.lib._icv_open_attr(flags, None)
        assert cd not in (None, 2**64 - 1), flags
        inbuf = ctypes.create_string_buffer(data, len(data) + 1)
        cap = len(data) * 40 + 256
        outbuf = ctypes.create_string_buffer(cap)
        ip, il = ctypes.c_void_p(ctypes.addressof(inbuf)), ctypes.c_size_t(len(data))
        op, ol = ctypes.c_void_p(ctypes.addressof(outbuf)), ctypes.c_size_t(cap)
        r = self.lib._icv_iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                                ctypes.byref(ol))
        err = ctypes.get_errno() if r == 2**64 - 1 else 0
        self.lib._icv_iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
        self.lib._icv_close(cd)
        result = None if r == 2**64 - 1 else r
        return result, err, len(data) - il.value, outbuf.raw[:cap - ol.value]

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
                   rb'without a form in \S+ .*?, (\d+) illegal input sequences? ')
ERROR = re.compile(rb'byte offset (\d+): (illegal input sequence|no form in the target encoding|'
                   rb'incomplete character at end of input)')


def expected_stream(mod, data, illegal, unmappable, restore, target):
    """What the module gives: (output, non-identical count, illegal count,
    (error, offset) or None). Each character is counted by the length its
    '?' adds: a character without a form replaced against discarded, an
    illegal sequence the same."""
    flags = ILLEGAL[illegal] | UNMAPPABLE[unmappable] | RESTORE[restore]
    unit = 4 if target == 'UCS-4LE' else 1

    def counts(text):
        def length(f):
            return len(mod.convert(text, RESTORE[restore] | f)[3])
        non_id = (length(ILLEGAL[illegal]) - length(ILLEGAL[illegal] | DISCARD_NON_ID)) // unit
        ill = 0
        if illegal != 'fail':
            u = UNMAPPABLE[unmappable]
            ill = (length(u | STR_REPLACE_ILLEGAL) - length(u | DISCARD_ILLEGAL)) // unit
        return non_id, ill

    r, err, consumed, out = mod.convert(data, flags)
    error = None
    if r is None:
        error = ('illegal input sequence' if err == EILSEQ else
                 'incomplete character at end of input', consumed)
    non_id, ill = counts(data)
    if unmappable == 'fail' and non_id > 0:
        # The first character without a form ends the shortest prefix whose
        # conversion counts one, and begins where the conversion of the
        # prefix one byte shorter stopped. The output is that prefix's
        # but for the '?' that replaced it (cut any shorter, the prefix
        # could end in a sequence that is illegal only for what follows).
        end = next(e for e in range(1, len(data) + 1) if counts(data[:e])[0] > 0)
        r, err, start, _ = mod.convert(data[:end - 1], flags)
        out = mod.convert(data[:end], flags)[3][:-unit]
        non_id, ill = counts(data[:end])
        non_id -= 1
        error = ('no form in the target encoding', start)
    return out, non_id, ill, error


FOREIGN = ('UCS-4LE', 'ISO-8859-1')


def run_case(args, modules, seed):
    rng = random.Random(seed)
    source, target = rng.choice(list(modules))
    mod = modules[(source, target)]
    module_dir = args.foreign_dir if (source, target) == FOREIGN else args.module_dir
    data = random_text(rng, source)
    one_shot = rng.random() < 0.15 and (source, target) != FOREIGN
    if (source, target) == FOREIGN:
        # What it honours: no escapes, nothing restored.
        illegal = rng.choice(['fail', 'discard', 'replace'])
        unmappable, restore = rng.choice(['replace', 'fail', 'discard']), None
    elif one_shot:
        illegal, unmappable, restore = rng.choice(['fail', 'replace']), 'replace', None
    else:
        illegal = rng.choice(list(ILLEGAL))
        unmappable = rng.choice(list(UNMAPPABLE))
        restore = rng.choice(list(RESTORE))
    cmd = [args.converter, '--module-dir', module_dir, '-f', source, '-t', target,
           '-s', '--stats', f'--illegal={illegal}', f'--unmappable={unmappable}']
    if restore:
        cmd.append(f'--restore={restore}')
    if one_shot:
        cmd.append('--one-shot')
    if rng.random() < 0.7:
        cmd.append(f'--buffer-size={rng.choice([1, 2, 3, 4, 5, 6, 7, 11, 64])}')
    what = f'seed {seed}: {" ".join(cmd[3:])} on {data!r}'
    p = subprocess.run(cmd, input=data, capture_output=True, timeout=60)
    stats = STATS.search(p.stderr)
    if stats is None:
        return f'{what}: no statistics in {p.stderr!r}'
    counted_non_id, counted_illegal = int(stats.group(3)), int(stats.group(4))
    if one_shot:
        r, out = mod.convert_string(data, ILLEGAL[illegal])
        if p.stdout != out:
            return f'{what}: wrote {p.stdout!r}, the module {out!r}'
        if r is not None and counted_non_id != r:
            return f'{what}: counted {counted_non_id} without a form, the module {r}'
        return None
    out, r, illegal_count, error = expected_stream(mod, data, illegal, unmappable, restore,
                                                   target)
    if p.stdout != out:
        return f'{what}: wrote {p.stdout!r}, the module {out!r} ({p.stderr!r})'
    stopped = error is not None and error[0] == 'no form in the target encoding'
    met = counted_non_id - (1 if stopped else 0)
    if met != r or counted_illegal != illegal_count:
        return (f'{what}: counted {counted_non_id} without a form and {counted_illegal} '
                f'illegal, the module {r} and {illegal_count} ({p.stderr!r})')
    found = ERROR.search(p.stderr)
    if (found is None) != (error is None):
        return f'{what}: error {p.stderr!r}, the module {error}'
    if error is not None:
        if found.group(2).decode() != error[0]:
            return f'{what}: error {p.stderr!r}, the module {error}'
        if int(found.group(1)) != error[1]:
            return f'{what}: error {p.stderr!r}, the module stopped at {error[1]}'
    if p.returncode != (1 if error or (illegal == 'discard' and illegal_count) or
                        (unmappable == 'discard' and r) else 0):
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
