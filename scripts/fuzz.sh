#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for SECONDS on several workers, then adds to the target's
# checked-in corpus the inputs that reach new edges (the full working corpus stays in the build
# folder for the next run). Inputs that crash are kept as
# reproducers in the corpus too (ctest then replays them and fails until the fault is mended);
# the run then ends non-zero.
#   bash scripts/fuzz.sh TARGET SECONDS      TARGET: link, csv, settings, meter_list, sim_requests, picture, sdp, payloads
# A dictionary tests/fuzz/TARGET.dict, where there is one, gives libFuzzer the format's tokens.
# FUZZ_WORKERS (default 4) sets the worker count, FUZZ_BUILD_DIR the build folder (build-fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz.sh TARGET SECONDS}
seconds=${2:?usage: fuzz.sh TARGET SECONDS}
workers=${FUZZ_WORKERS:-4}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
corpus=$root/tests/fuzz/corpus/$target
[ -d "$corpus" ] || { echo "fuzz.sh: no corpus for target '$target' in tests/fuzz/corpus" >&2; exit 2; }

"$root/scripts/setup.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSUN_FUZZ=ON -DTESSUN_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --target "${target}_fuzz" --parallel "$(nproc)"

work=$build/fuzz-work/$target
rm -rf "$work/crashes" "$work/merged" "$work/logs"
mkdir -p "$work/found" "$work/crashes" "$work/merged" "$work/logs"
export ASAN_OPTIONS="detect_leaks=1"
dictionary=()
[ -f "$root/tests/fuzz/$target.dict" ] && dictionary=(-dict="$root/tests/fuzz/$target.dict")
(cd "$work/logs" && "$build/tests/fuzz/${target}_fuzz" -jobs="$workers" -workers="$workers" \
  -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$work/crashes/" \
  "${dictionary[@]}" "$work/found" "$corpus" >/dev/null 2>&1) || true

runs=0
for log in "$work"/logs/fuzz-*.log; do
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=$((runs + ${n:-0}))
  grep -E '^#[0-9]+.*cov:' "$log" | tail -1 | sed "s|^|$(basename "$log"): |"
done
echo "executions: $runs on $workers workers in ${seconds}s"

# Only inputs that reach edges the checked-in corpus does not reach join it; FUZZ_MINIMISE=1
# instead rebuilds it from scratch as the smallest set that reaches every edge found.
if [ "${FUZZ_MINIMISE:-0}" = 1 ]; then
  "$build/tests/fuzz/${target}_fuzz" -merge=1 -use_counters=0 "$work/merged" "$corpus" "$work/found" \
    2>"$work/merge.log" >/dev/null
  rm -rf "$corpus"
  cp -r "$work/merged" "$corpus"
else
  "$build/tests/fuzz/${target}_fuzz" -merge=1 -use_counters=0 "$corpus" "$work/found" 2>"$work/merge.log" >/dev/null
fi
grep -E 'MERGE-OUTER: [0-9]+ new files' "$work/merge.log" || true

crashes=("$work"/crashes/*)
if [ -e "${crashes[0]}" ]; then
  cp "${crashes[@]}" "$corpus/"
  echo "fuzz.sh: ${#crashes[@]} crashing inputs, kept in $corpus:" >&2
  printf '  %s\n' "${crashes[@]##*/}" >&2
  exit 1
fi
echo "corpus: $(ls "$corpus" | wc -l) files in tests/fuzz/corpus/$target"
