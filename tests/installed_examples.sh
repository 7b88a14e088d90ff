#!/bin/sh
# Installs a build into a staging directory and runs every README example
# against the installed files: the shell example with the installed
# converter, the C example through pkg-config, the C++ and new-pairing
# examples through find_package.
# Usage: tests/installed_examples.sh BUILD_DIR
set -eu
build="$(cd "$1" && pwd)"
src="$(cd "$(dirname "$0")/.." && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr/local > /dev/null
prefix="$stage/usr/local"
export PATH="$prefix/bin:$PATH" LD_LIBRARY_PATH="$prefix/lib"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
for gb in GB2312 GBK GB18030; do
  for pair in "UCS-4LE%$gb" "$gb%UCS-4LE" "UTF-8%$gb" "$gb%UTF-8"; do
    test -f "$prefix/lib/iconv/$pair.so"
  done
done
test -f "$prefix/share/man/man1/icvconv.1"
test -f "$prefix/include/iconv_engine/generic_iconv.h"
work="$stage/work"
mkdir "$work"
cd "$work"
echo "-- examples/shell.sh"
sh "$src/tests/run_shell_example.sh" "$prefix/bin"
echo "-- examples/convert.c with pkg-config"
cc -Wall -Wextra -Werror "$src/examples/convert.c" \
  $(pkg-config --define-prefix --cflags --libs iconv_engine) -o convert_c
./convert_c
echo
echo "-- examples/convert.cpp and examples/new_pairing.c with find_package"
cmake -S "$src/examples" -B examples -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build examples > /dev/null
./examples/convert_cpp
./examples/new_pairing
echo "-- all examples ran against the installed files"
