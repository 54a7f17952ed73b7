#!/usr/bin/env bash
# Split copies against the plain copy: for the narrow and mixed tables of
# scripts/bench_copy.sh, the plain copy and a split copy (--split-by=id,
# --splits=8) with --jobs=1, 2 and 4, each timed with the tool's and the
# server's CPU seconds. The rows each connection delivers per second and the
# server's CPU seconds per million rows tell how the copy would scale on a
# server with more cores. Results go to standard output as a Markdown table.
#
#   scripts/bench_split.sh
#
# Environment:
#   BENCH_SCALE   fraction of the full sizes (default 1: 10M narrow rows, 2M
#                 mixed rows)
#   BENCH_REPS    repetitions of each run (default 2; medians)
#   BENCH_JOBS    job counts of the split copies (default "1 2 4")
#   BENCH_SPLITS  ranges of each split copy (default 8)
#   BENCH_MANY_SPLITS  ranges of the split copy of a 1,000-row table, whose
#                 cost is per range rather than per row (default 10000; 0: none)
#   BENCH_CACHE   where the server's data is kept (default ~/.cache/rowhaul-split-bench)
#   ROWHAUL_BIN   binary to measure (default BUILD_DIR/app/rowhaul, built here)
#   BUILD_DIR     build tree (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scale=${BENCH_SCALE:-1}
reps=${BENCH_REPS:-2}
jobs_list=${BENCH_JOBS:-1 2 4}
splits=${BENCH_SPLITS:-8}
many_splits=${BENCH_MANY_SPLITS:-10000}
cache=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rowhaul-split-bench}
build=${BUILD_DIR:-build}
if [[ -z ${ROWHAUL_BIN:-} ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target rowhaul >/dev/null
  ROWHAUL_BIN=$build/app/rowhaul
fi
bin=$(realpath "$ROWHAUL_BIN")
rows_of() { python3 -c "print(max(1, round($1 * $scale)))"; }
narrow_rows=$(rows_of 10000000)
mixed_rows=$(rows_of 2000000)
server=$cache/server-$narrow_rows-$mixed_rows
work=$(mktemp -d "${TMPDIR:-/tmp}/rowhaul-split-bench.XXXXXX")
cleanup() {
  bash scripts/mariadb.sh stop "$server" || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$server"
MARIADB_KEEP_DATA=1 MARIADB_EXTRA_ARGS="--innodb-buffer-pool-size=2G" \
  bash scripts/mariadb.sh start "$server" >/dev/null
port=$(cat "$server/port")
server_pid=$(cat "$server/pid")
client=(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot)
if [[ ! -f $server/loaded ]]; then
  echo "generating the data (kept in $server)" >&2
  "${client[@]}" <<SQL
CREATE DATABASE IF NOT EXISTS bench;
USE bench;
DROP TABLE IF EXISTS narrow, mixed;
CREATE TABLE narrow (id BIGINT NOT NULL PRIMARY KEY, n INT NOT NULL);
INSERT INTO narrow SELECT seq, CAST((seq * 7919) % 2147483647 AS SIGNED) - 1073741823
FROM seq_1_to_${narrow_rows};
CREATE TABLE mixed (
  id BIGINT NOT NULL PRIMARY KEY, n INT, qty SMALLINT, price DECIMAL(12,2),
  ratio DOUBLE, name VARCHAR(40) NOT NULL, code VARCHAR(8), note TEXT,
  created DATETIME, day DATE);
INSERT INTO mixed
SELECT seq, seq % 100000, CAST(seq % 300 AS SIGNED) - 150, seq / 7, seq / 3.0,
       CONCAT('customer ', seq), ELT(1 + seq % 4, 'A1', 'B22', 'C333', 'D4444'),
       IF(seq % 5 = 0, NULL, CONCAT('note about order ', seq, ' of ', seq % 97)),
       '2024-01-01' + INTERVAL seq SECOND, '2000-01-01' + INTERVAL seq % 9000 DAY
FROM seq_1_to_${mixed_rows};
SQL
  touch "$server/loaded"
fi
"${client[@]}" -e "USE bench; CREATE TABLE IF NOT EXISTS bench.tiny (id BIGINT NOT NULL PRIMARY KEY, n INT NOT NULL);
INSERT IGNORE INTO bench.tiny SELECT seq, seq FROM seq_1_to_1000"
# Warm the buffer pool, so that the first run does not pay for the disk.
"${client[@]}" -N -e "SELECT COUNT(*) FROM bench.narrow; SELECT COUNT(*) FROM bench.mixed" >/dev/null

ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$server_pid/stat"; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# run SHAPE JOBS [SPLITS] (jobs 0: the plain copy): appends
# "shape jobs splits wall user sys server".
run() {
  local shape=$1 jobs=$2 count=${3:-$splits} out=$work/$1-$2/t.parquet split=()
  rm -rf "$work/$1-$2"
  mkdir -p "$work/$1-$2"
  [[ $jobs == 0 ]] || split=(--split-by=id --splits="$count" --jobs="$jobs")
  local before
  before=$(server_cpu)
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$bin" --driver=mysql \
    --db="host=127.0.0.1 port=$port user=root database=bench" \
    --copy="COPY (SELECT * FROM bench.$shape) TO '$out'" "${split[@]}" >/dev/null
  echo "$shape $jobs $count $(cat "$work/time") $(python3 -c "print(round($(server_cpu) - $before, 2))")" \
    >>"$work/measurements"
}

: >"$work/measurements"
for shape in narrow mixed; do
  for ((rep = 1; rep <= reps; rep++)); do
    for jobs in 0 $jobs_list; do
      echo "$shape: jobs $jobs, run $rep of $reps" >&2
      run "$shape" "$jobs"
    done
  done
done
if ((many_splits > 0)); then
  for ((rep = 1; rep <= reps; rep++)); do
    echo "tiny: $many_splits ranges, run $rep of $reps" >&2
    run tiny 1 "$many_splits"
  done
fi
python3 - "$work/measurements" "$narrow_rows" "$mixed_rows" <<'PY'
import statistics, sys
path, narrow, mixed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = {"narrow": narrow, "mixed": mixed, "tiny": 1000}
runs = {}
for line in open(path):
    shape, jobs, splits, wall, user, system, server = line.split()
    runs.setdefault((shape, int(jobs), splits), []).append(
        (float(wall), float(user) + float(system), float(server)))
print("| table | rows | copy | seconds | tool CPU s | server CPU s | server CPU s per M rows | rows/s per connection |")
print("|---|---:|---|---:|---:|---:|---:|---:|")
for (shape, jobs, splits), samples in runs.items():
    wall, tool, server = (statistics.median(s[i] for s in samples) for i in range(3))
    connections = max(jobs, 1)
    name = "plain" if jobs == 0 else f"split {splits}, --jobs={jobs}"
    print(f"| {shape} | {rows[shape]} | {name} | {wall:.2f} | {tool:.2f} | {server:.2f} | "
          f"{server / rows[shape] * 1e6:.2f} | {rows[shape] / wall / connections:,.0f} |")
PY
echo
echo "load average (1, 5, 15 min) before and after: $load_before; $(cut -d' ' -f1-3 /proc/loadavg)"
