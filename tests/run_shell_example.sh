#!/bin/sh
# The README's shell example, run with the converter of a build or of an
# installation first in PATH, writes exactly what examples/shell.out holds.
# Usage: tests/run_shell_example.sh BIN_DIR
set -eu
src="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! PATH="$bin:$PATH" LC_ALL=C sh "$src/examples/shell.sh" > out 2> err; then
  cat err
  exit 1
fi
diff -u "$src/examples/shell.out" out
echo "examples/shell.sh with $bin/icvconv writes examples/shell.out"
