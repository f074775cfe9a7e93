#!/usr/bin/env bash
# Hub start to first chart window ready (median of 5 starts), and the resident
# memory of the Hub process and of its web processes (WebKitWebProcess).
# Needs a display: runs itself under Xvfb when DISPLAY is unset.
set -euo pipefail
cd "$(dirname "$0")/../.."

BIN="${QUILLFRAME_BIN:-build/release/quillframe}"
[ -x "$BIN" ] || { echo "hub_start: no quillframe binary at $BIN (set QUILLFRAME_BIN)"; exit 0; }

if [ -z "${DISPLAY:-}" ]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
export WEBKIT_DISABLE_DMABUF_RENDERER=1 GSETTINGS_BACKEND=memory QUILLFRAME_TEST_HOOKS=1
unset XDG_RUNTIME_DIR QUILLFRAME_SILENT_BOOT QUILLFRAME_MCP_MODE

now_ms() { date +%s%3N; }

# Waits until the window record shows a ready chart window; deadline 30 s.
wait_ready() {
  local record="$1/.quillframe/test-windows.json" deadline=$(( $(now_ms) + 30000 ))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    if [ -f "$record" ] && grep -q '"ready": true' "$record"; then return 0; fi
    sleep 0.01
  done
  echo "hub_start: no ready window within 30 s" >&2
  return 1
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

descendants() {
  local children
  children=$(pgrep -P "$1" || true)
  for child in $children; do echo "$child"; descendants "$child"; done
}

times=()
hub_rss=0
web_rss=0
for run in 1 2 3 4 5; do
  home=$(mktemp -d)
  start=$(now_ms)
  HOME="$home" "$BIN" >/dev/null 2>&1 &
  pid=$!
  if wait_ready "$home"; then
    times+=( $(( $(now_ms) - start )) )
    if [ "$run" -eq 5 ]; then
      hub_rss=$(rss_kb "$pid")
      for child in $(descendants "$pid"); do
        if grep -q WebKitWebProcess "/proc/$child/comm" 2>/dev/null || grep -q WebKitWebProces "/proc/$child/comm" 2>/dev/null; then
          web_rss=$(( web_rss + $(rss_kb "$child") ))
        fi
      done
    fi
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
done

if [ "${#times[@]}" -eq 0 ]; then echo "hub_start: no successful start"; exit 0; fi
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "hub_start_to_first_window_ready_ms median=${median} runs=${times[*]}"
echo "hub_rss_kb=${hub_rss} webkit_web_process_rss_kb=${web_rss}"
