#!/usr/bin/env python3
"""The settings, paths and commands the README and the documents name exist.

Checked, for the text in backticks of README.md, HACKING.md and doc/*.md
(code blocks included where said):
  1. every ICONV_* name, and every ICONV_* set with -D anywhere, is defined
     by the build: an option() or a CACHE variable of CMakeLists.txt, or a
     variable the installed package file sets (cmake/*.cmake.in);
  2. every row of the "Build options" table names an option or a cache
     variable (ICONV_*) or a variable of CMake itself (CMAKE_*), and an
     ON/OFF default there is the option()'s default;
  3. every CMAKE_* name is one of CMake's own variables or one the build or
     the Makefile uses, or an environment variable cmake reads;
  4. every word that starts with a directory of the tree and a slash, or is
     a file at its top, exists; iconv_engine/... headers are under include/;
  5. in the "Layout" table, every file name of a row exists in that row's
     directory, and the row of module/ names every source file there, so
     that no module is left out;
  6. every command of a code block or a span: `make TARGET` names targets
     of the Makefile; `cmake --preset`, `cmake --build --preset`,
     `ctest --preset` and `cmake --workflow --preset` name presets of that
     kind, and cmake reads CMakePresets.json; every option given to
     icvconv is one of its manual page;
  7. every relative link of a document leads to a file of the tree;
  8. the fuzz run's seconds in all are those .ci/run gives; fuzz/targets.cmake
     makes a target for each encoding's reader and writer, .ci/run runs
     what it lists, every fuzz target the documents name is one of them,
     run on its own seeds, and every seed folder is some target's.
Usage: tests/readme_names_test.py SOURCE_DIR CMAKE_COMMAND
"""
import glob
import json
import os
import re
import subprocess
import sys

root, cmake = sys.argv[1], sys.argv[2]
# HACKING.md tells the same story for developers, and doc/ holds the
# reference the README links to: their names are checked too.
documents = {}
for path in ['README.md', 'HACKING.md'] + sorted(
        os.path.relpath(p, root) for p in glob.glob(os.path.join(root, 'doc', '*.md'))):
    with open(os.path.join(root, path), encoding='utf-8') as f:
        documents[path] = f.read()
readme = '\n'.join(documents.values())
# The build's settings: the top CMakeLists.txt and those of its folders.
cmakelists = ''
for path in [os.path.join(root, 'CMakeLists.txt')] + sorted(
        glob.glob(os.path.join(root, '*', 'CMakeLists.txt'))):
    if os.path.basename(os.path.dirname(path)).startswith('build'):
        continue
    with open(path, encoding='utf-8') as f:
        cmakelists += f.read()
with open(os.path.join(root, 'Makefile'), encoding='utf-8') as f:
    makefile = f.read()
package_files = ''
for path in glob.glob(os.path.join(root, 'cmake', '*.cmake.in')):
    with open(path, encoding='utf-8') as f:
        package_files += f.read()

spans = re.findall(r'`([^`\n]+)`', readme)
errors = []

options = dict(re.findall(r'^\s*option\((ICONV_\w+)\s+"[^"]*"\s+([^)\s]+)\s*\)', cmakelists, re.M))
cached = set(options) | set(re.findall(r'^\s*set\((ICONV_\w+)\s[^)]*\bCACHE\b', cmakelists, re.M))
exported = set(re.findall(r'\bset(?:_and_check)?\((ICONV_\w+)', package_files))
if len(cached) < 4:
    errors.append(f'found only {sorted(cached)} as settings in CMakeLists.txt')

# 1
named = {n for s in spans for n in re.findall(r'\b(ICONV_\w+)', s)}
named |= set(re.findall(r'-D(ICONV_\w+)', readme))
for name in sorted(named - cached - exported):
    errors.append(f'{name} is neither a setting of the build nor set by its package')

# 3
cmake_vars = set(subprocess.run([cmake, '--help-variable-list'], capture_output=True,
                                text=True, check=True).stdout.split())
# and the environment variables cmake reads
cmake_vars |= set(re.findall(r'^(CMAKE_\w+)$', subprocess.run(
    [cmake, '--help-manual', 'cmake-env-variables'], capture_output=True, text=True,
    check=True).stdout, re.M))
if 'CMAKE_INSTALL_PREFIX' not in cmake_vars:
    errors.append(f'{cmake} --help-variable-list lists no CMAKE_INSTALL_PREFIX')
