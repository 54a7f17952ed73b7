#!/usr/bin/env bash
# End-to-end copy speed against what the server can send. A private MariaDB
# holds three result shapes, generated inside the server and kept between
# runs; for each shape the mariadb client streams the result to /dev/null (the
# server's send rate) and rowhaul copies the same result into Parquet through
# the mysql backend and through the dm backend over MariaDB Connector/ODBC
# (and both with --exact-types when the binary has it), and the ODBC driver
# alone fetches every row (bench/odbc_fetch, what the dm readers cannot go
# below), as does Connector/C in the text and in the binary protocol
# (bench/mysql_fetch: the floors of the mysql readers, default and
# --exact-types). Repetitions interleave the readers; the medians of wall
# time, CPU seconds and peak RSS, the ratios to the client and to the floor
# of the reader's protocol, and the SHA-256 of each file go to
# bench/RESULTS.md.
#
#   scripts/bench_copy.sh
#
# Environment:
#   BENCH_SCALE   fraction of the full sizes (default 1: 10M narrow rows, 2M
#                 mixed rows, 300k text rows); 0.1 for a quick try
#   BENCH_REPS    repetitions of each reader (default 3)
#   BENCH_SHAPES  shapes to run (default "narrow mixed text")
#   BENCH_CACHE   where the server's data is kept (default ~/.cache/rowhaul-bench)
#   BENCH_OUT     result file (default bench/RESULTS.md)
#   ROWHAUL_BIN   binary to measure (default BUILD_DIR/app/rowhaul, built here)
#   BUILD_DIR     build tree (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scale=${BENCH_SCALE:-1}
reps=${BENCH_REPS:-3}
shapes=${BENCH_SHAPES:-narrow mixed text}
cache=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rowhaul-bench}
out=${BENCH_OUT:-bench/RESULTS.md}
build=${BUILD_DIR:-build}
odbc_driver=${MARIADB_ODBC_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so}

