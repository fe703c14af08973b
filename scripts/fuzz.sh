#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target for FUZZ_SECONDS (default 60) each, or to FUZZ_RUNS
# executions each when that is set, from the seeds in
# fuzz/corpus and the corpus grown by earlier runs, which is kept outside the
# repository in FUZZ_CORPUS_DIR (default ~/.cache/corvinel/fuzz). Prints the
# executions and findings of each target; fails when any target found
# something (the inputs are kept in FUZZ_CORPUS_DIR/findings) or did not run.
#   scripts/fuzz.sh [build folder] [target...]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
shift || true
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-}
limit=(-max_total_time="$seconds")
[ -n "$runs" ] && limit=(-runs="$runs")
store=${FUZZ_CORPUS_DIR:-${HOME}/.cache/corvinel/fuzz}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(json http_response pem_renewal text_file address date_time_text)

symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

failed=0
printf '%-16s %12s %9s  %s\n' target execs findings note
for t in "${targets[@]}"; do
  exe="$build/fuzz/${t}_fuzzer"
  grown="$store/$t"
  findings="$store/findings/$t"
  mkdir -p "$grown" "$findings"
  log="$store/$t.log"
  extra=()
  # Qt keeps caches that grow from one input to the next, which would send
  # every run of the text area through a full leak scan.
  [ "$t" = text_file ] && extra=(-detect_leaks=0)
  before=$(ls "$findings" | wc -l)
  if [ ! -x "$exe" ]; then
    printf '%-16s %12s %9s  %s\n' "$t" - - "not built: $exe"
    failed=1
    continue
  fi
  # -timeout: an input that takes this long is a finding of its own. The
  # leak suppressions are the tests' (libraries that keep allocations).
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" "${limit[@]}" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 "${extra[@]}" \
      -artifact_prefix="$findings/" "$grown" "fuzz/corpus/$t" >"$log" 2>&1
  status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  after=$(ls "$findings" | wc -l)
  new=$((after - before))
  note=""
  if [ "$status" -ne 0 ] || [ "$new" -ne 0 ] || [ -z "$execs" ]; then
    failed=1
    note="see $log"
    [ "$new" -eq 0 ] && new="exit $status"
  fi
  printf '%-16s %12s %9s  %s\n' "$t" "${execs:-?}" "$new" "$note"
done
exit $failed
