#!/usr/bin/env bash
# Runs the fuzz target for a number of seconds from the seed corpus and
# prints its figures.  Usage: tools/fuzz.sh BUILD_DIR SECONDS
# New inputs libFuzzer finds go to BUILD_DIR/fuzz-corpus (kept between runs,
# so later runs start from what earlier ones reached); a failing input is
# written to BUILD_DIR/crash-* and the run fails.
set -u
build=$1
seconds=$2
log=$build/fuzz.log
mkdir -p "$build/fuzz-corpus"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/kolven_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/" \
  "$build/fuzz-corpus" tests/fuzz/corpus >"$log" 2>&1
status=$?
edges=$(sed -n 's/.*Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -1)
done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
keys=$(sed -n 's/^kolven fuzz: keys executed: *//p' "$log")
cov=$(echo "$done_line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
ft=$(echo "$done_line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
if [ $status -ne 0 ]; then
  echo "fuzz: FAILED (status $status); the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
echo "fuzz: ${seconds}s, ${runs:-?} inputs, ${keys:-?} keys executed," \
     "coverage ${cov:-?} of ${edges:-?} edges, ${ft:-?} features (log: $log)"
