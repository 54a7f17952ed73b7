# Sourced by the benchmarks (scripts/bench_copy.sh, bench/layout_bench.sh):
# a private MariaDB holding the benchmark shapes, generated inside the
# server at the given scale and kept between runs. Expects `scale` and
# `cache`; sets narrow_rows, mixed_rows, text_rows, the layout shapes' rows
# (facts_rows ... email_rows) and server at once, and port and
# client=(mariadb ...) once bench_tables_start has run. Values that look
# random come from CRC32 of the row number, so every run has the same rows.

rows_of() { python3 -c "print(max(1, round($1 * $scale)))"; }
narrow_rows=$(rows_of 10000000)
mixed_rows=$(rows_of 2000000)
text_rows=$(rows_of 300000)
facts_rows=$(rows_of 3000000)
cyclic_rows=$(rows_of 2500000)
geo_rows=$(rows_of 3000000)
orders_rows=$(rows_of 2000000)
email_rows=$(rows_of 2000000)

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
  # The layout shapes came later: a kept server gets them on its next start.
  if [[ ! -f $server/loaded-layout-shapes ]]; then
    echo "generating the layout shapes (kept in $server)" >&2
    "${client[@]}" <<SQL
USE bench;
DROP TABLE IF EXISTS facts, cyclic, geo, orders, email;
CREATE TABLE facts (
  id BIGINT NOT NULL PRIMARY KEY, customer_id INT NOT NULL, product_id INT NOT NULL,
  store_id SMALLINT NOT NULL, price_cents INT NOT NULL, qty SMALLINT NOT NULL,
  sold DATE NOT NULL);
INSERT INTO facts
SELECT seq, CRC32(CONCAT('c', seq)) % 4000, CRC32(CONCAT('p', seq)) % 3000,
       CRC32(CONCAT('s', seq)) % 200, 99 + (CRC32(CONCAT('v', seq)) % 4900) * 25,
       1 + CRC32(CONCAT('q', seq)) % 12, '2024-01-01' + INTERVAL CRC32(CONCAT('d', seq)) % 365 DAY
FROM seq_1_to_${facts_rows};
CREATE TABLE cyclic (
  id BIGINT NOT NULL PRIMARY KEY, day DATE NOT NULL, product_key VARCHAR(24) NOT NULL,
  product_name VARCHAR(60) NOT NULL, price DECIMAL(10,2) NOT NULL, stock INT NOT NULL);
INSERT INTO cyclic
SELECT seq, '2024-01-01' + INTERVAL (seq - 1) DIV 25000 DAY,
       CONCAT('SKU-', LPAD(CRC32(CONCAT('k', k)), 10, '0')),
       CONCAT(ELT(1 + k % 6, 'steel', 'oak', 'linen', 'glass', 'cotton', 'clay'), ' ',
              ELT(1 + CRC32(k) % 5, 'chair', 'table', 'lamp', 'shelf', 'rug'), ' ',
              CONV(CRC32(CONCAT('n', k)), 10, 36)),
       (CRC32(CONCAT('x', k)) % 100000) / 100, CRC32(CONCAT(k, '-', (seq - 1) DIV 25000)) % 500
FROM (SELECT seq, (seq - 1) % 25000 + 1 AS k FROM seq_1_to_${cyclic_rows}) AS s;
CREATE TABLE geo (id BIGINT NOT NULL PRIMARY KEY, lat DOUBLE NOT NULL, lon DOUBLE NOT NULL);
INSERT INTO geo
SELECT seq, CRC32(CONCAT('a', seq)) / 4294967296 * 180 - 90,
       CRC32(CONCAT('o', seq)) / 4294967296 * 360 - 180
FROM seq_1_to_${geo_rows};
CREATE TABLE orders (
  id BIGINT NOT NULL PRIMARY KEY, customer_id INT NOT NULL,
  status VARCHAR(10) NOT NULL, total DECIMAL(10,2) NOT NULL, country CHAR(2) NOT NULL,
  created DATETIME NOT NULL, shipped DATETIME);
INSERT INTO orders
SELECT seq, CRC32(CONCAT('c', seq)) % 50000,
       ELT(1 + CRC32(CONCAT('t', seq)) % 4, 'new', 'paid', 'shipped', 'returned'),
       (CRC32(CONCAT('m', seq)) % 5000000) / 100,
       ELT(1 + CRC32(CONCAT('y', seq)) % 6, 'DE', 'FR', 'US', 'GB', 'PL', 'CN'),
       '2024-01-01' + INTERVAL seq * 13 SECOND,
       IF(seq % 3 = 0, NULL, '2024-01-02' + INTERVAL seq * 13 + CRC32(seq) % 86400 SECOND)
FROM seq_1_to_${orders_rows};
CREATE TABLE email (id BIGINT NOT NULL PRIMARY KEY, email VARCHAR(80) NOT NULL);
INSERT INTO email
SELECT seq, CONCAT(ELT(1 + CRC32(CONCAT('f', seq)) % 8, 'anna', 'ben', 'chen', 'dana',
                       'emil', 'fatima', 'goran', 'hana'), '.',
                   LOWER(CONV(CRC32(CONCAT('e', seq)), 10, 36)), '@',
                   ELT(1 + CRC32(CONCAT('h', seq)) % 5, 'example.com', 'mail.org',
                       'post.de', 'inbox.net', 'web.pl'))
FROM seq_1_to_${email_rows};
SQL
    touch "$server/loaded-layout-shapes"
  fi
}
