#!/usr/bin/env bash
# Runs the fuzz targets from their seed corpora and prints each one's
# figures.  Usage: tools/fuzz.sh BUILD_DIR SECONDS [TARGET]
# Without TARGET the seconds are shared among all the targets (each at
# least one); with it, the one target gets them all.
# New inputs libFuzzer finds go to BUILD_DIR/fuzz-corpus-TARGET (kept
# between runs, so later runs start from what earlier ones reached); a
# failing input is written to BUILD_DIR/crash-* and the run fails.
set -u
build=$1
seconds=$2
only=${3:-}
# target  max_len  seed folders (the contact samples are klvtool's seeds)
targets=(
  "kolven_fuzz 8192 tests/fuzz/corpus"
  "klvtool_csv_fuzz 16384 tests/fuzz/csv tests/data/contacts/*.csv tests/data/contacts/*.txt"
  "klvtool_vcard_fuzz 16384 tests/fuzz/vcard tests/data/contacts/*.vcf"
  "settings_fuzz 4096 tests/fuzz/settings"
  "klvtool_labels_fuzz 8192 tests/fuzz/labels"
)
chosen=()
for t in "${targets[@]}"; do
  name=${t%% *}
  if [ -z "$only" ] || [ "$only" = "$name" ]; then chosen+=("$t"); fi
done
if [ ${#chosen[@]} -eq 0 ]; then
  echo "fuzz: no target $only (targets: kolven_fuzz klvtool_csv_fuzz klvtool_vcard_fuzz settings_fuzz klvtool_labels_fuzz)" >&2
  exit 1
fi
each=$(( seconds / ${#chosen[@]} ))
[ "$each" -lt 1 ] && each=1
failed=0
for t in "${chosen[@]}"; do
  read -r name max_len seeds <<<"$t"
  log=$build/fuzz-$name.log
  corpus=$build/fuzz-corpus-$name
  mkdir -p "$corpus"
  # Seeds given as files are copied into a folder of their own: libFuzzer
  # reads folders.
  seed_dir=$build/fuzz-seeds-$name
  rm -rf "$seed_dir"
  mkdir -p "$seed_dir"
  for s in $seeds; do
    if [ -d "$s" ]; then cp "$s"/* "$seed_dir"/ 2>/dev/null; elif [ -f "$s" ]; then cp "$s" "$seed_dir"/; fi
  done
  # fontconfig keeps its configuration for the life of the process (the
  # sheet layout looks its font up): the suite's suppressions say so.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0 \
    "$build/$name" -max_total_time="$each" -timeout=20 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/" \
    "$corpus" "$seed_dir" >"$log" 2>&1
  status=$?
  edges=$(sed -n 's/.*Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  keys=$(sed -n 's/^kolven fuzz: keys executed: *//p' "$log")
  cov=$(echo "$done_line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$done_line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  if [ $status -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status); the end of $log:" >&2
    tail -n 40 "$log" >&2
    failed=1
    continue
  fi
  echo "fuzz: $name: ${each}s, ${runs:-?} inputs,${keys:+ $keys keys executed,}" \
       "coverage ${cov:-?} of ${edges:-?} edges, ${ft:-?} features (log: $log)"
done
exit $failed
