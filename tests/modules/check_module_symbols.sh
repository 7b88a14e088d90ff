#!/bin/sh
# A library exports exactly the names its version script makes global, and
# needs nothing at run time but the C library. The version script is the
# one list of a library's exports: the linker takes it, and so does this
# check.
# Usage: tests/modules/check_module_symbols.sh LIBRARY VERSION_SCRIPT
set -eu
library="$1"
script="$2"
# The names between "global:" and "local:", one per line.
expected=$(sed -n '/global:/,/local:/p' "$script" | sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p' |
  LC_ALL=C sort)
if [ -z "$expected" ]; then
  echo "no global names in $script"
  exit 1
fi
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from $script:"
  printf '%s\n' "$expected" > /tmp/expected.$$
  printf '%s\n' "$actual" | diff /tmp/expected.$$ - || true
  rm -f /tmp/expected.$$
  exit 1
fi
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
  echo "needed libraries: $needed (expected libc.so.6 alone)"
  exit 1
fi
echo "exports ($(printf '%s\n' "$expected" | wc -l) names) and dependencies as expected"
