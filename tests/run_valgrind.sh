#!/bin/sh
# Every test binary under valgrind's memcheck: no invalid access, no leak.
# The resource failure test replaces the allocator itself and is left out.
set -eu
build="${1:-build}"
status=0
for t in "$build"/tests/*_test; do
  args=--gtest_brief=1
  case "$t" in
    *resource_failure_test) continue ;;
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
    status=1
  fi
done
# The converter and the module it loads, on real text.
python3 "$(dirname "$0")/../tools/utf8_to_ucs4le.py" "$(dirname "$0")/../samples/tang300-excerpt.txt" \
  "$build/valgrind-sample.ucs4le"
if valgrind --suppressions="$(dirname "$0")/valgrind.supp" --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    "$build/bin/icvconv" --module-dir "$build/lib-translit" -s -t GB2312//TRANSLIT \
    "$build/valgrind-sample.ucs4le" > /dev/null 2> "$build/icvconv.valgrind.log"; then
  echo "clean: icvconv: $(grep -h 'ERROR SUMMARY' "$build/icvconv.valgrind.log" | sed 's/^==[0-9]*== //')"
else
  echo "FAILED: icvconv (see $build/icvconv.valgrind.log)"
  status=1
fi
exit $status
