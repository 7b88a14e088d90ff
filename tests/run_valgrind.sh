#!/bin/sh
# Every test binary under valgrind's memcheck: no invalid access, no use of
# an undefined value, no leak. The resource failure test replaces the
# allocator itself and is left out.
#
# Usage: tests/run_valgrind.sh [--all-cases] [BUILD]
#
# The tests run once per kernel are cut to what memcheck can tell apart,
# unless --all-cases is given. Under valgrind the kernel the module
# chooses is the best one valgrind emulates (AVX2, which it has, and never
# AVX-512, which it lacks): the instances with that kernel forced repeat
# the chosen ones call for call, and run only as chosen. The other forced
# kernels keep every test but the one of short random texts under every
# flag word, whose time goes to the loop's policies, the same code for each
# kernel; the tests of long runs still take each of them through every
# flag word. The sanitizer builds run every instance.
set -eu
if [ "${1:-}" = --one ]; then
  build="$2"
  t="$3"
  shard="$4"
  args="--gtest_brief=1 --gtest_filter=${ICONV_VALGRIND_FILTER:-*}"
  case "$t" in
    *resource_failure_test) exit 0 ;;
    *side_by_side_loading_test)
      args="$build/tests/libtest_interposer.so $build/lib/iconv"
      for m in "$build"/lib/iconv/*%*.so; do
        m=${m##*/}
        args="$args ${m%.so}"
      done ;;
  esac
  log="$t.valgrind.log"
  if [ "$shard" != 0/1 ]; then
    log="$t.${shard%/*}.valgrind.log"
    GTEST_SHARD_INDEX=${shard%/*}
    GTEST_TOTAL_SHARDS=${shard#*/}
    export GTEST_SHARD_INDEX GTEST_TOTAL_SHARDS
  fi
  # shellcheck disable=SC2086  # the arguments are words
  if valgrind --suppressions="$(dirname "$0")/valgrind.supp" --error-exitcode=99 \
      --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --child-silent-after-fork=yes \
      "$t" $args > "$log" 2>&1; then
    echo "clean: $t ($shard): $(grep -h 'ERROR SUMMARY' "$log" | tail -1 | sed 's/^==[0-9]*== //')"
  else
    echo "FAILED: $t (see $log)"
    exit 1
  fi
  exit 0
fi
all_cases=
if [ "${1:-}" = --all-cases ]; then
  all_cases=1
  shift
fi
build="${1:-build}"
supp="$(dirname "$0")/valgrind.supp"
status=0

# Memcheck looks for what the same code does wrong once: one round of
# the random texts.
ICONV_TEST_DEPTH=1
export ICONV_TEST_DEPTH
ICONV_VALGRIND_FILTER='*'
if [ -z "$all_cases" ]; then
  # Which kernels valgrind runs, and which one the module chooses there,
  # asked of the dispatch itself under valgrind.
  # (Every pairing's differential test asks it alike; the first will do.)
  probe="$build/valgrind-kernels.json"
  rm -f "$probe"
  for differential in "$build"/tests/*_differential_test; do
    valgrind -q --suppressions="$supp" "$differential" \
      --gtest_filter=FastPathKernels.ChosenIsTheBestAvailable --gtest_output="json:$probe" \
      > /dev/null 2>&1 || true
    break
  done
  chosen=$(sed -n 's/.*"chosen": *"\([a-z0-9]*\)".*/\1/p' "$probe" 2>/dev/null | head -n 1)
  available=$(sed -n 's/.*"available": *"\([a-z0-9 ]*\)".*/\1/p' "$probe" 2>/dev/null | head -n 1)
  if [ -n "$chosen" ]; then
    ICONV_VALGRIND_FILTER="-*/$chosen"
    for k in $available; do
      [ "$k" = "$chosen" ] || ICONV_VALGRIND_FILTER="$ICONV_VALGRIND_FILTER:*.EveryFlagWordEveryCall/$k"
    done
    echo "-- kernels under valgrind:$available; chosen: $chosen; left out: $ICONV_VALGRIND_FILTER"
  else
    echo "-- the chosen kernel under valgrind is unknown: every case runs"
  fi
fi
export ICONV_VALGRIND_FILTER

# The test binaries run side by side, one valgrind a processor: each runs
# alone for minutes under it. The binaries of tests run once per kernel
# take the longest; they go first, each in two shards, so that no
# processor is left with a long one at the end. "$0 --one BUILD TEST
# SHARD/SHARDS" runs one of them.
for t in "$build"/tests/*_test; do
  if "$t" --gtest_list_tests < /dev/null 2>/dev/null | grep -q '^Kernels/'; then
    printf '%s 0/2\n%s 1/2\n' "$t" "$t"
  fi
done > "$build/valgrind-jobs"
for t in "$build"/tests/*_test; do
  grep -q "^$t " "$build/valgrind-jobs" || printf '%s 0/1\n' "$t"
done >> "$build/valgrind-jobs"
xargs -P "$(nproc)" -n 2 "$0" --one "$build" < "$build/valgrind-jobs" || status=1
# The converter and the module it loads, on real text.
python3 "$(dirname "$0")/../tools/utf8_to_ucs4le.py" "$(dirname "$0")/../samples/tang300-excerpt.txt" \
  "$build/valgrind-sample.ucs4le"
if valgrind --suppressions="$supp" --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    "$build/bin/icvconv" --module-dir "$build/lib-translit" -s -f UCS-4LE -t GB2312//TRANSLIT \
    "$build/valgrind-sample.ucs4le" > /dev/null 2> "$build/icvconv.valgrind.log"; then
  echo "clean: icvconv: $(grep -h 'ERROR SUMMARY' "$build/icvconv.valgrind.log" | sed 's/^==[0-9]*== //')"
else
  echo "FAILED: icvconv (see $build/icvconv.valgrind.log)"
  status=1
fi
exit $status
