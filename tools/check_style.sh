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
status=0
for f in $(printf '%s\n' $sources | grep -E '\.(cpp|c)$' | grep -v -E '^(tests|bench|fuzz|examples)/'); do
  clang-tidy -p "$build" --quiet "$f" 2>/dev/null || status=1
done
[ $status = 0 ] && echo "formatted and clean"
exit $status
