#!/bin/sh
# Builds the benchmark texts, runs the side-by-side benchmark and counts
# instructions per character with callgrind, then prints the report.
# Usage: bench/run.sh BUILD_DIR   (a build configured with ICONV_BUILD_BENCHMARKS=ON)
set -eu
build="$1"
here="$(dirname "$0")"
texts="$build/bench-texts"
python3 "$here/make_texts.py" "$texts"
set -- "$texts/verse-clean.ucs4le" "$texts/verse.ucs4le" "$texts/english.ucs4le" "$texts/mixed.ucs4le"
"$build/bench/conversion_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_out="$build/bench.json" --benchmark_out_format=json \
  "$build/lib/iconv" "$@" > "$build/bench.txt"
: > "$build/instructions.txt"
for text in "$@"; do
  name=$(basename "$text" .ucs4le)
  out="$build/callgrind.$name"
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=_icv_iconv \
    "$build/bench/instruction_count" "$build/lib/iconv" "$text" 10 > "$out.chars" 2> /dev/null
  chars=$(awk '{print $1}' "$out.chars")
  ir=$(sed -n 's/^summary: //p' "$out")
  python3 -c "import sys; print(f'- {sys.argv[1]}: {int(sys.argv[2]) / int(sys.argv[3]):.1f}')" \
    "$name" "$ir" "$chars" >> "$build/instructions.txt"
done
python3 "$here/report.py" "$build/bench.json" "$build/instructions.txt"
# The whole converter against iconv(1), to a file and to a pipe, on a
# large file of Chinese verse and on one of mixed Chinese and ASCII.
: > "$build/converter.txt"
for text in verse-clean mixed; do
  python3 "$here/converter_time.py" "$build/bin/icvconv" "$build/lib/iconv" \
    "$texts/$text.ucs4le" "$build/converter-time" 128 "${CONVERTER_REPETITIONS:-9}" \
    >> "$build/converter.txt"
done
rm -rf "$build/converter-time"
cat "$build/converter.txt"

# The UTF-8 modules, both directions, on the same texts.
"$build/bench/utf8_bench" --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_out="$build/utf8-bench.json" --benchmark_out_format=json \
  "$build/lib/iconv" "$texts/verse-clean.ucs4le" "$texts/verse.ucs4le" "$texts/english.ucs4le" \
  "$texts/mixed.ucs4le" > "$build/utf8-bench.txt"
echo
echo "UTF-8 modules (TEXT:DIRECTION):"
python3 "$here/report.py" "$build/utf8-bench.json"
