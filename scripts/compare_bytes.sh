#!/usr/bin/env bash
# Byte identity across versions: two rowhaul binaries copy the same rows
# under the same options, and every file they write must have the same
# SHA-256. A private MariaDB holds the demo tables, a table of every column
# type with NULLs and edge values, and smaller versions of the benchmark
# shapes; both drivers run (dm over MariaDB Connector/ODBC), with and without
# --exact-types and with other codecs and part sizes.
#
#   scripts/compare_bytes.sh OLD_BINARY NEW_BINARY
#
# Prints a line per file and "BYTES IDENTICAL" or the list of differences;
# exits 1 when any file differs or a run fails on one side only.
# COMPARE_SCALE (default 1) scales the generated rows (300k narrow, 100k mixed,
# 20k text at 1).
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 OLD_BINARY NEW_BINARY" >&2; exit 64; }
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
scale=${COMPARE_SCALE:-1}
odbc_driver=${MARIADB_ODBC_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so}
cd "$root"

work=$(mktemp -d "${TMPDIR:-/tmp}/rowhaul-compare.XXXXXX")
cleanup() {
  bash scripts/mariadb.sh stop "$work/server" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bash scripts/mariadb.sh start "$work/server" >/dev/null
port=$(cat "$work/server/port")
client=(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot
        --default-character-set=utf8mb4)
"${client[@]}" <scripts/demo_data.sql

rows_of() { python3 -c "print(max(1, round($1 * $scale)))"; }
"${client[@]}" <<SQL
CREATE DATABASE cmp CHARACTER SET utf8mb4;
USE cmp;
CREATE TABLE narrow (id BIGINT NOT NULL PRIMARY KEY, n INT NOT NULL);
INSERT INTO narrow SELECT seq, CAST((seq * 7919) % 2147483647 AS SIGNED) - 1073741823
FROM seq_1_to_$(rows_of 300000);
CREATE TABLE mixed (
  id BIGINT NOT NULL PRIMARY KEY, n INT, qty SMALLINT, price DECIMAL(12,2),
  ratio DOUBLE, name VARCHAR(40) NOT NULL, code VARCHAR(8), note TEXT,
  created DATETIME, day DATE);
INSERT INTO mixed
SELECT seq, seq % 100000, CAST(seq % 300 AS SIGNED) - 150, seq / 7, seq / 3.0,
       CONCAT('customer ', seq), ELT(1 + seq % 4, 'A1', 'B22', 'C333', 'D4444'),
       IF(seq % 5 = 0, NULL, CONCAT('note about order ', seq, ' of ', seq % 97)),
       '2024-01-01' + INTERVAL seq SECOND, '2000-01-01' + INTERVAL seq % 9000 DAY
FROM seq_1_to_$(rows_of 100000);
CREATE TABLE text (id BIGINT NOT NULL PRIMARY KEY, body TEXT NOT NULL);
INSERT INTO text
SELECT seq, LEFT(REPEAT(CONCAT(MD5(seq), ' ', SHA1(seq), ' '), 48), 1024 + (seq * 37) % 2048)
FROM seq_1_to_$(rows_of 20000);
CREATE TABLE edge (
  id INT NOT NULL PRIMARY KEY, ti TINYINT, si SMALLINT UNSIGNED, mi MEDIUMINT,
  bi BIGINT, bu BIGINT UNSIGNED, f FLOAT, d DOUBLE, dec1 DECIMAL(5,2),
  dec2 DECIMAL(30,10), dec3 DECIMAL(65,30), vc VARCHAR(300), tx TEXT,
  bin VARBINARY(20), bl BLOB, dt DATE, dtm DATETIME(6), ts TIMESTAMP(3) NULL,
  tm TIME(2), yr YEAR, en ENUM('a','b','c'), st SET('x','y'), bt BIT(12),
  bt64 BIT(64), js JSON);
INSERT INTO edge VALUES
  (1, -128, 0, -8388608, -9223372036854775808, 0, -3.40282e38, -1.7976931348623157e308,
   -999.99, -12345678901234567890.1234567890, 0.000000000000000000000000000001,
   '', '', x'', x'', '1000-01-01', '1000-01-01 00:00:00.000000', '1970-01-01 00:00:01.000',
   '-838:59:59.00', 1901, 'a', '', b'0', b'0', '{}'),
  (2, 127, 65535, 8388607, 9223372036854775807, 18446744073709551615, 3.40282e38,
   1.7976931348623157e308, 999.99, 12345678901234567890.1234567890,
   -99999999999999999999999999999999999.999999999999999999999999999999,
   REPEAT('ü', 300), REPEAT('<&>"\\\\\t', 500), x'00FF', REPEAT(x'C3', 100),
   '9999-12-31', '9999-12-31 23:59:59.999999', '2038-01-19 03:14:07.999',
   '838:59:59.99', 2155, 'c', 'x,y', b'111111111111', x'FFFFFFFFFFFFFFFF',
   '{"a": [1, 2.5, "\\\\u00e9"]}'),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (4, 0, 1, 0, -1, 9223372036854775808, 0.1, 0.1, 0, 0, 0, 'tab\there', 'line\nbreak',
   x'80', x'FF', '2024-02-29', '2024-02-29 12:00:00.5', '2024-02-29 12:00:00.5',
   '00:00:00.01', 2000, 'b', 'y', b'101', b'1', 'null'),
  (5, 1, 2, 3, 4, 5, 1e-45, 5e-324, 1.5, 1.5, 1.5, 'πλ 🍵', 'zz', x'7F', x'00', '2000-01-01',
   '2000-01-01 00:00:00', '2000-01-01 00:00:00', '-00:00:01', 0, NULL, NULL, NULL, NULL, '1');
CREATE TABLE wide AS SELECT seq AS c0, seq+1 AS c1, CONCAT('v', seq % 13) AS c2,
  seq / 3 AS c3, IF(seq % 2, NULL, seq) AS c4, REPEAT('w', seq % 50) AS c5
FROM seq_1_to_$(rows_of 50000);
SQL

queries=(
  "SELECT * FROM shop.products ORDER BY id"
  "SELECT o.id, p.name AS product, o.quantity, o.quantity * p.price AS total, o.ordered_at, o.note FROM shop.orders o JOIN shop.products p ON p.id = o.product_id ORDER BY o.id"
  "SELECT * FROM cmp.narrow ORDER BY id"
  "SELECT * FROM cmp.mixed ORDER BY id"
  "SELECT * FROM cmp.text ORDER BY id"
  "SELECT * FROM cmp.edge ORDER BY id"
  "SELECT * FROM cmp.wide ORDER BY c0"
  "SELECT 1 AS one, NULL AS nothing, 'x' AS ex, 2.5 AS dec_value, 1e300 AS dbl"
)
names=(products orders narrow mixed text edge wide constants)

mkdir -p "$work/dmhome/bin"
ln -s "$odbc_driver" "$work/dmhome/bin/libdodbc.so"
: >"$work/odbcinst.ini"
: >"$work/odbc.ini"

# Option sets: a label and the options given to both binaries.
modes=(
  "mysql|--driver=mysql"
  "mysql-exact|--driver=mysql --exact-types"
  "mysql-zstd|--driver=mysql --compression=zstd"
  "mysql-exact-gzip|--driver=mysql --exact-types --compression=gzip --compression-level=9"
  "mysql-parts|--driver=mysql --max-rows-per-file=40000"
  "mysql-jobs|--driver=mysql --jobs=2 --compression=lz4"
  "dm|--driver=dm"
  "dm-exact|--driver=dm --exact-types"
)

# Every query is a run of its own, so that one a version refuses does not
# hide the others. Both sides write to the same path (the root schema
# element is named after it), then the files move aside.
run() {  # run BINARY SIDE MODE OPTIONS...
  local bin=$1 side=$2 mode=$3
  shift 3
  local out=$work/$side/$mode i result=""
  mkdir -p "$out" "$work/target"
  local db="host=127.0.0.1 port=$port user=root database=cmp"
  local dm_args=()
  # MariaDB has no DM schema statement, and the queries name their tables'
  # databases: the dm runs select no schema.
  [[ $mode == dm* ]] && dm_args=(--DM_HOME="$work/dmhome") && db="host=127.0.0.1 port=$port user=root"
  for i in "${!queries[@]}"; do
    rm -rf "$work/target"/*
    if env MYSQL_TCP_PORT="$port" ODBCSYSINI="$work" ODBCINI="$work/odbc.ini" TZ=UTC0 \
         "$bin" "$@" "${dm_args[@]}" --db="$db" \
         --copy="COPY (${queries[$i]}) TO '$work/target/${names[$i]}.parquet'" \
         2>"$out/${names[$i]}.err"; then
      result+="${names[$i]} ok; "
    else
      result+="${names[$i]} failed ($?): $(head -1 "$out/${names[$i]}.err"); "
    fi
    mv "$work/target"/* "$out"/ 2>/dev/null || true
  done
  echo "$result"
}

status=0
for entry in "${modes[@]}"; do
  mode=${entry%%|*}
  read -r -a options <<<"${entry#*|}"
  old_result=$(run "$old" old "$mode" "${options[@]}")
  new_result=$(run "$new" new "$mode" "${options[@]}")
  if [[ $old_result != "$new_result" ]]; then
    echo "$mode: old $old_result, new $new_result"
    status=1
    continue
  fi
  for file in $(cd "$work/old/$mode" && ls | grep '\.parquet$'); do
    a=$(sha256sum <"$work/old/$mode/$file" | cut -c1-16)
    b=$(sha256sum <"$work/new/$mode/$file" 2>/dev/null | cut -c1-16 || echo missing)
    if [[ $a == "$b" ]]; then
      echo "same      $mode/$file $a"
    else
      echo "DIFFERENT $mode/$file $a $b"
      status=1
    fi
  done
  grep -o '[a-z]* failed[^;]*' <<<"$old_result" | sed "s/^/$mode: both: /" || true
done
if [[ $status == 0 ]]; then echo "BYTES IDENTICAL"; else echo "FILES DIFFER"; fi
exit $status
