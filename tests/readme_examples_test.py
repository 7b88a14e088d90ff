#!/usr/bin/env python3
"""The README and the documents under doc/ show each example exactly as the
file that CI runs."""
import glob
import os
import re
import sys

root = sys.argv[1]
total = 0
for path in [os.path.join(root, 'README.md')] + sorted(glob.glob(os.path.join(root, 'doc', '*.md'))):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    blocks = re.findall(r'<!-- example: (\S+) -->\n```[a-z]*\n(.*?)```\n', text, re.S)
    if path.endswith('README.md') and not blocks:
        sys.exit('the README shows no example')
    for example, shown in blocks:
        with open(os.path.join(root, example), encoding='utf-8') as f:
            if f.read() != shown:
                sys.exit(f'{os.path.relpath(path, root)} shows {example} differently from the file')
    total += len(blocks)
if total < 4:
    sys.exit(f'only {total} examples in the README and doc/')
print(f'{total} examples match their files')
