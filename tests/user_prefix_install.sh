#!/bin/sh
# An install as an ordinary user: configures a copy of the tree with a
# prefix under a throwaway home directory, builds, installs, and runs what
# was installed there. The converter must find its modules from where it
# lies, the modules must load the transliteration library installed beside
# them (U+00C0 becomes "A", and "?" once that library is removed), and the
# engine's pkg-config and CMake package files must lead to the installed
# library. Run as root, everything after the copy runs as the user nobody,
# so that an install writing outside the prefix fails; either way every
# installed file must lie under the prefix.
# Usage: tests/user_prefix_install.sh [CMAKE_ARGUMENT...] [--and CMAKE_ARGUMENT...]...
#   e.g. tests/user_prefix_install.sh -DCMAKE_INSTALL_LIBDIR=lib64
# Each --and begins another configuration, checked in turn in the same
# build, configured again over the one before: only what its settings
# change is built again (for another libdir, the library path in the
# modules and the converter), and a setting stays until a later one gives
# it another value. Each installs into an empty prefix.
set -eu

if [ "${1:-}" != --as-user ]; then
  src="$(cd "$(dirname "$0")/.." && pwd)"
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  mkdir "$home/src"
  tar -C "$src" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . |
    tar -C "$home/src" -xf -
  if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$home"
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
      env HOME="$home" PATH="$PATH" sh "$home/src/tests/user_prefix_install.sh" --as-user "$@"
  else
    HOME="$home" sh "$home/src/tests/user_prefix_install.sh" --as-user "$@"
  fi
  exit
fi
shift

check() {
  cd "$HOME"
  prefix="$HOME/.local"
  rm -rf "$prefix" examples
  echo "-- as $(id -un), installing into $prefix $*"
  cmake -S src -B build -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" -DICONV_BUILD_TESTS=OFF "$@" >> build.log
  cmake --build build >> build.log
  cmake --install build >> build.log

  while read -r f; do
    case "$f" in
      "$prefix"/*) ;;
      *) echo "installed outside the prefix: $f" >&2; exit 1 ;;
    esac
  done < build/install_manifest.txt

  libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' build/CMakeCache.txt)"
  lib="$prefix/$libdir"
  for gb in GB2312 GBK GB18030; do
    for pair in "UCS-4LE%$gb" "$gb%UCS-4LE" "UTF-8%$gb" "$gb%UTF-8"; do
      test -f "$lib/iconv/$pair.so"
    done
  done
  test -f "$lib/iconv/64/cjkv_translit.so.1"
  test -f "$lib/libiconv_engine.so.1"
  test -f "$lib/pkgconfig/iconv_engine.pc"
  test -f "$lib/cmake/iconv_engine/iconv_engineConfig.cmake"
  test -f "$prefix/share/man/man1/icvconv.1"
  test -f "$prefix/include/iconv_engine/generic_iconv.h"
  (cd "$prefix" && find . -type f -o -type l | sort | sed 's/^/   /')

  # From another directory, through PATH, with nothing pointing at the prefix.
  cd /
  export PATH="$prefix/bin:$PATH"
  # Every row of the family's table of pairings, installed and listed.
  rows="$(sed -n '/^set(ICONV_PAIRINGS/,/)$/p' "$HOME/src/cmake/IconvFamily.cmake" |
    sed -n 's/^ *"\([^|"]*\)|\([^|"]*\).*/\1 -> \2/p' | LC_ALL=C sort)"
  test "$(printf '%s\n' "$rows" | wc -l)" -ge 40
  pairs="$(icvconv -l | grep -- ' -> ')"
  if [ "$pairs" != "$rows" ]; then
    echo "icvconv -l lists other pairings than the family's table" >&2
    exit 1
  fi

  # "AÀ這" and a newline as UCS-4LE; GB2312 has 這 only as 这 (0xD5E2) and À
  # not at all.
  in="$HOME/in.ucs4le"
  printf '\101\000\000\000\300\000\000\000\031\220\000\000\012\000\000\000' > "$in"
  expect() {  # expect HEX ARGUMENT...
    want="$1"
    shift
    got="$(icvconv -s -f UCS-4LE "$@" "$in" | od -A n -t x1 | tr -d ' \n')"
    if [ "$got" != "$want" ]; then
      echo "icvconv $*: got $got, want $want" >&2
      exit 1
    fi
  }
  expect 413f3f0a -t GB2312
  expect 4141d5e20a -t GB2312//TRANSLIT
  icvconv -s -f UCS-4LE -t GB2312//TRANSLIT "$in" | icvconv -f GB2312 -t UCS-4LE |
    od -A n -t x1 | tr -d ' \n' | grep -qx 4100000041000000d98f00000a000000 ||
    { echo "the reverse module did not read back the transliterated text" >&2; exit 1; }
  test "$(printf 'A\303\200\350\277\231\n' | icvconv -f UTF-8 -t GB2312//TRANSLIT | od -A n -t x1 | tr -d ' \n')" = 4141d5e20a ||
    { echo "the UTF-8 module did not transliterate through the installed library" >&2; exit 1; }
  echo "-- the installed converter finds its modules and the installed transliteration library"

  # Without the library, the same handle policy falls back to '?'; so it was
  # that library, and not one elsewhere on the machine, that the module used.
  mv "$lib/iconv/64/cjkv_translit.so.1" "$HOME/"
  expect 413f3f0a -t GB2312//TRANSLIT
  mv "$HOME/cjkv_translit.so.1" "$lib/iconv/64/"

  # The engine library through pkg-config and find_package.
  cd "$HOME"
  export PKG_CONFIG_PATH="$lib/pkgconfig" LD_LIBRARY_PATH="$lib"
  cc -Wall -Wextra -Werror src/examples/convert.c $(pkg-config --cflags --libs iconv_engine) -o convert_c
  ./convert_c > /dev/null
  # CMake searches a prefix's lib64 only where the platform uses it; naming
  # the package's folder works for every libdir (installed_examples.sh covers
  # the search from the prefix).
  cmake -S src/examples -B examples -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -Diconv_engine_DIR="$lib/cmake/iconv_engine" > examples.log
  grep -q "modules installed in $lib/iconv\$" examples.log
  cmake --build examples > /dev/null
  ./examples/convert_cpp > /dev/null
  ./examples/new_pairing > /dev/null
  echo "-- the engine's pkg-config and CMake package files lead to the installed library"
}

# One configuration a run of check, its arguments the words up to the
# next --and.
configuration=
for word in "$@" --and; do
  if [ "$word" = --and ]; then
    # shellcheck disable=SC2086  # one word an argument
    check $configuration
    configuration=
  else
    configuration="$configuration $word"
  fi
done
