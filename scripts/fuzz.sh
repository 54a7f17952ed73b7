#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 600) one after the other, from
# its seed corpus in fuzz/corpus/TARGET. New inputs collect in
# build-asan/fuzz/corpus/TARGET; a crash leaves its input in
# build-asan/fuzz/artifacts/ and stops the script.
#   fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-600}
shift || true
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DROWHAUL_BUILD_BENCH=OFF \
  -DROWHAUL_SANITIZE=address,undefined -DROWHAUL_BUILD_FUZZ=ON >/dev/null
cmake --build build-asan -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p build-asan/fuzz/artifacts
for target in "${targets[@]}"; do
  work=build-asan/fuzz/corpus/$target
  log=build-asan/fuzz/$target.log
  mkdir -p "$work"
  echo "== $target: $seconds s"
  if ! "build-asan/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix=build-asan/fuzz/artifacts/"$target"- "$work" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$target: crash, input in build-asan/fuzz/artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$log"
done
