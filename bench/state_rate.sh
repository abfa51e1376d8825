#!/usr/bin/env bash
# Requests per second of GET /api/state from the program on an empty data
# folder, beside bench/bare_http_server answering a body of the same size:
# wrk with 16 kept-alive connections, the two measured in turns.
#   bench/state_rate.sh [build folder] [rounds] [seconds per run]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-3}
seconds=${3:-5}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps" >&2; exit 1; }
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# "http://127.0.0.1:<port>/?t=<token>" once the file holds all of it.
wait_address() {
  for _ in $(seq 500); do
    if [ -s "$1" ] && grep -Eq '/\?t=[0-9a-f]{32}$' "$1"; then cat "$1"; return; fi
    sleep 0.01
  done
  echo "no address in $1" >&2; exit 1
}

BV_SHARED_TEMP_DIR="$tmp/shared-tmp" "$build/brightvane" -data "$tmp/data" >/dev/null 2>&1 &
pids+=($!)
url=$(wait_address "$tmp/data/.rovo-url")
app_port=${url#http://127.0.0.1:}; app_port=${app_port%%/*}
token=${url##*t=}
size=$(curl -s -H "X-Token: $token" "http://127.0.0.1:$app_port/api/state" | wc -c)

"$build/bench/bare_http_server" "$size" "$tmp/bare-url" &
pids+=($!)
bare=$(wait_address "$tmp/bare-url")
bare_port=${bare#http://127.0.0.1:}; bare_port=${bare_port%%/*}

rate() {
  wrk -t2 -c16 -d"${seconds}s" -H "X-Token: $token" "http://127.0.0.1:$1/api/state" |
    awk '/^Requests\/sec:/ { print $2 }'
}
app_rates=(); bare_rates=()
for _ in $(seq "$rounds"); do
  bare_rates+=("$(rate "$bare_port")")
  app_rates+=("$(rate "$app_port")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
a=$(median "${app_rates[@]}"); b=$(median "${bare_rates[@]}")
echo "body ${size} bytes; requests/s program ${app_rates[*]} bare ${bare_rates[*]}"
awk -v a="$a" -v b="$b" 'BEGIN { printf "median: program %.0f/s, bare %.0f/s, ratio %.2fx\n", a, b, a / b }'
