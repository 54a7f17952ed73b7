# Sourced by the benchmarks (scripts/bench_copy.sh, bench/layout_bench.sh):
# a private MariaDB holding the three benchmark shapes, generated inside the
# server at the given scale and kept between runs. Expects `scale` and
# `cache`; sets narrow_rows, mixed_rows, text_rows and server at once, and
# port and client=(mariadb ...) once bench_tables_start has run.

rows_of() { python3 -c "print(max(1, round($1 * $scale)))"; }
narrow_rows=$(rows_of 10000000)
mixed_rows=$(rows_of 2000000)
text_rows=$(rows_of 300000)

# The data directory is named after the sizes, so another scale gets its own.
server=$cache/server-$narrow_rows-$mixed_rows-$text_rows

bench_tables_stop() {
  bash scripts/mariadb.sh stop "$server" || true
}

bench_tables_start() {
  mkdir -p "$server"
  # A buffer pool that holds every table keeps the server's disk out of it.
  MARIADB_KEEP_DATA=1 MARIADB_EXTRA_ARGS="--innodb-buffer-pool-size=2G" \
    bash scripts/mariadb.sh start "$server" >/dev/null
  port=$(cat "$server/port")
  client=(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot)

  if [[ ! -f $server/loaded ]]; then
    echo "generating the data (kept in $server)" >&2
    "${client[@]}" <<SQL
CREATE DATABASE IF NOT EXISTS bench;
USE bench;
DROP TABLE IF EXISTS narrow, mixed, text;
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
CREATE TABLE text (id BIGINT NOT NULL PRIMARY KEY, body TEXT NOT NULL);
INSERT INTO text
SELECT seq, LEFT(REPEAT(CONCAT(MD5(seq), ' ', SHA1(seq), ' '), 48), 1024 + (seq * 37) % 2048)
FROM seq_1_to_${text_rows};
SQL
    touch "$server/loaded"
  fi
}
