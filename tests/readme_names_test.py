#!/usr/bin/env python3
"""The settings and paths the README names exist.

Checked, for the README's text in backticks (code blocks included where said):
  1. every ICONV_* name, and every ICONV_* set with -D anywhere, is defined
     by the build: an option() or a CACHE variable of CMakeLists.txt, or a
     variable the installed package file sets (cmake/*.cmake.in);
  2. every row of the "Build options" table names an option or a cache
     variable (ICONV_*) or a variable of CMake itself (CMAKE_*), and an
     ON/OFF default there is the option()'s default;
  3. every CMAKE_* name is one of CMake's own variables or one the build or
     the Makefile uses;
  4. every word that starts with a directory of the tree and a slash, or is
     a file at its top, exists; iconv_engine/... headers are under include/;
  5. in the "Layout" table, every file name of a row exists in that row's
     directory, and the row of module/ names every source file there, so
     that no module is left out.
Usage: tests/readme_names_test.py SOURCE_DIR CMAKE_COMMAND
"""
import glob
import os
import re
import subprocess
import sys

root, cmake = sys.argv[1], sys.argv[2]
with open(os.path.join(root, 'README.md'), encoding='utf-8') as f:
    readme = f.read()
# HACKING.md tells the same story for developers: its names are checked too.
with open(os.path.join(root, 'HACKING.md'), encoding='utf-8') as f:
    readme += '\n' + f.read()
with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8') as f:
    cmakelists = f.read()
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
            errors.append(f'the README names {word}, which is not in the tree')
if paths < 20:
    errors.append(f'only {paths} repository paths found in the README')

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

if errors:
    sys.exit('\n'.join(errors))
print(f'{len(named)} ICONV_* names, {paths} repository paths and the Layout table check out')
