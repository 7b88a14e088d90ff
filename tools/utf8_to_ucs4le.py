#!/usr/bin/env python3
"""Writes a UTF-8 text file as UCS-4LE, the module's input form.

Usage: tools/utf8_to_ucs4le.py IN OUT
"""
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__.strip())
with open(sys.argv[1], encoding='utf-8') as f:
    text = f.read()
with open(sys.argv[2], 'wb') as f:
    f.write(text.encode('utf-32-le'))