if [[ -z ${ROWHAUL_BIN:-} ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target rowhaul >/dev/null
  ROWHAUL_BIN=$build/app/rowhaul
fi
bin=$(realpath "$ROWHAUL_BIN")
# The drivers on their own: the floors of the dm and the mysql readers.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target odbc_fetch mysql_fetch >/dev/null
fetch=$(realpath "$build/bench/odbc_fetch")
mysql_fetch=$(realpath "$build/bench/mysql_fetch")
revision=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
[[ -f $odbc_driver ]] || { echo "MariaDB Connector/ODBC is missing (odbc-mariadb)" >&2; exit 1; }

# The server and its tables (scripts/bench_tables.sh).
source scripts/bench_tables.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/rowhaul-bench.XXXXXX")
# The files go to one fixed folder: a file's root name is its target path,
# so the checksums below compare across versions only for the same path.
files=/tmp/rowhaul-bench-files
rm -rf "$files"
mkdir -p "$files"
cleanup() {
  bench_tables_stop
  rm -rf "$work" "$files"
}
trap cleanup EXIT
bench_tables_start

declare -A query=(
  [narrow]="SELECT * FROM bench.narrow"
  [mixed]="SELECT * FROM bench.mixed"
  [text]="SELECT * FROM bench.text")
declare -A rows=([narrow]=$narrow_rows [mixed]=$mixed_rows [text]=$text_rows)

# The dm backend loads DM_HOME/bin/libdodbc.so; here that is MariaDB's
# driver, which takes its port from MYSQL_TCP_PORT. No DSN files take part.
mkdir -p "$work/dmhome/bin"
ln -s "$odbc_driver" "$work/dmhome/bin/libdodbc.so"
: >"$work/odbcinst.ini"
: >"$work/odbc.ini"
dm_env=(env MYSQL_TCP_PORT="$port" ODBCSYSINI="$work" ODBCINI="$work/odbc.ini" TZ=UTC0)

# A binary without --exact-types stops at the option (status 1); one with it
# gets as far as the descriptor (status 2).
exact=0
"$bin" --exact-types --driver=mysql --db="port=1" \
  --copy="COPY (SELECT 1) TO '$work/probe.parquet'" >/dev/null 2>&1 || [[ $? -ne 2 ]] || exact=1

# reader NAME SHAPE: runs one reader once; appends "shape reader seconds user
# system kib" to the measurements.
measure() {
  local reader=$1 shape=$2 file=$files/$1-$2.parquet cmd
  local mysql_db="host=127.0.0.1 port=$port user=root database=bench"
  case $reader in
    client) cmd=("${client[@]}" --quick -N -e "${query[$shape]}") ;;
    mysql) cmd=("$bin" --driver=mysql --db="$mysql_db"
                --copy="COPY (${query[$shape]}) TO '$file'") ;;
    mysql-exact) cmd=("$bin" --driver=mysql --exact-types --db="$mysql_db"
                      --copy="COPY (${query[$shape]}) TO '$file'") ;;
    mysql-compact) cmd=("$bin" --driver=mysql --layout=compact --db="$mysql_db"
                        --copy="COPY (${query[$shape]}) TO '$file'") ;;
    floor-text) cmd=("$mysql_fetch" text 127.0.0.1 "$port" root bench "${query[$shape]}") ;;
    floor-binary) cmd=("$mysql_fetch" binary 127.0.0.1 "$port" root bench "${query[$shape]}") ;;
    dm) cmd=("${dm_env[@]}" "$bin" --driver=dm --DM_HOME="$work/dmhome"
             --db="user=root host=127.0.0.1 port=$port"
             --copy="COPY (${query[$shape]}) TO '$file'") ;;
    dm-exact) cmd=("${dm_env[@]}" "$bin" --driver=dm --exact-types --DM_HOME="$work/dmhome"
                   --db="user=root host=127.0.0.1 port=$port"
                   --copy="COPY (${query[$shape]}) TO '$file'") ;;
    odbc) cmd=("${dm_env[@]}" "$fetch"
               "DRIVER=$odbc_driver;SERVER=127.0.0.1;PORT=$port;UID=root;DATABASE=bench"
               "${query[$shape]}") ;;
  esac
  rm -f "$file"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "${cmd[@]}" >/dev/null ||
    { echo "$reader on $shape failed" >&2; exit 1; }
  echo "$shape $reader $(cat "$work/time")" >>"$work/measurements"
}

: >"$work/measurements"
: >"$work/files"
for shape in $shapes; do
  readers=(client floor-text mysql mysql-compact dm)
  [[ $exact == 1 ]] && readers+=(floor-binary mysql-exact dm-exact)
  readers+=(odbc)
  for ((rep = 1; rep <= reps; rep++)); do
    for reader in "${readers[@]}"; do
      echo "$shape: $reader, run $rep of $reps" >&2
      measure "$reader" "$shape"
    done
  done
  for reader in "${readers[@]}"; do
    file=$files/$reader-$shape.parquet
    [[ -f $file ]] || continue
    count=$(node tools/node/parquet_dump.mjs --sql \
      "SELECT count(*) AS n FROM read_parquet('$file')" |
      python3 -c "import json,sys; print(json.load(sys.stdin)['rows'][0][0])")
    [[ $count == "${rows[$shape]}" ]] ||
      { echo "DuckDB read $count rows of $reader-$shape, expected ${rows[$shape]}" >&2; exit 1; }
    echo "$shape $reader $(sha256sum <"$file" | cut -d' ' -f1) $(stat -c %s "$file")" >>"$work/files"
  done
done

