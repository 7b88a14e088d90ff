#!/bin/sh
# Every test binary under valgrind's memcheck: no invalid access, no leak.
# The resource failure test replaces the allocator itself and is left out.
set -eu
if [ "${1:-}" = --one ]; then
  build="$2"
  t="$3"
  args=--gtest_brief=1
  case "$t" in
    *resource_failure_test) exit 0 ;;
    *side_by_side_loading_test)
      args="$build/tests/libtest_interposer.so $build/lib/iconv UCS-4LE%GB2312 GB2312%UCS-4LE UTF-8%GB2312 GB2312%UTF-8"
      args="$args UCS-4LE%GB18030 GB18030%UCS-4LE UTF-8%GB18030 GB18030%UTF-8 UCS-4LE%GBK GBK%UCS-4LE UTF-8%GBK GBK%UTF-8" ;;
  esac
  # shellcheck disable=SC2086  # the arguments are words
  if valgrind --suppressions="$(dirname "$0")/valgrind.supp" --error-exitcode=99 \
      --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --child-silent-after-fork=yes \
      "$t" $args > "$t.valgrind.log" 2>&1; then
    echo "clean: $t: $(grep -h 'ERROR SUMMARY' "$t.valgrind.log" | tail -1 | sed 's/^==[0-9]*== //')"
  else
    echo "FAILED: $t (see $t.valgrind.log)"
    exit 1
  fi
  exit 0
fi
build="${1:-build}"
status=0
# The test binaries run side by side, one valgrind a processor: each runs
# alone for minutes under it. "$0 --one BUILD TEST" runs one of them.
ls "$build"/tests/*_test | xargs -P "$(nproc)" -n 1 "$0" --one "$build" || status=1
# The converter and the module it loads, on real text.
python3 "$(dirname "$0")/../tools/utf8_to_ucs4le.py" "$(dirname "$0")/../samples/tang300-excerpt.txt" \
  "$build/valgrind-sample.ucs4le"
if valgrind --suppressions="$(dirname "$0")/valgrind.supp" --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    "$build/bin/icvconv" --module-dir "$build/lib-translit" -s -f UCS-4LE -t GB2312//TRANSLIT \
    "$build/valgrind-sample.ucs4le" > /dev/null 2> "$build/icvconv.valgrind.log"; then
  echo "clean: icvconv: $(grep -h 'ERROR SUMMARY' "$build/icvconv.valgrind.log" | sed 's/^==[0-9]*== //')"
else
  echo "FAILED: icvconv (see $build/icvconv.valgrind.log)"
  status=1
fi
exit $status
