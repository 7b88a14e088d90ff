#!/usr/bin/env python3
"""What the policies cost the whole converter, as a shell user sees it:
CPU seconds of icvconv on input that is all errors, against iconv(1) -c on
the same file, and of escape restoration on text without escapes, against
the plain conversion of the same text. The runs alternate and the medians
are compared as ratios.

Usage: bench/policy_time.py ICVCONV MODULE_DIR TEXTS_DIR OUTDIR [SIZE_MB] [REPETITIONS]
TEXTS_DIR holds make_texts.py's english.ucs4le and verse-clean.ucs4le.
"""
import os
import shutil
import statistics
import subprocess
import sys


def cpu_seconds(cmd):
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    # Omitting input exits 1 for both programs; anything else is a failure.
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        raise SystemExit(f'{cmd}: exit status {os.waitstatus_to_exitcode(status)}')
    return usage.ru_utime + usage.ru_stime


def make(path, data, size, codec=None):
    """data repeated to size bytes, cut at a character of codec."""
    whole = (data * (size // len(data) + 1))[:size]
    if codec is not None:
        whole = whole.decode(codec, errors='ignore').encode(codec)
    if not os.path.exists(path) or os.path.getsize(path) != len(whole):
        with open(path, 'wb') as f:
            f.write(whole)
    return path


def main():
    icvconv, module_dir, texts, outdir = sys.argv[1:5]
    size = (int(sys.argv[5]) if len(sys.argv) > 5 else 100) << 20
    reps = int(sys.argv[6]) if len(sys.argv) > 6 else 5
    iconv = shutil.which('iconv')
    os.makedirs(outdir, exist_ok=True)
    ff = make(os.path.join(outdir, 'ff.gb18030'), b'\xff', size)
    surrogates = make(os.path.join(outdir, 'd800.ucs4le'), b'\x00\xd8\x00\x00', size)

    def text(name, codec):
        with open(os.path.join(texts, f'{name}.ucs4le'), 'rb') as f:
            data = f.read().decode('utf-32-le').encode(codec)
        return make(os.path.join(outdir, f'{name}.{codec}'), data, size, codec)

    english, verse = text('english', 'utf-8'), text('verse-clean', 'utf-8')
    ours = [icvconv, '--module-dir', module_dir, '-s']

    def against_iconv(what, frm, to, policy, path):
        """A policy on input that is all errors against iconv(1) -c."""
        return (what, ours + ['-f', frm, '-t', to, f'--illegal={policy}', path],
                [iconv, '-c', '-f', frm, '-t', to, path], 10)

    def restoring(what, frm, to, path):
        """Restoration on text without escapes against the plain conversion."""
        plain = ours + ['-f', frm, '-t', to]
        return (what, plain + ['--restore=all', path], plain + [path], 1.5)

    # (what, our command, the command it is held against, the most it may cost)
    cases = [
        against_iconv(f'0xFF bytes, GB18030 to UTF-8, {policy}', 'GB18030', 'UTF-8', policy, ff)
        for policy in ('discard', 'replace', 'escape')
    ] + [
        against_iconv('U+D800 values, UCS-4LE to GB18030, escape', 'UCS-4LE', 'GB18030', 'escape',
                      surrogates),
        restoring('English, UTF-8 to GB2312, --restore=all against plain', 'UTF-8', 'GB2312',
                  english),
        restoring('Chinese verse, UTF-8 to GB18030, --restore=all against plain', 'UTF-8',
                  'GB18030', verse),
    ]
    print(f'Policies, {size >> 20} MiB inputs, CPU seconds, median of {reps} alternating runs:')
    print('| input | icvconv | held against | ratio | at most |')
    print('|---|---|---|---|---|')
    failed = False
    for what, cmd, peer, limit in cases:
        if peer[0] is None:
            continue
        mine, theirs = [], []
        for _ in range(reps):
            mine.append(cpu_seconds(cmd))
            theirs.append(cpu_seconds(peer))
        a, b = statistics.median(mine), statistics.median(theirs)
        ratio = a / b if b > 0 else float('inf')
        failed |= ratio > limit
        print(f'| {what} | {a:.3f} | {b:.3f} | {ratio:.1f}x | {limit}x |')
    if failed:
        print("A ratio is above its bound: repeat on a quiet machine before believing it.")
    return 0


if __name__ == '__main__':
    sys.exit(main())
