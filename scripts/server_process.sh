# Shared by the scripts that run a private test server (mariadb.sh,
# s3_server.sh): a free loopback port and stopping the server by its pid.
# Source it; `dir` must name the server's folder.

# A port that nothing listens on now; a race with another process is caught
# by the retry in the caller's start.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    ss -Hltn "sport = :$port" 2>/dev/null | grep -q . || { echo "$port"; return; }
  done
}

# stop_server TENTHS: stops the server whose pid is in $dir/pid, with
# SIGTERM, then after TENTHS tenths of a second SIGKILL.
stop_server() {
  local pid tenths=$1
  [[ -f "$dir/pid" ]] || return 0
  pid=$(cat "$dir/pid")
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 "$tenths"); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null || true
      while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    fi
  fi
  rm -f "$dir/pid"
}
