#!/bin/sh
# The module exports exactly its entry points, engine functions, descriptors
# and EUC-CN helpers, and needs nothing at run time but the C library.
set -eu
module="$1"
kind="${2:-module}"
expected='__mbtowc_euc_euccn
__wctomb_euc_euccn
_generic_iconv
_generic_iconv_close
_generic_iconv_open
_icv_close
_icv_iconv
_icv_iconvctl
_icv_iconvstr
_icv_open
_icv_open_attr
gb2312_desc
ucs4le_desc'
if [ "$kind" = engine ]; then
  # The engine library: the engine and the descriptors, no entry points.
  expected=$(printf '%s\n' "$expected" | grep -v '^_icv_')
fi
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ:"
  printf '%s\n' "$expected" > /tmp/expected.$$
  printf '%s\n' "$actual" | diff /tmp/expected.$$ - || true
  rm -f /tmp/expected.$$
  exit 1
fi
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
  echo "needed libraries: $needed (expected libc.so.6 alone)"
  exit 1
fi
echo "exports and dependencies as expected"
