#!/usr/bin/env python3
"""What the manual page, the README, the install table, the pkg-config and
CMake package files and the module header say matches what the build makes.

  1. the modules of the build's module directory are those that the
     DESCRIPTION of doc/icvconv.1, the module table of the README and the
     install table of doc/building.md each name in one phrase, "FROM%TO.so
     for every ordered pair of A, B and C but A<->B" (no more, no fewer),
     and the manual's --illegal names what is illegal in each of their
     source encodings;
  2. every descriptor the engine library exports (generic_iconv/engine.map)
     is named in the Description of the generated iconv_engine.pc and in the
     comment of cmake/iconv_engineConfig.cmake.in;
  3. -c with transliteration writes '?' for a character the library has no
     equivalent for, and the manual's -c says so; without it, -c omits;
  4. iconv_module.h gives the contract of each entry point on no handle:
     EBADF from _icv_iconv and _icv_close, the assertion of _icv_iconvctl.
Usage: tests/descriptions_test.py SOURCE_DIR BUILD_DIR CONVERTER TRANSLIT_MODULE_DIR
"""
import os
import re
import subprocess
import sys

root, build, converter, translit_dir = sys.argv[1:5]
errors = []


def read(*parts):
    with open(os.path.join(*parts), encoding='utf-8') as f:
        return f.read()


def roff_text(roff):
    """The words of a stretch of a manual page, without its markup."""
    text = re.sub(r'^\.[A-Z]+ ?', '', roff, flags=re.M)
    text = re.sub(r'\\f[BIRP]|\\\(lq|\\\(rq|"', '', text).replace('\\-', '-')
    text = text.replace('\\[<>]', '\u2194')
    return ' '.join(text.split())


def squeezed(text):
    return text.upper().replace('-', '')


# 1
modules = sorted(n for n in os.listdir(os.path.join(build, 'lib', 'iconv'))
                 if re.fullmatch(r'[^%]+%[^%]+\.so', n))
if len(modules) < 4:
    errors.append(f'only {modules} in {build}/lib/iconv')
manual = read(root, 'doc', 'icvconv.1')
description = roff_text(manual.split('.SH DESCRIPTION', 1)[1].split('\n.SH ', 1)[0])
illegal = roff_text(manual.split('-illegal', 1)[1].split('\n.TP', 1)[0])
readme_modules = read(root, 'README.md').split('| module |', 1)[-1].split('\n\n', 1)[0]
install_table = read(root, 'doc', 'building.md').split('| path under the prefix |', 1)[-1].split('\n\n', 1)[0]


def described_modules(text):
    """The modules of the phrase "FROM%TO.so for every ordered pair of A, B
    and C but A<->B" in text, or None where it has none."""
    text = ' '.join(text.replace('`', '').split())
    m = re.search(r'FROM%TO\.so\b.*?\bevery ordered pair of (.+?) but '
                  r'([\w-]+\u2194[\w-]+(?:, [\w-]+\u2194[\w-]+)*)', text)
    if not m:
        return None
    names = re.split(r', | and ', m.group(1))
    left_out = {tuple(pair.split('\u2194')) for pair in m.group(2).split(', ')}
    left_out |= {(b, a) for a, b in left_out}
    return sorted(f'{a}%{b}.so' for a in names for b in names
                  if a != b and (a, b) not in left_out)


for where, text in (('the DESCRIPTION of doc/icvconv.1', description),
                    ('the module table of README.md', readme_modules),
                    ('the install table of doc/building.md', install_table)):
    described = described_modules(text)
    if described is None:
        errors.append(f'{where} does not say which modules there are')
    elif described != modules:
        errors.append(f'{where} names {sorted(set(described) - set(modules))} beyond the build\'s '
                      f'modules and leaves out {sorted(set(modules) - set(described))}')
if '`<libdir>/iconv/FROM%TO.so`' not in install_table:
    errors.append('the install table of doc/building.md does not give the modules\' path')
for source in sorted({m.split('%')[0] for m in modules}):
    family = re.sub(r'(LE|BE)$', '', source)
    if f'in {family}:' not in illegal:
        errors.append(f'--illegal in doc/icvconv.1 does not say what is illegal in {source}')

# 2
descriptors = re.findall(r'^\s*(\w+)_desc;', read(root, 'generic_iconv', 'engine.map'), re.M)
if len(descriptors) < 3:
    errors.append(f'only {descriptors} as descriptors in generic_iconv/engine.map')
pc_description = re.search(r'^Description: (.*)$', read(build, 'iconv_engine.pc'), re.M).group(1)
config_comment = ' '.join(re.findall(r'^# (.*)$', read(root, 'cmake', 'iconv_engineConfig.cmake.in'),
                                     re.M))
for name in descriptors:
    if squeezed(name) not in squeezed(pc_description):
        errors.append(f'the Description of iconv_engine.pc leaves out the descriptor {name}_desc')
    if squeezed(name) not in squeezed(config_comment):
        errors.append(f'cmake/iconv_engineConfig.cmake.in leaves out the descriptor {name}_desc')

# 3
# U+1F601 has no GB2312 form and no transliteration, U+00C0 both.
text = b''.join(c.to_bytes(4, 'little') for c in (0x1F601, 0xC0, 0x41))
for args, want in ((['-c', '-t', 'GB2312//TRANSLIT'], (b'?AA', 0)),
                   (['-t', 'GB2312//IGNORE//TRANSLIT'], (b'?AA', 0)),
                   (['-c', '-t', 'GB2312'], (b'A', 1))):
    p = subprocess.run([converter, '--module-dir', translit_dir, '-s', '-f', 'UCS-4LE', *args],
                       input=text, capture_output=True, timeout=60)
    if (p.stdout, p.returncode) != want:
        errors.append(f'icvconv {" ".join(args)}: {p.stdout!r}, status {p.returncode}; '
                      f'want {want}: {p.stderr!r}')
option_c = roff_text(manual.split('\n.B \\-c\n', 1)[1].split('\n.TP', 1)[0])
if not re.search(r'transliterat.*\?', option_c):
    errors.append(f'-c in doc/icvconv.1 does not say what becomes of characters without a '
                  f'transliteration: "{option_c}"')

# 4
header = read(root, 'include', 'iconv_engine', 'iconv_module.h')
comments = ' '.join(' '.join(c.split()) for c in re.findall(r'/\*(.*?)\*/', header, re.S))
ctl = re.search(r'/\*((?:(?!\*/).)*)\*/\s*GENERIC_ICONV_EXPORT int _icv_iconvctl', header, re.S)
ctl = ' '.join(ctl.group(1).replace('*', ' ').split()) if ctl else ''
for needed in ('NULL', 'all-ones', 'arg', 'assertion', 'abort()', 'ENOTSUP'):
    if needed not in ctl:
        errors.append(f'the comment of _icv_iconvctl in iconv_module.h does not mention {needed}')
if not re.search(r'_icv_iconv and _icv_close (report|return) EBADF', comments):
    errors.append('iconv_module.h does not say that _icv_iconv and _icv_close report EBADF')

if errors:
    sys.exit('\n'.join(errors))
print(f'{len(modules)} modules and {len(descriptors)} descriptors described as built')
