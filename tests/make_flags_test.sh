#!/bin/sh
# make passes CMAKE_FLAGS to an existing build directory whenever they
# change, and configures nothing again while they stay the same.
# Usage: tests/make_flags_test.sh SOURCE_DIR
set -eu
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build="$work/build"
# Nothing of a make that runs this test (its variables, its jobs) reaches
# the one under test.
configure() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u CMAKE_FLAGS \
    make -s -C "$src" configure BUILD="$build" CMAKE_FLAGS="$1" > "$work/out" 2>&1 ||
    { cat "$work/out"; exit 1; }
}
cached() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
fail() {
  echo "$*" >&2
  cat "$work/out" >&2
  exit 1
}

configure "-DICONV_BUILD_TESTS=OFF -DICONV_VECTOR_KERNELS=OFF"
[ "$(cached ICONV_VECTOR_KERNELS)" = OFF ] || fail "the first flags were not passed"
configure "-DICONV_BUILD_TESTS=OFF -DICONV_VECTOR_KERNELS=ON -DCMAKE_CXX_FLAGS='-O1 -g'"
[ "$(cached ICONV_VECTOR_KERNELS)" = ON ] || fail "changed flags were not passed to the build directory"
[ "$(cached CMAKE_CXX_FLAGS)" = "-O1 -g" ] || fail "a quoted value was not passed as one: $(cached CMAKE_CXX_FLAGS)"
configure "-DICONV_BUILD_TESTS=OFF -DICONV_VECTOR_KERNELS=ON -DCMAKE_CXX_FLAGS='-O1 -g'"
! grep -q 'cmake -S' "$work/out" || fail "the same flags configured the build directory again"
echo "flags passed when they changed, and only then"
