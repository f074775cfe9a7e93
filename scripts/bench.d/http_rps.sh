#!/usr/bin/env bash
# Requests per second of GET /mcp/port over loopback with 50 concurrent
# connections, and the peak RSS of the server while it serves them.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target bench_http_server >/dev/null

home="$(mktemp -d)"
fifo="$home/stdin"
mkfifo "$fifo"
HOME="$home" "$BUILD/bench_http_server" <"$fifo" >"$home/port" &
server=$!
exec 3>"$fifo" # keeps the server's stdin open until we close it
cleanup() { exec 3>&- 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT

for _ in $(seq 100); do [ -s "$home/port" ] && break; sleep 0.05; done
port="$(head -n1 "$home/port")"
[ -n "$port" ] || { echo "http_rps: the server did not start" >&2; exit 1; }

rps="$(wrk -t2 -c50 -d5s "http://127.0.0.1:$port/mcp/port" | awk '/Requests\/sec/ {print $2}')"
peak_kb="$(awk '/VmHWM/ {print $2}' "/proc/$server/status")"
echo "http_rps: GET /mcp/port, 50 connections: ${rps} requests/s; server peak RSS ${peak_kb} kB"
