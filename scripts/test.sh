#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the normal
# build, then AddressSanitizer+UndefinedBehaviorSanitizer over the whole
# suite, ThreadSanitizer over the writer and the code that runs threads, and
# a short run of every fuzz target, then the Debian package through lintian.
# Any sanitizer report or lintian error fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

# Runs one stage and reports how long it took.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}

# The sanitizer trees are built at -O1: fast enough to run, quick to build.
# lld links their large instrumented programs in about half the time.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug
                 "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
                 "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only"
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
                 -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
                 -DROWHAUL_BUILD_BENCH=OFF)
# Stop at the first report. The one suppression is a leak inside MariaDB
# Connector/C that no caller can free (tests/lsan_suppressions.txt says
# which).
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan_suppressions.txt
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# One DuckDB process answers the reads of every test of a tree's run, at
# TREE/duckdb/socket (tests/support/duckdb_reader.cc; without it each test
# program starts its own): node and DuckDB take about half a second to
# start, and the suite reads a few hundred files. Stopped by its pid, also
# when the run fails.
duckdb_dirs=()
stop_duckdb() {
  local dir
  for dir in "${duckdb_dirs[@]}"; do bash scripts/duckdb_service.sh stop "$dir"; done
}
trap stop_duckdb EXIT
with_duckdb() {
  local dir=$1/duckdb status=0
  shift
  duckdb_dirs+=("$dir")
  bash scripts/duckdb_service.sh start "$dir"
  "$@" || status=$?
  bash scripts/duckdb_service.sh stop "$dir"
  return "$status"
}

# The release tree links with lld too: its 58 test programs and the tool
# relink in 5 s instead of 23 s with the default linker.
normal() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    >/dev/null
  cmake --build build -j "$jobs"
  with_duckdb build ctest --test-dir build --output-on-failure -j "$jobs"
}

# The ASan tree also holds the fuzz targets, which share its instrumented
# libraries; their ctest runs carry the label "fuzz" and form a stage of
# their own.
asan() {
  cmake -S . -B build-asan "${sanitizer_flags[@]}" \
    -DROWHAUL_SANITIZE=address,undefined -DROWHAUL_BUILD_FUZZ=ON \
    -DROWHAUL_FUZZ_SECONDS="${ROWHAUL_FUZZ_SECONDS:-5}" >/dev/null
  cmake --build build-asan -j "$jobs"
  with_duckdb build-asan ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE fuzz
}

# The thread pool, the writer that runs it (both layouts: the compact one
# converts in the background), the connection pool and the object store's
# multipart writer (its uploaders); the other programs run on one thread.
tsan_programs=(parquet_thread_pool_test parquet_writer_test parquet_writer_compact_test
               parquet_page_builder_test parquet_page_arena_test
               sql_database_test app_query_copy_test s3_store_test)
tsan() {
  cmake -S . -B build-tsan "${sanitizer_flags[@]}" -DROWHAUL_SANITIZE=thread >/dev/null
  cmake --build build-tsan -j "$jobs" --target "${tsan_programs[@]}"
  local labels
  labels=$(IFS='|'; echo "^(${tsan_programs[*]})\$")
  with_duckdb build-tsan tsan_run ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -L "$labels"
}

# ThreadSanitizer in clang 14 cannot map its shadow memory when the kernel
# randomises mmap addresses with more than 28 bits; the runs then go without
# address randomisation.
tsan_run() {
  local bits
  bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)
  if [[ $bits -gt 28 ]]; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}

fuzz() {
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L fuzz
}

# The Debian package from the normal tree, checked by lintian: any error
# fails the run (warnings and notes are printed).
package() {
  rm -f build/rowhaul_*.deb
  (cd build && cpack -G DEB >/dev/null)
  lintian --fail-on error --tag-display-limit 0 build/rowhaul_*.deb
}

stage setup bash scripts/setup.sh
stage "normal build and tests" normal
stage "ASan+UBSan build and tests" asan
stage "TSan build and tests" tsan
stage "fuzz targets, ${ROWHAUL_FUZZ_SECONDS:-5} s each" fuzz
if command -v lintian >/dev/null; then
  stage "package and lintian" package
else
  echo "== package and lintian: skipped, lintian is not installed"
fi
