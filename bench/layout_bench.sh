#!/usr/bin/env bash
# File size and copy time of the fixed and the compact layout, beside DuckDB
# writing the same rows with the same codec (its default writer and with
# PARQUET_VERSION V2), for the benchmark shapes of scripts/bench_tables.sh:
# those of scripts/bench_copy.sh (narrow, mixed, text) and the layout shapes
# (facts: keys of a few thousand values in random order; cyclic: a product
# repeating every 25,000 rows, as in daily snapshots; geo: two DOUBLEs;
# orders; email).
# rowhaul copies from the server through the mysql backend, with text types
# and with --exact-types; DuckDB rewrites the rows of an uncompressed
# fixed-layout copy of the same mode, so its time counts reading a local
# file instead of a server. Sizes are of the last run; wall and CPU (user +
# system) seconds are medians. The machine may be shared: the load average
# is printed before and after.
#
#   bench/layout_bench.sh
#
# Environment:
#   BENCH_SCALE   fraction of the full sizes (default 0.1: 1M narrow rows,
#                 200k mixed rows, 30k text rows)
#   BENCH_REPS    repetitions of each rowhaul copy (default 3)
#   BENCH_SHAPES  shapes to run (default "narrow mixed text"; the others:
#                 facts cyclic geo orders email)
#   BENCH_CODECS  codecs to compare (default "zstd snappy")
#   BENCH_CACHE   where the server's data is kept (default ~/.cache/rowhaul-bench)
#   ROWHAUL_BIN   binary to measure (default BUILD_DIR/app/rowhaul, built here)
#   BUILD_DIR     build tree (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scale=${BENCH_SCALE:-0.1}
reps=${BENCH_REPS:-3}
shapes=${BENCH_SHAPES:-narrow mixed text}
codecs=${BENCH_CODECS:-zstd snappy}
cache=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rowhaul-bench}
build=${BUILD_DIR:-build}

if [[ -z ${ROWHAUL_BIN:-} ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target rowhaul >/dev/null
  ROWHAUL_BIN=$build/app/rowhaul
fi
bin=$(realpath "$ROWHAUL_BIN")

source scripts/bench_tables.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/rowhaul-layout-bench.XXXXXX")
cleanup() {
  bench_tables_stop
  rm -rf "$work"
}
trap cleanup EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_tables_start
declare -A rows=([narrow]=$narrow_rows [mixed]=$mixed_rows [text]=$text_rows
  [facts]=$facts_rows [cyclic]=$cyclic_rows [geo]=$geo_rows [orders]=$orders_rows
  [email]=$email_rows)

# copy SHAPE MODE FILE OPTION...: one rowhaul copy of the shape; prints its
# wall and CPU seconds.
copy() {
  local shape=$1 mode=$2 file=$3
  shift 3
  local options=("$@")
  [[ $mode == exact ]] && options+=(--exact-types)
  rm -f "$file"
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$bin" --driver=mysql "${options[@]}" \
    --db="host=127.0.0.1 port=$port user=root database=bench" \
    --copy="COPY (SELECT * FROM bench.$shape) TO '$file'" >/dev/null ||
    { echo "rowhaul failed on $shape ($mode, ${options[*]})" >&2; exit 1; }
  awk '{printf "%s:%.2f\n", $1, $2 + $3}' "$work/time"
}

# median FIELD WALL:CPU...: the median of the wall (1) or CPU (2) seconds.
median() {
  local field=$1
  shift
  printf '%s\n' "$@" | cut -d: -f"$field" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

printf '| shape | rows | types | codec | fixed MB | compact MB | DuckDB MB | DuckDB V2 MB | compact / DuckDB | compact / V2 | fixed s (CPU) | compact s (CPU) | DuckDB s |\n'
printf '|---|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
for shape in $shapes; do
  for mode in text exact; do
    source_file=$work/$shape-$mode-source.parquet
    copy "$shape" "$mode" "$source_file" --compression=none >/dev/null
    for codec in $codecs; do
      fixed_times=() compact_times=()
      for ((rep = 1; rep <= reps; rep++)); do
        fixed_times+=("$(copy "$shape" "$mode" "$work/fixed.parquet" --compression="$codec")")
        compact_times+=("$(copy "$shape" "$mode" "$work/compact.parquet" --layout=compact \
          --compression="$codec")")
      done
      duck_codec=$codec
      [[ $codec == none ]] && duck_codec=uncompressed
      duck=$(node bench/duckdb_rewrite.mjs "$source_file" "$work/duckdb.parquet" "$duck_codec" \
        "$root/tools/node/node_modules")
      duck_v2=$(node bench/duckdb_rewrite.mjs "$source_file" "$work/duckdb-v2.parquet" \
        "$duck_codec" "$root/tools/node/node_modules" V2)
      python3 - "$shape" "${rows[$shape]}" "$mode" "$codec" \
        "$(stat -c %s "$work/fixed.parquet")" "$(stat -c %s "$work/compact.parquet")" \
        "$duck" "$duck_v2" "$(median 1 "${fixed_times[@]}")" "$(median 2 "${fixed_times[@]}")" \
        "$(median 1 "${compact_times[@]}")" "$(median 2 "${compact_times[@]}")" <<'PY'
import json, sys
(shape, rows, mode, codec, fixed, compact, duck, duck_v2, fixed_s, fixed_cpu, compact_s,
 compact_cpu) = sys.argv[1:]
duck = json.loads(duck)
duck_v2 = json.loads(duck_v2)
mb = lambda size: f"{int(size) / 1e6:.2f}"
print(f"| {shape} | {int(rows):,} | {mode} | {codec} | {mb(fixed)} | {mb(compact)} | "
      f"{mb(duck['bytes'])} | {mb(duck_v2['bytes'])} | {int(compact) / duck['bytes']:.2f} | "
      f"{int(compact) / duck_v2['bytes']:.2f} | "
      f"{float(fixed_s):.2f} ({float(fixed_cpu):.2f}) | "
      f"{float(compact_s):.2f} ({float(compact_cpu):.2f}) | {duck['seconds']:.2f} |")
PY
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
