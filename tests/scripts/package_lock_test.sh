#!/usr/bin/env bash
# scripts/setup waits for another package install instead of failing on its
# lock: with stand-in lock files held as dpkg holds its own (a POSIX lock)
# or with flock, the wait names the holder and its pid, ends once the holder
# lets go, and gives up at its bound with a message naming the holder. The
# machine's own package locks are never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
holder=""
trap '[ -z "$holder" ] || { pkill -P "$holder"; kill "$holder"; } 2>/dev/null || true; rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Holds `lock` for `seconds` in the background with `how` (posix or flock);
# returns once it is held. Sets holder to the holding process.
hold() {
  local how=$1 lock=$2 seconds=$3
  rm -f "$scratch/held"
  case $how in
    posix)
      /usr/bin/python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); open(sys.argv[2], "w").close(); time.sleep(float(sys.argv[3]))' \
        "$lock" "$scratch/held" "$seconds" &
      ;;
    flock)
      # -o: only flock itself holds the lock, which ends with it.
      flock -x -o "$lock" sh -c 'touch "$1"; exec sleep "$2"' sh "$scratch/held" "$seconds" &
      ;;
  esac
  holder=$!
  for _ in $(seq 200); do
    [ -e "$scratch/held" ] && return 0
    sleep 0.05
  done
  fail "the $how holder never took $lock"
}

# Runs the wait in a shell of its own with `locks` and a bound of `bound`
# seconds; its output goes to $scratch/out, its exit status is echoed.
wait_with() {
  local bound=$1
  shift
  (
    export QUILLFRAME_SETUP_PACKAGE_LOCKS="$*" QUILLFRAME_SETUP_LOCK_WAIT_SECONDS=$bound
    source "$root/scripts/setup.d/package_lock.sh"
    wait_for_package_locks
  ) > "$scratch/out" 2>&1 && echo 0 || echo $?
}

frontend="$scratch/lock-frontend"
lists="$scratch/lists-lock"
: > "$frontend"
: > "$lists"

# Free locks (and a lock file that is not there): no wait, no word.
[ "$(wait_with 5 "$frontend" "$lists" "$scratch/missing")" = 0 ] || fail "free locks: $(cat "$scratch/out")"
[ ! -s "$scratch/out" ] || fail "free locks said: $(cat "$scratch/out")"

hows=(flock)
[ -x /usr/bin/python3 ] && hows+=(posix)
for how in "${hows[@]}"; do
  # Held for two seconds: the wait names the holder and ends when it goes.
  hold "$how" "$lists" 2
  name=$(tr -d '\n' < "/proc/$holder/comm")
  started=$SECONDS
  status=$(wait_with 30 "$frontend" "$lists")
  [ "$status" = 0 ] || fail "$how: the wait failed: $(cat "$scratch/out")"
  grep -qx "\[setup\] waiting for $name (pid $holder) to release the package lock $lists (at most [0-9]* s more)" "$scratch/out" \
    || fail "$how: the wait said: $(cat "$scratch/out")"
  [ "$(wc -l < "$scratch/out")" -eq 1 ] || fail "$how: said more than once: $(cat "$scratch/out")"
  kill -0 "$holder" 2>/dev/null && fail "$how: the wait ended while $name still held the lock"
  [ $((SECONDS - started)) -lt 30 ] || fail "$how: waited out its bound though the lock was let go"
  wait "$holder" 2>/dev/null || true

  # Held past the bound: the wait gives up with the holder's name.
  hold "$how" "$frontend" 30
  name=$(tr -d '\n' < "/proc/$holder/comm")
  status=$(wait_with 2 "$frontend" "$lists")
  [ "$status" = 1 ] || fail "$how: a lock held past the bound ended the wait with $status: $(cat "$scratch/out")"
  grep -qx "\[setup\] $name (pid $holder) still holds the package lock $frontend after 2 s; run scripts/setup again once it has finished" "$scratch/out" \
    || fail "$how: the bound's message: $(cat "$scratch/out")"
  # flock ends with its child; the holder may be gone by the time it is told.
  pkill -P "$holder" 2>/dev/null || true
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
done
echo "package lock waits: ${hows[*]} ok"