for name in sorted({n for s in spans for n in re.findall(r'\b(CMAKE_\w+)', s)}
                   | set(re.findall(r'-D(CMAKE_\w+)', readme))):
    if name not in cmake_vars and not re.search(rf'\b{name}\b', cmakelists + makefile):
        errors.append(f'{name} is no CMake variable and neither the build nor make uses it')


def table_rows(heading):
    """The rows of the first table under `## heading`, as lists of cells."""
    section = readme.split(f'\n## {heading}\n', 1)
    if len(section) < 2:
        errors.append(f'no section "{heading}"')
        return []
    rows = re.findall(r'^\|(.*)\|$', section[1].split('\n## ', 1)[0], re.M)
    return [[c.strip() for c in re.split(r'(?<!\\)\|', r)] for r in rows[2:]]


# 2
rows = table_rows('Build options')
if len(rows) < 4:
    errors.append('the Build options table has fewer than 4 rows')
for cells in rows:
    name = cells[0].strip('`')
    if name.startswith('CMAKE_'):
        continue  # checked by 3
    if name not in cached:
        errors.append(f'Build options names {name}, which is no option or cache variable')
    elif name in options and cells[1] in ('ON', 'OFF') and cells[1] != options[name]:
        errors.append(f'Build options gives {name} the default {cells[1]}, '
                      f'CMakeLists.txt {options[name]}')

# 4
ignored = ('build', '.git')
top = {e for e in os.listdir(root) if not e.startswith(ignored)} | {'.ci'}
top_dirs = {e for e in top if os.path.isdir(os.path.join(root, e))}
paths = 0
for s in spans:
    for word in s.split():
        word = word.rstrip('.,;:)')
        first = word.split('/', 1)[0]
        if first == 'iconv_engine' and '/' in word:
            word = 'include/' + word
        elif not ((first in top_dirs and '/' in word) or word in top - top_dirs):
            continue
        paths += 1
        if not os.path.exists(os.path.join(root, word)):
            errors.append(f'the documents name {word}, which is not in the tree')
if paths < 20:
    errors.append(f'only {paths} repository paths found in the documents')

# 5
rows = table_rows('Layout')
if len(rows) < 8:
    errors.append('the Layout table has fewer than 8 rows')
for cells in rows:
    directory = cells[0].strip('`')
    names = re.findall(r'`([^`/\s]+\.[a-z]+)`', ' '.join(cells[1:]))
    for name in names:
        if not os.path.exists(os.path.join(root, directory, name)):
            errors.append(f'the Layout table puts {name} in {directory}, which lacks it')
    if directory == 'module/':
        for path in sorted(glob.glob(os.path.join(root, 'module', '*.cpp'))):
            if os.path.basename(path) not in names:
                errors.append(f'the Layout row of module/ leaves out {os.path.basename(path)}')

# 6
code = [line[4:] for line in readme.split('\n') if line.startswith('    ')]
code += [line for block in re.findall(r'^```[a-z]*\n(.*?)^```', readme, re.S | re.M)
         for line in block.split('\n')]
commands = []
for text in code + spans:
    text = text.split(' #', 1)[0]
    commands += [c.strip() for c in re.split(r'&&|\|\||;|\||\$\(', text) if c.strip()]
make_targets = set(re.findall(r'^([\w-]+):', makefile, re.M))
with open(os.path.join(root, 'CMakePresets.json'), encoding='utf-8') as f:
    presets = json.load(f)
kinds = {kind: {p['name'] for p in presets.get(kind, [])}
         for kind in ('configurePresets', 'buildPresets', 'testPresets', 'workflowPresets')}
listed = subprocess.run([cmake, '--list-presets=all'], cwd=root, capture_output=True, text=True)
if listed.returncode != 0:
    errors.append(f'cmake cannot read CMakePresets.json: {listed.stderr.strip()}')
with open(os.path.join(root, 'doc', 'icvconv.1'), encoding='utf-8') as f:
    manual = f.read().replace('\\-', '-')
manual_options = set(re.findall(r'(?<![\w-])(--?[a-zA-Z][a-z-]*)',
                                manual.split('.SH OPTIONS', 1)[1].split('\n.SH ', 1)[0]))
