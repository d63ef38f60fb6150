# Shared pieces of the load benchmarks: tools check, core layout, clean-up, ports, one wrk
# measurement per line. Sourced by bench/run and bench/app.

require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (make deps)" >&2; exit 1; }
  done
}

# Servers on SERVER_CORES (default 0,1); wrk on the rest, one thread per core.
plan_cores() {
  SERVER_CORES=${SERVER_CORES:-0,1}
  local cores
  cores=$(nproc)
  if [ "$cores" -lt 4 ]; then
    echo "bench: needs at least 4 cores (2 for the servers, 2 or more for wrk); has $cores" >&2
    exit 1
  fi
  WRK_CORES=${WRK_CORES:-2-$((cores - 1))}
  WRK_THREADS=${WRK_THREADS:-$((cores - 2))}
}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "bench: nothing listens on port $1" >&2
  exit 1
}

# measure NAME URL CONNECTIONS [wrk options...]: a warm-up, then one line of figures.
measure() {
  local name=$1 url=$2 connections=$3
  shift 3
  taskset -c "$WRK_CORES" wrk -t"$WRK_THREADS" -c"$connections" -d"$WARMUP" "$@" "$url" >/dev/null
  local out rps p50 p99 errors
  out=$(taskset -c "$WRK_CORES" wrk -t"$WRK_THREADS" -c"$connections" -d"$DURATION" --latency \
    "$@" "$url")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Socket errors|Non-2xx/ {print}' <<<"$out" | tr '\n' ' ')
  printf '%-16s %5s connections  %12s req/s  p50 %8s  p99 %8s  %s\n' \
    "$name" "$connections" "$rps" "$p50" "$p99" "$errors"
}
