#!/usr/bin/env bash
# One DuckDB process for a whole test run, answering on a Unix socket
# (tools/node/parquet_dump.mjs --listen); tests/support/duckdb_reader.cc
# talks to it, and starts a process of its own when there is none.
#
#   duckdb_service.sh start DIR   socket, pid and log under DIR
#   duckdb_service.sh stop DIR    stops the process started in DIR (by its pid)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:?start or stop}
dir=${2:?directory}

stop() {
  [[ -f "$dir/pid" ]] || return 0
  local pid
  pid=$(cat "$dir/pid")
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid" "$dir/socket"
}

case $action in
  start)
    stop
    mkdir -p "$dir"
    # A socket left by a run that was killed would make the listen fail.
    rm -f "$dir/socket"
    # Its own session and no inherited output: whatever reads the test
    # command's output would otherwise wait for this process too.
    setsid node "$root/tools/node/parquet_dump.mjs" --listen "$dir/socket" \
      </dev/null >"$dir/log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 300); do
      [[ -S "$dir/socket" ]] && exit 0
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.1
    done
    echo "DuckDB did not start; its log:" >&2
    cat "$dir/log" >&2
    stop
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
