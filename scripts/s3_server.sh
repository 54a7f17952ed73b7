#!/usr/bin/env bash
# A private S3-compatible store (s3rver, tools/node/s3_server.cjs) for tests.
#   s3_server.sh start DIR   objects, pid and log under DIR; port in DIR/port
#   s3_server.sh stop DIR    stops the store started in DIR (by its pid)
# The store listens on 127.0.0.1 only, on a free port, and checks Signature V4
# with a key pair made at each start: DIR/access_key and DIR/secret_key
# (readable by this user only). The bucket "rowhaul-test" exists at the start;
# S3_SERVER_BUCKETS names others (space-separated).
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 64; }
[[ $# -eq 2 ]] || usage
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

source "$(dirname "${BASH_SOURCE[0]}")/server_process.sh"

stop() { stop_server 100; }

start() {
  stop
  rm -rf "$dir/data"
  mkdir -p "$dir/data"
  (umask 077
   echo "rowhaul$(openssl rand -hex 6)" >"$dir/access_key"
   openssl rand -hex 20 >"$dir/secret_key")
  local port attempt
  for attempt in 1 2 3; do
    port=$(free_port)
    echo "$port" >"$dir/port"
    S3_SERVER_ACCESS_KEY=$(cat "$dir/access_key") S3_SERVER_SECRET_KEY=$(cat "$dir/secret_key") \
    S3_SERVER_BUCKETS="rowhaul-test ${S3_SERVER_BUCKETS:-}" \
      node "$root/tools/node/s3_server.cjs" "$dir/data" "$port" </dev/null >"$dir/log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 200); do
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      if grep -q "listening on 127.0.0.1:$port" "$dir/log" 2>/dev/null; then
        echo "s3_server: listening on 127.0.0.1:$port (pid $(cat "$dir/pid"))"
        return 0
      fi
      sleep 0.1
    done
    stop
    grep -q 'EADDRINUSE' "$dir/log" 2>/dev/null || break
  done
  echo "s3_server: the store did not start; its log follows" >&2
  tail -n 40 "$dir/log" >&2 || true
  exit 1
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
