#!/bin/sh
# Builds the benchmark texts, runs the side-by-side benchmarks of both
# directions and of a handle's cost, counts instructions per character with
# callgrind, and prints the report.
# Usage: bench/run.sh BUILD_DIR   (a build configured with ICONV_BUILD_BENCHMARKS=ON)
set -eu
build="$1"
here="$(dirname "$0")"
texts="$build/bench-texts"
python3 "$here/make_texts.py" "$texts"
names="verse-clean verse english mixed"
set --
for name in $names; do set -- "$@" "$texts/$name.ucs4le"; done
"$build/bench/kernel_report" > "$build/kernels.txt"
# Conversions: every repetition is kept, and the report takes the best of
# them, which a host shared with other work disturbs least.
"$build/bench/conversion_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-21}" \
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_out="$build/bench.json" --benchmark_out_format=json \
  "$build/lib/iconv" "$@" > "$build/bench.txt"
# A handle's cost: the module that finds no transliteration library, and
# the one that finds the build's.
"$build/bench/per_call_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-21}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_out="$build/per_call.json" --benchmark_out_format=json \
  "$build/lib/iconv" "$build/lib-translit" > "$build/per_call.txt"
# Callgrind's processor has no AVX-512: say which kernel it counted.
valgrind --tool=none -q "$build/bench/kernel_report" 2> /dev/null | sed 's/^/under callgrind: /' \
  >> "$build/kernels.txt" || true
: > "$build/instructions.txt"
for name in $names; do
  for mode in encode restore decode; do
    if [ "$mode" = decode ]; then text="$texts/$name.gb2312"; else text="$texts/$name.ucs4le"; fi
    out="$build/callgrind.$name.$mode"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=_icv_iconv \
      "$build/bench/instruction_count" "$build/lib/iconv" "$text" 10 "$mode" > "$out.chars" 2> /dev/null
    chars=$(awk '{print $1}' "$out.chars")
    ir=$(sed -n 's/^summary: //p' "$out")
    echo "$name $mode $ir $chars" >> "$build/instructions.txt"
  done
done
python3 "$here/report.py" "$build/bench.json" "$build/per_call.json" "$build/instructions.txt" \
  "$build/kernels.txt"
# The whole converter against iconv(1), to a file and to a pipe, on a
# large file of Chinese verse and on one of mixed Chinese and ASCII.
: > "$build/converter.txt"
for text in verse-clean mixed; do
  python3 "$here/converter_time.py" "$build/bin/icvconv" "$build/lib/iconv" \
    "$texts/$text.ucs4le" "$build/converter-time" 128 "${CONVERTER_REPETITIONS:-9}" \
    >> "$build/converter.txt"
done
# The same from UTF-8 and from GB2312.
for pair in "UTF-8 GB2312" "GB2312 UTF-8"; do
  # shellcheck disable=SC2086  # the pair is two words
  python3 "$here/converter_time.py" "$build/bin/icvconv" "$build/lib/iconv" \
    "$texts/verse-clean.ucs4le" "$build/converter-time" 128 "${CONVERTER_REPETITIONS:-9}" \
    $pair >> "$build/converter.txt"
done
# What the policies cost: input that is all errors against iconv(1) -c,
# and restoration on text without escapes against the plain conversion.
python3 "$here/policy_time.py" "$build/bin/icvconv" "$build/lib/iconv" "$texts" \
  "$build/converter-time" 100 "${CONVERTER_REPETITIONS:-9}" >> "$build/converter.txt"
rm -rf "$build/converter-time"
cat "$build/converter.txt"

# The UTF-8 modules, both directions, on the same texts; where the build
# has them, beside the modules with the AVX2 kernels forced. Every
# repetition is kept, and the report takes the best of them.
set --
[ -d "$build/lib-avx2/iconv" ] && set -- "--kernel-modules=avx2:$build/lib-avx2/iconv"
"$build/bench/utf8_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_out="$build/utf8-bench.json" --benchmark_out_format=json \
  "$@" "$build/lib/iconv" "$texts/verse-clean.ucs4le" "$texts/verse.ucs4le" \
  "$texts/english.ucs4le" "$texts/mixed.ucs4le" > "$build/utf8-bench.txt"
echo
echo "UTF-8 modules (TEXT:DIRECTION):"
python3 "$here/pairs_report.py" "$build/utf8-bench.json"

# GBK and GB18030 beside GB2312, both ways, on Chinese verse and on the
# text a quarter of whose characters are four bytes in GB18030; Big5 on the
# verse made traditional.
"$build/bench/gb_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_out="$build/gb-bench.json" --benchmark_out_format=json \
  "$build/lib/iconv" "$texts/verse-clean.ucs4le" "$texts/four-byte.ucs4le" \
  "$texts/verse-traditional.ucs4le" > "$build/gb-bench.txt"
echo
echo "GBK, GB18030 and Big5 modules (TEXT:FROM-to-TO):"
python3 "$here/pairs_report.py" "$build/gb-bench.json"

# The modules from one double-byte encoding to another beside their halves
# through UCS-4LE and iconv(3), on the verse.
"$build/bench/cross_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_out="$build/cross-bench.json" --benchmark_out_format=json \
  "$build/lib/iconv" "$texts/verse-clean.ucs4le" > "$build/cross-bench.txt"
