"""What the table generators share: writing their output, or checking that a
committed file is exactly what they make."""
import argparse
import gzip
import os
import sys

# The exit status a check gives when its source data is not on the machine:
# CTest reports the test as skipped rather than failed (SKIP_RETURN_CODE).
SKIPPED = 77


def parser(doc):
    p = argparse.ArgumentParser(description=doc.splitlines()[0])
    group = p.add_mutually_exclusive_group()
    group.add_argument('--output', help='write the source to this file')
    group.add_argument('--check', help='exit 1 unless this file is what the generator makes')
    return p


def emit(args, text, generator):
    if args.check:
        with open(args.check, encoding='ascii') as f:
            if f.read() != text:
                sys.exit(f'{args.check} is not what {generator} makes; regenerate it')
    elif args.output:
        with open(args.output, 'w', encoding='ascii') as f:
            f.write(text)
    else:
        sys.stdout.write(text)


def skip_check_without(args, paths, package, where=None, install=None):
    """With --check, exit with SKIPPED when none of `paths` exists: the
    message names the data as `where` (the first path unless given) and
    says to `install` it (Debian's `package` unless given)."""
    if args.check and not any(os.path.exists(p) for p in paths):
        if install is None:
            install = f'install Debian\'s {package} package'
        print(f'skipped: the source data ({where or paths[0]}) is missing; '
              f'{install} to run this check')
        sys.exit(SKIPPED)


def main(doc, generator, make, paths, package=None, where=None, install=None):
    """A generator's command line (see parser): `make()` gives the source,
    from data at any of `paths` (skip_check_without says the rest)."""
    args = parser(doc).parse_args()
    skip_check_without(args, paths, package, where, install)
    emit(args, make(), generator)


def charmap_matches(path, line_re):
    """The matches of `line_re` among the mapping lines of a glibc charmap
    (gzipped), those between CHARMAP and END CHARMAP."""
    inside = False
    with gzip.open(path, 'rt', encoding='ascii') as f:
        for line in f:
            if line.startswith('CHARMAP'):
                inside = True
                continue
            if line.startswith('END CHARMAP'):
                return
            m = line_re.match(line) if inside else None
            if m:
                yield m


def opening(generator, output, origin, says_checked=True):
    """The comment a generated file opens with: that it is generated, by
    `generator` from `origin` (the comment's lines from the words after
    'Made by GENERATOR from ' to 'regenerate with:'), the command that
    makes `output` again and, where `says_checked`, that the test suite
    holds the file to it."""
    lines = ['// GENERATED FILE, DO NOT EDIT.', f'// Made by {generator} from {origin[0]}']
    lines += ['// ' + line for line in origin[1:]]
    lines.append(f'//   python3 {generator} --output {output}')
    if says_checked:
        lines.append("// The test suite fails when this file differs from the generator's output.")
    return lines


def lead_rows(declaration, values, row, per_line):
    """The lines of a C array of code points, one by pointer of a
    double-byte table: `declaration` (up to the opening brace), then for
    each lead byte from 0x81 its `row` of `values`, `per_line` to a line."""
    lines = [declaration + ' {']
    for lead in range(len(values) // row):
        lines.append(f'    // lead 0x{lead + 0x81:02X}')
        part = values[lead * row:(lead + 1) * row]
        for k in range(0, row, per_line):
            lines.append('    ' + ' '.join(f'0x{u:04X},' for u in part[k:k + per_line]))
    lines.append('};')
    return lines


def array_lines(declaration, items, per_line):
    """The lines of a C array: `declaration` (up to the opening brace), the
    already formatted `items` `per_line` to a line, and the closing brace."""
    lines = [declaration + ' {']
    for k in range(0, len(items), per_line):
        lines.append('    ' + ' '.join(item + ',' for item in items[k:k + per_line]))
    lines.append('};')
    return lines
