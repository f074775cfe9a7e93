# Sourced by scripts/setup: waits for another package install to let go of
# the package manager's locks before installing. apt-get gives up at once
# when another apt-get, dpkg or unattended upgrade holds them, as a fresh
# machine's automatic updates do for minutes after its first boot; setup
# would end there, and scripts/run and scripts/test with it. The wait is
# bounded and says whom it waits for.

# The locks dpkg and apt take (POSIX locks on these files), in the order
# apt takes them; a test points this at files of its own.
read -r -a PACKAGE_LOCKS <<< "${QUILLFRAME_SETUP_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
PACKAGE_LOCK_WAIT_SECONDS=${QUILLFRAME_SETUP_LOCK_WAIT_SECONDS:-600}
# One wait for the whole install, counted from the first time it is asked for.
PACKAGE_LOCK_DEADLINE=""

# The pid of the process holding a lock on `file`, from /proc/locks (whose
# lines name the file by device and inode: "1: POSIX ADVISORY WRITE 1234
# 08:01:5678 0 EOF"; a waiter's line starts "1: ->" and holds nothing), or
# nothing when it is free. Reading it needs no root.
package_lock_holder() {
  local file=$1 major minor inode
  [ -e "$file" ] || return 0
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$file")
  awk -v id="$(printf '%02x:%02x:%d' "$major" "$minor" "$inode")" \
    '$2 != "->" && $6 == id && $5 > 0 { print $5; exit }' /proc/locks 2>/dev/null || true
}

# What a pid runs, for the message.
package_lock_holder_name() {
  local name
  name=$({ tr -d '\n' < "/proc/$1/comm"; } 2>/dev/null) || name=""
  echo "${name:-another process}"
}

# Waits until no package lock is held, for at most PACKAGE_LOCK_WAIT_SECONDS
# in all. Says once for each holder and lock that it waits, and fails with a
# message naming the holder when the time is up.
wait_for_package_locks() {
  local told="" lock holder name busy
  : "${PACKAGE_LOCK_DEADLINE:=$((SECONDS + PACKAGE_LOCK_WAIT_SECONDS))}"
  local deadline=$PACKAGE_LOCK_DEADLINE
  while :; do
    busy=""
    for lock in "${PACKAGE_LOCKS[@]}"; do
      holder=$(package_lock_holder "$lock")
      [ -n "$holder" ] || continue
      busy=1
      name=$(package_lock_holder_name "$holder")
      if [ "$SECONDS" -ge "$deadline" ]; then
        echo "[setup] $name (pid $holder) still holds the package lock $lock after ${PACKAGE_LOCK_WAIT_SECONDS} s;" \
          "run scripts/setup again once it has finished" >&2
        return 1
      fi
      if [ "$told" != "$holder $lock" ]; then
        echo "[setup] waiting for $name (pid $holder) to release the package lock $lock" \
          "(at most $((deadline - SECONDS)) s more)"
        told="$holder $lock"
      fi
      sleep 1
      break
    done
    [ -n "$busy" ] || return 0
  done
}

# The seconds of the wait that are left, for apt-get's own lock wait
# (DPkg::Lock::Timeout): another install may take the lock between the check
# above and apt-get's own, and apt-get then waits for it instead of failing.
package_lock_seconds_left() {
  local left=$((${PACKAGE_LOCK_DEADLINE:-$((SECONDS + PACKAGE_LOCK_WAIT_SECONDS))} - SECONDS))
  echo $((left > 0 ? left : 0))
}
