#!/bin/sh
# The tree as CI keeps it: every C and C++ source formatted as .clang-format
# says (generated tables aside, which their generators format), and
# clang-tidy's focused set (.clang-tidy) clean on the libraries, modules,
# kernels, host and converter.
# Usage: tools/check_style.sh BUILD_DIR   (a configured build: its compile_commands.json)
set -eu
build="$1"
cd "$(dirname "$0")/.."
sources=$(git ls-files '*.cpp' '*.h' '*.c' | grep -v -E '_tables\.(cpp|h|inc)$|\.inc$')
echo "-- clang-format"
# shellcheck disable=SC2086  # one word per file
clang-format --style=file --dry-run --Werror $sources
echo "-- clang-tidy"
# A file a process, as many at once as there are processors; what one
# finds is printed whole when it is done. The module's source goes first:
# it instantiates the whole conversion loop and takes longest by far.
status=0
# shellcheck disable=SC2016,SC2086  # the script is sh -c's; one word per file
printf '%s\n' $sources | grep -E '\.(cpp|c)$' | grep -v -E '^(tests|bench|fuzz|examples)/' |
  awk '{ print (/^module\// ? 0 : 1), $0 }' | sort -k1,1n -s | cut -d' ' -f2- |
  xargs -P "$(nproc)" -n 1 sh -c '
    if ! found=$(clang-tidy -p "$0" --quiet "$1" 2>/dev/null); then
      printf "%s\n" "$found"
      exit 1
    fi' "$build" || status=1
[ $status = 0 ] && echo "formatted and clean"
exit $status
