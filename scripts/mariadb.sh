#!/usr/bin/env bash
# A private MariaDB server for tests and the demo.
#   mariadb.sh start DIR   data, socket, pid and log under DIR; port in DIR/port
#   mariadb.sh stop DIR    stops the server started in DIR (by its pid)
# The server listens on 127.0.0.1 only, on a free port, and runs as the
# current user (root is passed --user=root). Extra server options may be
# given in MARIADB_EXTRA_ARGS; MARIADB_KEEP_DATA=1 makes start reuse the data
# directory an earlier start in DIR installed (benchmark data is kept so).
# MARIADB_TLS=1 makes test certificates in DIR/tls (scripts/tls_certs.sh)
# and has the server offer TLS with a copy of its server certificate,
# DIR/tls/served-cert.pem and served-key.pem, renewed at every start; a test
# may put another certificate there and have the server reread it with
# FLUSH SSL.
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 64; }
[[ $# -eq 2 ]] || usage
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)

mariadbd_bin=$(command -v mariadbd || echo /usr/sbin/mariadbd)

source "$(dirname "${BASH_SOURCE[0]}")/server_process.sh"

stop() { stop_server 300; }

start() {
  # A server left over from an earlier run in the same directory goes first.
  stop
  local user_args=()
  [[ $(id -u) -eq 0 ]] && user_args=(--user=root)
  if [[ ${MARIADB_KEEP_DATA:-0} != 1 || ! -f "$dir/data/installed" ]]; then
    rm -rf "$dir/data"
    mkdir -p "$dir/data" "$dir/tmp"
    # The bootstrap's temporary tables go under DIR too: in the shared /tmp
    # they can meet those of another install running at the same moment.
    mariadb-install-db --no-defaults "${user_args[@]}" --datadir="$dir/data" \
      --tmpdir="$dir/tmp" --auth-root-authentication-method=normal --skip-test-db \
      >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; exit 1; }
    touch "$dir/data/installed"
  fi
  mkdir -p "$dir/tmp"
  local tls_args=()
  if [[ ${MARIADB_TLS:-0} == 1 ]]; then
    bash "$(dirname "$0")/tls_certs.sh" "$dir/tls"
    cp "$dir/tls/server-cert.pem" "$dir/tls/served-cert.pem"
    cp "$dir/tls/server-key.pem" "$dir/tls/served-key.pem"
    tls_args=(--ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/served-cert.pem"
              --ssl-key="$dir/tls/served-key.pem")
  fi

  local port attempt
  for attempt in 1 2 3; do
    port=$(free_port)
    echo "$port" >"$dir/port"
    # The server writes its own pid file only once it is up; our pid file is
    # written at once so that stop works even when start fails half-way.
    "$mariadbd_bin" --no-defaults "${user_args[@]}" \
      --datadir="$dir/data" --tmpdir="$dir/tmp" \
      --socket="$dir/mysqld.sock" --pid-file="$dir/mariadbd.pid" \
      --port="$port" --bind-address=127.0.0.1 --skip-networking=0 \
      --log-error="$dir/error.log" --skip-log-bin \
      --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
      --max-connections=200 --skip-name-resolve \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      "${tls_args[@]}" ${MARIADB_EXTRA_ARGS:-} \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/pid"
    # Until this server answers on the port: the port may belong to another
    # server that took it first (perhaps one a test has stopped, which would
    # hold a client without a time limit forever), so the answer must name
    # this server's data folder.
    local datadir
    datadir="$(cd "$dir/data" && pwd -P)/"
    for _ in $(seq 1 300); do
      if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then break; fi
      if [[ $(mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot \
                --connect-timeout=2 -N -e 'SELECT @@datadir' 2>/dev/null) == "$datadir" ]]; then
        echo "mariadb: listening on 127.0.0.1:$port (pid $(cat "$dir/pid"))"
        return 0
      fi
      sleep 0.1
    done
    stop
    # A port taken between choosing and binding is worth another try.
    grep -q 'Address already in use' "$dir/error.log" 2>/dev/null || break
  done
  echo "mariadb: the server did not start; its log follows" >&2
  tail -n 40 "$dir/error.log" >&2 || true
  exit 1
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
