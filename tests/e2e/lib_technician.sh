# Helpers of the runs a technician drives (maintenance, calibration), on top
# of lib.sh: the Maintenance launcher, settings in the program's ini, and
# pictures looked for with a score of their own.

launcher=$build/src/launcher/Maintenance
# Its error box, loaded from beside the program when there is an error to show.
launcher_box=$build/src/launcher/MaintenanceErrorBox.so
[ -x "$launcher" ] && [ -f "$launcher_box" ] || { echo "e2e: $launcher is not built" >&2; exit 2; }

# Where a picture shows on the screen now, at least this alike (0..1).
find_alike() {
  "$xshot" grab "$shot" || return 2
  local found
  found=$("$xshot" find "$shot" "$pictures/$1.png" "$2") || return 1
  echo "${found% *}"
}
wait_alike() {
  local end=$(($(now_ms) + $3 * 1000 * scale)) at
  while [ "$(now_ms)" -lt "$end" ]; do
    at=$(find_alike "$1" "$2") && { echo "$at"; return 0; }
    sleep 0.2
  done
  return 1
}

# Runs the built launcher as a technician would: a copy (with its error box)
# in its own folder whose Maintenance.INI points at the built Miravel. The
# launcher ends at once; Miravel runs on, detached, and its pid is found by
# the data root it was given (no other process carries that).
start_by_launcher() {
  local dir=$tmp/launcher code
  mkdir -p "$dir" && cp "$launcher" "$dir/Maintenance" && cp "$launcher_box" "$dir/" || fail "could not copy the launcher"
  printf '[Miravel]\r\nPATH=%s\r\n' "$miravel" >"$dir/Maintenance.INI"
  (cd "$dir" && MIRAVEL_SYSTEM_INI=$root/KRData.ini MIRAVEL_NO_MESSAGE_BOX=1 ./Maintenance) >>"$tmp/launcher.out" 2>&1
  code=$?
  [ "$code" = 0 ] || fail "Maintenance ended with code $code: $(cat "$tmp/launcher.out")"
  local end=$(($(now_ms) + 30 * 1000 * scale)) p
  miravel_pid=
  while [ -z "$miravel_pid" ] && [ "$(now_ms)" -lt "$end" ]; do
    for p in $(pgrep -x Miravel); do
      { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "MIRAVEL_SYSTEM_INI=$root/KRData.ini" &&
        miravel_pid=$p
    done
    [ -n "$miravel_pid" ] || sleep 0.1
  done
  [ -n "$miravel_pid" ] || fail "the launcher started no Miravel on $root"
  pids+=("$miravel_pid")
}
# Waits until a process that is not a child of this shell has ended.
wait_gone_pid() {
  local end=$(($(now_ms) + $2 * 1000 * scale))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.1
  done
  return 0
}

# Sets KEY=VALUE in a section of the data root's Miravel.ini, as a
# technician edits it before a start.
set_setting() {
  ini_set "$root/Miravel.ini" "$1" "$2" "$3" || fail "could not set $2 in $root/Miravel.ini"
}