echo
echo "Between double-byte encodings (TEXT:FROM-to-TO):"
python3 "$here/cross_report.py" "$build/cross-bench.json"
# Big5-HKSCS both ways on the verse in traditional characters, where
# opencc made it.
if [ -f "$texts/verse-traditional.ucs4le" ]; then
  "$build/bench/big5hkscs_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.1 --benchmark_out="$build/big5hkscs-bench.json" \
    --benchmark_out_format=json "$build/lib/iconv" "$texts/verse-traditional.ucs4le" \
    > "$build/big5hkscs-bench.txt"
  echo
  echo "Big5-HKSCS modules (TEXT:FROM-to-TO):"
  python3 "$here/pairs_report.py" "$build/big5hkscs-bench.json"
fi

# The reference kernels beside the modules: their own scripts (run by path
# from the calibration directory beside the project, or the one that
# ICONV_CALIBRATION_DIR names) time them with iconv(3) and a directory of
# modules in one process, on the verse and the mixed text (GB18030 on a
# text of their own), once on the modules with the kernels the processor
# chooses and once on those with the AVX2 kernels forced.
calibration="${ICONV_CALIBRATION_DIR:-$here/../../shared/calibration}"
chosen=$(sed -n 's/^chosen: \([^;]*\);.*/\1/p' "$build/kernels.txt")
work="$build/reference-kernels"
rm -rf "$work"
mkdir -p "$work"
: > "$work/outputs"
: > "$work/chosen-outputs"
for name in verse mixed; do  # the scripts know a text by the suffix .ucs4
  ln -s "$(cd "$texts" && pwd)/$name.ucs4le" "$work/$name.ucs4"
done
echo
if [ ! -d "$calibration" ]; then
  echo "No reference kernels: $calibration is not there" \
    "(ICONV_CALIBRATION_DIR names their directory)."
fi
for script in run.sh utf8-gb18030/run.sh; do
  if [ ! -f "$calibration/$script" ]; then
    if [ -d "$calibration" ]; then
      echo "No reference kernels of $calibration/$script: not there."
    fi
    continue
  fi
  for kernels in chosen avx2; do
    if [ "$kernels" = chosen ]; then
      modules="$build/lib/iconv" label="$chosen (chosen)"
    elif [ "$chosen" != avx2 ] && [ -d "$build/lib-avx2/iconv" ]; then
      modules="$build/lib-avx2/iconv" label="avx2 (forced)"
    else
      continue
    fi
    out="$work/$kernels-$(echo "$script" | tr / -).txt"
    sh "$calibration/$script" "$modules" "$work/verse.ucs4" "$work/mixed.ucs4" > "$out" 2>&1 ||
      echo "$calibration/$script failed on $modules (its output: $out)."
    printf '%s=%s\n' "$label" "$out" >> "$work/outputs"
    if [ "$kernels" = chosen ]; then printf '%s\n' "$out" >> "$work/chosen-outputs"; fi
  done
done
if [ -s "$work/outputs" ]; then
  python3 "$here/reference_report.py" "@$work/outputs"
fi

# Each kernel forced in turn in the modules of those pairings, in cycles
# per character, whole texts only (as the reference kernels run), beside
# the reference kernels where they ran. Every repetition is kept, and the
# report takes the best of them.
kernel_run() {  # STEM TEXT...
  stem="$1"
  shift
  "$build/bench/kernel_bench_$stem" \
    --benchmark_filter='^(clock|iconv|kernel-[a-z0-9]+)/[^/]+(/whole)?$' \
    --benchmark_repetitions="${BENCH_REPETITIONS:-21}" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true --benchmark_min_time=0.03 \
    --benchmark_out="$build/kernel-bench.$stem.json" --benchmark_out_format=json \
    "$@" > "$build/kernel-bench.$stem.txt" 2>&1 ||
    echo "kernel_bench_$stem failed (its output: $build/kernel-bench.$stem.txt)."
}
for stem in ucs4le_gb2312 gb2312_ucs4le gb2312_utf8 utf8_gb2312; do
  kernel_run "$stem" "$texts/verse.ucs4le" "$texts/mixed.ucs4le"
done
kernel_run ucs4le_gb18030 "$texts/four-byte.ucs4le"
echo
python3 "$here/kernel_cycles_report.py" --references "$work/chosen-outputs" \
  "$build/kernel-bench.ucs4le_gb2312.json" "$build/kernel-bench.gb2312_ucs4le.json" \
  "$build/kernel-bench.gb2312_utf8.json" "$build/kernel-bench.utf8_gb2312.json" \
  "$build/kernel-bench.ucs4le_gb18030.json"

# The Python codecs (python/) beside Python's built-in codec of each
# encoding, in one process, on the same texts: the package built from the
# tree for the interpreter that runs the benchmark, installing nothing.
build_dir=$(cd "$build" && pwd)
(cd "$here/../python" && python3 setup.py -q build --build-base "$build_dir/python-build" \
  --build-lib "$build_dir/python-lib") > "$build/python-build.txt" 2>&1
echo
PYTHONPATH="$build_dir/python-lib" python3 "$here/../python/bench/bench_codecs.py" "$texts" \
  "${BENCH_REPETITIONS:-9}" | tee "$build/python-bench.txt"
