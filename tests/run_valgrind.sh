#!/bin/sh
# Every test binary and every fuzz target's replay under valgrind's
# memcheck: no invalid access, no use of an undefined value, no leak. The
# resource failure test replaces the allocator itself and is left out.
#
# Usage: tests/run_valgrind.sh [--all-cases] [BUILD]
#
# Unless --all-cases is given, what memcheck cannot tell apart runs once:
#   - The tests run once per kernel are cut to what memcheck can tell
#     apart. Under valgrind the kernel the module chooses is the best one
#     valgrind emulates (AVX2, which it has, and never AVX-512, which it
#     lacks): the instances with that kernel forced repeat the chosen ones
#     call for call, and run only as chosen. The other forced kernels keep
#     every test but the one of short random texts under every flag word,
#     whose time goes to the loop's policies, the same code for each
#     kernel; the tests of long runs still take each of them through every
#     flag word.
#   - Binaries with the same list of tests are one test source built for
#     several rows of the table of pairings: between them they run each
#     test once, each binary a share (gtest's shards), so that every test
#     runs on some row and every row runs some of them. Their time then
#     grows with the rows by a start of valgrind each, not by a whole run.
# The sanitizer builds run every instance on every row.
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
    *_replay)
      # Its seeds (the texts of the encoding it reads) and every kept case.
      src="$(dirname "$0")/.."
      seeds=$(cmake -P "$src/fuzz/targets.cmake" |
        awk -v t="${t##*/}" '$1 "_replay" == t { print $4 }')
      args="$src/fuzz/regressions"
      if [ -n "$seeds" ] && [ -d "$src/fuzz/$seeds" ]; then args="$src/fuzz/$seeds $args"; fi ;;
  esac
  log="$t.valgrind.log"
  if [ "$shard" != 0/1 ]; then
    log="$t.${shard%/*}.valgrind.log"
    GTEST_SHARD_INDEX=${shard%/*}
    GTEST_TOTAL_SHARDS=${shard#*/}
    export GTEST_SHARD_INDEX GTEST_TOTAL_SHARDS
  fi
  start=$(date +%s)
  # shellcheck disable=SC2086  # the arguments are words
  if valgrind --suppressions="$(dirname "$0")/valgrind.supp" --error-exitcode=99 \
      --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --child-silent-after-fork=yes \
      "$t" $args > "$log" 2>&1; then
    echo "clean: $t ($shard, $(($(date +%s) - start)) s):" \
      "$(grep -h 'ERROR SUMMARY' "$log" | tail -1 | sed 's/^==[0-9]*== //')"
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

# Each binary's tests, a file each: what the binaries are and what they
# share is read from these.
lists="$build/valgrind-lists"
rm -rf "$lists"
mkdir "$lists"
for t in "$build"/tests/*_test; do
  "$t" --gtest_list_tests < /dev/null > "$lists/${t##*/}" 2>/dev/null || true
done

# Memcheck looks for what the same code does wrong once: one round of
# the random texts.
ICONV_TEST_DEPTH=1
export ICONV_TEST_DEPTH
ICONV_VALGRIND_FILTER='*'
if [ -z "$all_cases" ]; then
  # Which kernels valgrind runs, and which one the module chooses there,
  # asked of the dispatch itself under valgrind, by the test that compares
  # the choice with what the processor has.
  probe="$build/valgrind-kernels.json"
  rm -f "$probe"
  prober=$(grep -l '^  ChosenIsTheBestAvailable' "$lists"/* 2>/dev/null | head -n 1 || true)
  if [ -n "$prober" ]; then
    suite=$(awk '/^[^ ]/ { s = $1 } /^  ChosenIsTheBestAvailable/ { print s; exit }' "$prober")
    valgrind -q --suppressions="$supp" "$build/tests/${prober##*/}" \
      --gtest_filter="${suite}ChosenIsTheBestAvailable" --gtest_output="json:$probe" \
      > /dev/null 2>&1 || true
  fi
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

# The jobs, "BINARY SHARD/SHARDS" a line; "$0 --one BUILD BINARY
# SHARD/SHARDS" runs one. They run side by side, one valgrind a processor.
# The binaries of tests run once per kernel take the longest; they go
# first, each alone in two shards, so that no processor is left with a
# long one at the end.
jobs="$build/valgrind-jobs"
: > "$jobs"
# The binaries by their lists of tests, "CHECKSUM BINARY" a line; one
# that lists none (not a GoogleTest program), and under --all-cases every
# one, stands alone.
for list in "$lists"/*; do
  if [ -n "$all_cases" ] || ! grep -q '^  ' "$list"; then
    key=${list##*/}
  else
    key=$(cksum < "$list" | tr ' ' -)
  fi
  echo "$key $build/tests/${list##*/}"
done | sort > "$build/valgrind-groups"
for key in $(cut -d' ' -f1 "$build/valgrind-groups" | uniq); do
  same=$(awk -v k="$key" '$1 == k { print $2 }' "$build/valgrind-groups")
  t=$(printf '%s\n' "$same" | head -n 1)
  rows=$(printf '%s\n' "$same" | wc -l)
  if [ "$rows" -gt 1 ]; then
    # As many shards as rows, but no more than there are tests.
    tests=$("$t" --gtest_list_tests --gtest_filter="$ICONV_VALGRIND_FILTER" < /dev/null |
      grep -c '^  ' || true)
    shards=$rows
    [ "$tests" -ge "$shards" ] || shards=$((tests > 0 ? tests : 1))
    i=0
    for b in $same; do
      echo "$b $((i % shards))/$shards"
      i=$((i + 1))
    done
  elif grep -q '^Kernels/' "$lists/${t##*/}"; then
    printf '%s 0/2\n%s 1/2\n' "$t" "$t" >&3
  else
    echo "$t 0/1"
  fi
done > "$jobs.rest" 3> "$jobs"
for t in "$build"/tests/*_replay; do
  [ -x "$t" ] && echo "$t 0/1" >> "$jobs.rest"
done
cat "$jobs.rest" >> "$jobs"
rm -f "$jobs.rest"
xargs -P "$(nproc)" -n 2 "$0" --one "$build" < "$jobs" || status=1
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
