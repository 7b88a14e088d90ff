#!/usr/bin/env python3
"""The whole converter against iconv(1), as a shell user sees them: the CPU
time, wall time and maximum resident size of each process, measured by the
kernel (wait4, what /usr/bin/time reports), converting a large file of
Chinese and ASCII with -c to a file and to a pipe. The runs alternate
between the two programs, and the medians are compared as ratios.

Usage: bench/converter_time.py ICVCONV MODULE_DIR TEXT OUTDIR [SIZE_MB] [REPETITIONS] [FROM TO]
TEXT (UCS-4LE) is written in FROM (default UCS-4LE) and repeated up to SIZE_MB
(default 128) megabytes, cut at a character; it is converted to TO (default
GB2312).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def max_resident(cmd, out_path):
    """The maximum resident size in KiB, from /usr/bin/time: a process
    started by a small one, which does not pass its own size on to it."""
    with tempfile.NamedTemporaryFile('r') as report:
        subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report.name, *cmd, '-o', out_path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def measure(cmd, out_path=None):
    """Runs cmd with its output to out_path, or into a pipe read by cat;
    returns (cpu seconds, wall seconds) of cmd alone."""
    start = time.monotonic()
    if out_path is not None:
        proc = subprocess.Popen(cmd + ['-o', out_path], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
    else:
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        cat = subprocess.Popen(['cat'], stdin=proc.stdout, stdout=subprocess.DEVNULL)
        proc.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        cat.wait()
    proc.returncode = os.waitstatus_to_exitcode(status)
    # Both omit characters and exit 1 for it; anything else is a failure.
    if proc.returncode not in (0, 1):
        raise SystemExit(f'{cmd}: exit status {proc.returncode}')
    return usage.ru_utime + usage.ru_stime, wall


def main():
    icvconv, module_dir, text, outdir = sys.argv[1:5]
    size_mb = int(sys.argv[5]) if len(sys.argv) > 5 else 128
    reps = int(sys.argv[6]) if len(sys.argv) > 6 else 7
    iconv = shutil.which('iconv')
    if iconv is None:
        raise SystemExit('iconv(1) is not installed')
    os.makedirs(outdir, exist_ok=True)
    source, to_code = (sys.argv[7], sys.argv[8]) if len(sys.argv) > 8 else ('UCS-4LE', 'GB2312')
    codec = {'UCS-4LE': 'utf-32-le', 'UTF-8': 'utf-8', 'GB2312': 'gb2312'}[source]
    name = os.path.splitext(os.path.basename(text))[0]
    big = os.path.join(outdir, f'{name}-{size_mb}m.{source}')
    if not os.path.exists(big) or abs(os.path.getsize(big) - (size_mb << 20)) > 4:
        with open(text, 'rb') as f:
            data = f.read()
        data = data[:len(data) - len(data) % 4].decode('utf-32-le').encode(codec)
        whole = (data * ((size_mb << 20) // len(data) + 1))[:size_mb << 20]
        with open(big, 'wb') as f:
            f.write(whole.decode(codec, errors='ignore').encode(codec))
        del data, whole
    ours = [icvconv, '--module-dir', module_dir, '-c', '-f', source, '-t', to_code, big]
    theirs = [iconv, '-c', '-f', source, '-t', to_code, big]
    out_ours, out_theirs = os.path.join(outdir, 'icvconv.out'), os.path.join(outdir, 'iconv.out')
    # Warm the page cache, and check that both write the same bytes.
    measure(ours, out_ours)
    measure(theirs, out_theirs)
    with open(out_ours, 'rb') as a, open(out_theirs, 'rb') as b:
        if a.read() != b.read():
            raise SystemExit('icvconv and iconv(1) wrote different bytes')
    results = {}
    for _ in range(reps):
        for target in ('file', 'pipe'):
            for name, cmd, out in (('icvconv', ours, out_ours), ('iconv', theirs, out_theirs)):
                r = measure(cmd, out if target == 'file' else None)
                results.setdefault((name, target), []).append(r)
    print(f'Whole converter, {size_mb} MiB of {source} to {to_code} '
          f'({os.path.basename(text)} repeated), -c, median of {reps} runs:')
    rss = {'icvconv': max_resident(ours, out_ours), 'iconv': max_resident(theirs, out_theirs)}
    print('| output | program | CPU s | wall s | max resident MB |')
    print('|---|---|---|---|---|')
    for target in ('file', 'pipe'):
        med = {}
        for name in ('icvconv', 'iconv'):
            runs = results[(name, target)]
            med[name] = tuple(statistics.median(r[i] for r in runs) for i in range(2))
            cpu, wall = med[name]
            print(f'| {target} | {name} | {cpu:.3f} | {wall:.3f} | {rss[name] / 1024:.1f} |')
        print(f'| {target} | iconv/icvconv | {med["iconv"][0] / med["icvconv"][0]:.2f}x | '
              f'{med["iconv"][1] / med["icvconv"][1]:.2f}x | |')


if __name__ == '__main__':
    main()
