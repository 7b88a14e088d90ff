#!/usr/bin/env python3
"""The README shows each example exactly as the file that CI runs."""
import re
import sys

root = sys.argv[1]
with open(f'{root}/README.md', encoding='utf-8') as f:
    readme = f.read()
blocks = re.findall(r'<!-- example: (\S+) -->\n```[a-z]*\n(.*?)```\n', readme, re.S)
if len(blocks) < 4:
    sys.exit(f'only {len(blocks)} examples in the README')
for path, shown in blocks:
    with open(f'{root}/{path}', encoding='utf-8') as f:
        if f.read() != shown:
            sys.exit(f'README shows {path} differently from the file')
print(f'{len(blocks)} README examples match their files')