checked_commands = 0
for command in commands:
    words = command.split()
    if words[0] == 'sudo':
        words = words[1:]
    if not words:
        continue
    if words[0] == 'make':
        for target in words[1:]:
            if '=' in target:
                break
            checked_commands += 1
            if target not in make_targets:
                errors.append(f'`{command}`: the Makefile has no target {target}')
    elif words[0] in ('cmake', 'ctest') and '--preset' in words[:-1]:
        name = words[words.index('--preset') + 1]
        kind = ('workflowPresets' if '--workflow' in words else
                'buildPresets' if '--build' in words else
                'testPresets' if words[0] == 'ctest' else 'configurePresets')
        checked_commands += 1
        if name not in kinds[kind]:
            errors.append(f'`{command}`: CMakePresets.json has no {kind[:-7]} preset {name}')
    elif os.path.basename(words[0]) == 'icvconv':
        for word in words[1:]:
            option = word.split('=', 1)[0]
            if re.fullmatch(r'--?[a-zA-Z][a-z-]*', option):
                checked_commands += 1
                if option not in manual_options:
                    errors.append(f'`{command}`: icvconv has no option {option} in its manual page')
if checked_commands < 20:
    errors.append(f'only {checked_commands} commands checked in the documents')

# 7
links = 0
for path, text in documents.items():
    for target in re.findall(r'\]\(([^)\s]+)\)', text):
        if re.match(r'[a-z]+:', target) or target.startswith('#'):
            continue
        links += 1
        if not os.path.exists(os.path.join(root, os.path.dirname(path), target.split('#')[0])):
            errors.append(f'{path} links to {target}, which is not in the tree')
if links < 6:
    errors.append(f'only {links} links between the documents')

# 8
with open(os.path.join(root, '.ci', 'run'), encoding='utf-8') as f:
    ci = f.read()
ci_budget = re.search(r'FUZZ_BUDGET:-(\d+)', ci)
claimed = re.findall(r'(\d+)\s+seconds\s+in\s+all', readme)
if not ci_budget or not claimed:
    errors.append('no fuzz budget in .ci/run or no seconds in all in the documents')
for seconds in claimed:
    if ci_budget and seconds != ci_budget.group(1):
        errors.append(f'the documents give the fuzz run {seconds} seconds in all, '
                      f'.ci/run {ci_budget.group(1)}')
# The fuzz targets are those fuzz/targets.cmake makes of the family's
# tables, one for each encoding's reader and one for its writer, and
# .ci/run runs what it lists.
listing = subprocess.run([cmake, '-P', os.path.join(root, 'fuzz', 'targets.cmake')],
                         capture_output=True, text=True)
if listing.returncode != 0:
    errors.append(f'cmake -P fuzz/targets.cmake failed: {listing.stderr.strip()}')
fuzz_targets = {}
for line in listing.stdout.splitlines():
    target, _, _, seeds = line.split()
    fuzz_targets[target] = seeds
with open(os.path.join(root, 'cmake', 'IconvFamily.cmake'), encoding='utf-8') as f:
    family = f.read()
encodings = re.findall(r'^\s*"([^"|]+)\|', family.split('set(ICONV_ENCODINGS', 1)[1].split(')', 1)[0],
                       re.M)
stems = {e.lower().replace('-', '') for e in encodings}
if len(stems) < 2:
    errors.append(f'found only {sorted(stems)} as encodings in cmake/IconvFamily.cmake')
for stem in sorted(stems):
    for role in ('reader', 'writer'):
        if f'{stem}_{role}_fuzzer' not in fuzz_targets:
            errors.append(f'fuzz/targets.cmake makes no {stem}_{role}_fuzzer')
if not re.search(r'cmake -P fuzz/targets\.cmake', ci):
    errors.append('.ci/run does not take its fuzz targets from fuzz/targets.cmake')
for target in sorted(set(re.findall(r"\b(\w+_fuzzer)\b(?!\.cpp)", readme))):
    if target not in fuzz_targets:
        errors.append(f'the documents name the fuzz target {target}, which the build does not make')
shown = re.findall(r'build-fuzz/fuzz/(\w+_fuzzer)\b([^\n`]*)', readme)
if not shown:
    errors.append('the documents never show how to run a fuzz target')
for target, rest in shown:
    for seeds in re.findall(r'fuzz/(corpus[\w-]*)', rest):
        if target in fuzz_targets and seeds != fuzz_targets[target]:
            errors.append(f'the documents run {target} on fuzz/{seeds}, '
                          f'whose texts it does not read (fuzz/{fuzz_targets[target]})')
for path in sorted(glob.glob(os.path.join(root, 'fuzz', 'corpus*'))):
    if os.path.basename(path) not in fuzz_targets.values():
        errors.append(f'no fuzz target reads the seeds of fuzz/{os.path.basename(path)}')

if errors:
    sys.exit('\n'.join(errors))
print(f'{len(named)} ICONV_* names, {paths} repository paths, the Layout table, '
      f'{checked_commands} commands, {links} links and the fuzz run check out')
