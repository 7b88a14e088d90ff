#!/bin/sh
# A module exports exactly its entry points, engine functions, descriptors
# and (the UCS-4LE modules) the EUC-CN helpers, and needs nothing at run
# time but the C library. KIND: module (UCS-4LE with GB2312), utf8 (UTF-8
# with GB2312) or engine (the engine library).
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
  # The engine library: the engine and every descriptor, no entry points.
  expected=$(printf '%s\nutf8_desc\n' "$expected" | grep -v '^_icv_' | LC_ALL=C sort)
elif [ "$kind" = utf8 ]; then
  # The two descriptors it pairs, without the EUC-CN helpers.
  expected=$(printf '%s\nutf8_desc\n' "$expected" | grep -v -e '^__' -e '^ucs4le_desc$' | LC_ALL=C sort)
fi
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | LC_ALL=C sort)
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
