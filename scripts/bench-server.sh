#!/usr/bin/env bash
# Load run against vendra-server: requests/s and p99 latency of an
# authenticated read (GET /api/natures) with 1, 8 and 32 connections, beside
# the same server's static index.html as the baseline of the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SERVER=$BUILD_DIR/bin/vendra-server
SECONDS_PER_RUN=${BENCH_SECONDS:-5}
command -v wrk >/dev/null || { echo "bench-server: wrk is missing (scripts/deps.sh installs it)" >&2; exit 1; }
[ -x "$SERVER" ] || { echo "bench-server: $SERVER is missing (make build)" >&2; exit 1; }

data=$(mktemp -d /tmp/vendra-bench-XXXXXX)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
pid=""
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT

VENDRA_DEMO_PASSWORD=$password "$SERVER" seed-demo --data-dir "$data" >/dev/null
"$SERVER" serve --data-dir "$data" --listen "127.0.0.1:$port" >"$data/server.log" 2>&1 &
pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 1 100); do
  curl -fsS -o /dev/null "$base/api/health" 2>/dev/null && break
  sleep 0.1
done
token=$(curl -fsS -X POST "$base/api/login" -H 'Content-Type: application/json' \
  -d "{\"email\":\"admin@demo.vendra\",\"password\":\"$password\"}" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["access_token"])')

# One wrk run; prints "requests/s p99" (p99 in ms).
run() {
  local conns=$1 url=$2; shift 2
  local threads=$((conns < 2 ? 1 : 2))
  wrk -t "$threads" -c "$conns" -d "${SECONDS_PER_RUN}s" --latency "$@" "$url" | awk '
    /Requests\/sec/ { rps = $2 }
    /^ +99%/ { v = $2; ms = v + 0
               if (v ~ /us$/) ms = ms / 1000; else if (v ~ /ms$/) ms = ms; else if (v ~ /s$/) ms = ms * 1000
               p99 = ms }
    END { printf "%.0f %.2f\n", rps, p99 }'
}

echo "vendra-server load run ($SECONDS_PER_RUN s per point, wrk on loopback, $(nproc) cores)"
printf '%-6s %-28s %12s %10s %16s\n' conns endpoint "requests/s" "p99 ms" "vs index.html"
for c in 1 8 32; do
  read -r s_rps s_p99 < <(run "$c" "$base/index.html")
  read -r a_rps a_p99 < <(run "$c" "$base/api/natures" -H "Authorization: Bearer $token")
  printf '%-6s %-28s %12s %10s %16s\n' "$c" "GET /index.html (static)" "$s_rps" "$s_p99" "1.00"
  printf '%-6s %-28s %12s %10s %16s\n' "$c" "GET /api/natures (auth)" "$a_rps" "$a_p99" \
    "$(awk -v a="$a_rps" -v s="$s_rps" 'BEGIN { printf "%.2f", (s > 0 ? a / s : 0) }')"
done