facts=$(cat <<FACTS
- date: $(date -u '+%Y-%m-%d %H:%M UTC')
- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores
- kernel: $(uname -sr)
- MariaDB: $("${client[@]}" -N -e 'SELECT VERSION()')
- MariaDB Connector/ODBC: $(dpkg-query -W -f '${Version}' odbc-mariadb 2>/dev/null || echo unknown)
- rowhaul: $bin (source tree at $revision when the run began)
- load average (1, 5, 15 min) before and after: $load_before; $(cut -d' ' -f1-3 /proc/loadavg)
- scale: $scale (narrow $narrow_rows rows, mixed $mixed_rows rows, text $text_rows rows), $reps interleaved repetitions, medians
FACTS
)
python3 - "$work/measurements" "$work/files" "$out" "$facts" "$narrow_rows" "$mixed_rows" "$text_rows" <<'PY'
import statistics, sys
measurements, files, out, facts = sys.argv[1:5]
rows = dict(zip(["narrow", "mixed", "text"], map(int, sys.argv[5:8])))
shape_text = {
    "narrow": "BIGINT id + INT",
    "mixed": "ten mixed columns (ints, decimal, double, varchar, text with NULLs, datetime, date)",
    "text": "BIGINT id + 1-3 KiB TEXT",
}
reader_text = {
    "client": "mariadb client to /dev/null",
    "mysql": "rowhaul --driver=mysql",
    "floor-text": "Connector/C alone, text protocol: fetch every row, write nothing (bench/mysql_fetch)",
    "floor-binary": "Connector/C alone, binary protocol: fetch every row, write nothing (bench/mysql_fetch)",
    "mysql-compact": "rowhaul --driver=mysql --layout=compact",
    "mysql-exact": "rowhaul --driver=mysql --exact-types",
    "dm": "rowhaul --driver=dm (MariaDB ODBC)",
    "dm-exact": "rowhaul --driver=dm --exact-types (MariaDB ODBC)",
    "odbc": "MariaDB ODBC alone: fetch every row, write nothing (bench/odbc_fetch)",
}
runs = {}
for line in open(measurements):
    shape, reader, wall, user, system, kib = line.split()
    runs.setdefault((shape, reader), []).append(
        (float(wall), float(user), float(system), int(kib)))
median = lambda values: statistics.median(values)
# The floor each reader is held against: the fetch of its own protocol.
floor_of = {"client": "floor-text", "mysql": "floor-text", "mysql-compact": "floor-text",
            "mysql-exact": "floor-binary", "dm": "odbc", "dm-exact": "odbc"}
lines = ["# End-to-end copy benchmark", "",
         "Made by `scripts/bench_copy.sh`. Each reader reads the same `SELECT *`; "
         "seconds, CPU seconds and peak RSS are medians of the repetitions; "
         "the ratios are the reader's wall time over the client's and over the floor "
         "of its protocol (the driver alone fetching every row and keeping nothing).",
         "", facts, "",
         "| shape | rows | reader | seconds | user s | system s | peak RSS MiB | / client | / floor |",
         "|---|---:|---|---:|---:|---:|---:|---:|---:|"]
shapes = []
for shape, reader in runs:
    if shape not in shapes:
        shapes.append(shape)
for shape in shapes:
    base = median([r[0] for r in runs[(shape, "client")]])
    for reader in reader_text:
        if (shape, reader) not in runs:
            continue
        r = runs[(shape, reader)]
        wall = median([x[0] for x in r])
        floor = runs.get((shape, floor_of.get(reader, "")))
        to_floor = f"{wall / median([x[0] for x in floor]):.2f}" if floor else ""
        lines.append(
            f"| {shape}: {shape_text[shape]} | {rows[shape]:,} | {reader_text[reader]} | "
            f"{wall:.2f} | {median([x[1] for x in r]):.2f} | {median([x[2] for x in r]):.2f} | "
            f"{median([x[3] for x in r]) / 1024:.0f} | {wall / base:.2f} | {to_floor} |")
lines += ["", "SHA-256 of each file (the last repetition's), for byte identity across versions:", "",
          "| shape | reader | bytes | sha256 |", "|---|---|---:|---|"]
for line in open(files):
    shape, reader, digest, size = line.split()
    lines.append(f"| {shape} | {reader_text[reader]} | {int(size):,} | `{digest}` |")
text = "\n".join(lines) + "\n"
open(out, "w").write(text)
print(text, end="")
PY
