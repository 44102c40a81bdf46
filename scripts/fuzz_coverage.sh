#!/usr/bin/env bash
# Line coverage of a fuzz target's corpus: builds the target's replay program with clang's source
# coverage into build-fuzz-cov/ (or $FUZZ_COVERAGE_DIR), replays tests/fuzz/corpus/TARGET and
# prints llvm-cov's report for the given sources (default: every project source it reaches).
#   bash scripts/fuzz_coverage.sh TARGET [SOURCE...]   e.g. link meterlink/mirror.cpp meterlink/series.cpp
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz_coverage.sh TARGET [SOURCE...]}
shift
build=${FUZZ_COVERAGE_DIR:-$root/build-fuzz-cov}

"$root/scripts/setup.sh" --fuzz
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" --target "${target}_fuzz_replay" --parallel "$(nproc)"

program=$build/tests/fuzz/${target}_fuzz_replay
rm -f "$build"/coverage-*.profraw
LLVM_PROFILE_FILE="$build/coverage-%p.profraw" "$program" "$root/tests/fuzz/corpus/$target"
llvm-profdata merge -sparse "$build"/coverage-*.profraw -o "$build/$target.profdata"
cd "$root"
sources=()
for source in "$@"; do sources+=("$(realpath "$source")"); done
[ ${#sources[@]} -gt 0 ] || sources=("$root/meterlink" "$root/platform" "$root/views" "$root/sim")
llvm-cov report "$program" -instr-profile="$build/$target.profdata" "${sources[@]}"
