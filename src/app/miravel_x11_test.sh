#!/usr/bin/env bash
# The real Miravel in a real X server (Xvfb, one 1600 x 1200 monitor), with
# its home and runtime folders in a temporary folder (data root
# <tmp>/home/KRClientData):
#   - the start-up writes its steps to today's log in order;
#   - the frame is a mapped "Miravel" window covering the monitor, and the
#     main screen without a camera shows the configured background colour at
#     its centre;
#   - WM_DELETE_WINDOW ends it with code 0, its exit traced;
#   - SIGTERM does the same;
#   - a second start while the first runs ends at once.
# Prints the start-up time to "all initialize process done.".
#
#   miravel_x11_test.sh <Miravel> <xcb_window>
set -uo pipefail

miravel=$1
xcb_window=$2
tmp=$(mktemp -d)
pids=()
fail() {
  echo "FAIL: $*" >&2
  echo "--- the end of the log:" >&2
  log_text | tail -40 >&2
  exit 1
}
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME=$tmp/home
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
root=$HOME/KRClientData

# ----- the X server -----
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=:$(tr -d '\n' <"$tmp/display")

# ----- the settings: a background to look for, the traces, and no backup
# at start-up (no backup folder is set: its message box would wait) -----
mkdir -p "$root"
{
  printf '\xff\xfe'
  printf '[DATA]\r\nIS_BACKUP=0\r\n[DISP]\r\nBACK_GROUND_COLOR=40, 90, 160\r\n[LOG]\r\nLOG_LEVEL=4\r\n' | iconv -f UTF-8 -t UTF-16LE
} >"$root/Miravel.ini"

# Sanitizer builds run several times slower: their time bounds grow alike.
scale=${MV_TIMEOUT_SCALE:-1}

log_text() { cat "$root"/Log/*.log 2>/dev/null | iconv -f UTF-16 -t UTF-8 2>/dev/null | tr -d '\r'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Waits until the log holds a line with the text (at most the given seconds).
wait_log() {
  local text=$1 end=$(($(now_ms) + $2 * 1000 * scale))
  while [ "$(now_ms)" -lt "$end" ]; do
    log_text | grep -qF -- "$text" && return 0
    sleep 0.02
  done
  return 1
}
# Waits for a process to end (at most the given seconds); its exit code in
# $ended_code.
wait_end() {
  local pid=$1 end=$(($(now_ms) + $2 * 1000 * scale))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.05
  done
  wait "$pid"
  ended_code=$?
  return 0
}
start_miravel() {
  "$miravel" >>"$tmp/miravel.out" 2>&1 &
  miravel_pid=$!
  pids+=("$miravel_pid")
}
count_log() { log_text | grep -cF -- "$1"; }
# The wait for an end: the program itself waits up to 15 s for a late
# worker before it leaves without it; beyond that only a hang keeps it.
end_guard=60
# Asks the window to close and waits for the process to end.
close_and_wait() {
  local name
  name=$(frame_name) || fail "no mapped Miravel frame to close"
  "$xcb_window" close "$name" || fail "could not ask the window to close"
  wait_end "$1" "$end_guard"
}

# ----- 1. start-up, window, background, WM_DELETE_WINDOW -----
t0=$(now_ms)
start_miravel
wait_log "all initialize process done." 60 || fail "no start-up within 60 s: $(tail -5 "$tmp/miravel.out")"
t1=$(now_ms)
wait_log "Miravel start" "$end_guard" || fail "no \"Miravel start\""
echo "start-up to \"all initialize process done.\": $((t1 - t0)) ms (first run, new data root)"

previous=-1
for line in "process check done." "create window done." "init data done." "link done." \
  "all initialize process done." "Miravel start"; do
  n=$(log_text | grep -nF -- "$line" | head -1 | cut -d: -f1)
  [ -n "$n" ] || fail "the log lacks \"$line\""
  [ "$n" -gt "$previous" ] || fail "\"$line\" is out of order"
  previous=$n
done

# The mapped top-level window of the Miravel class (its title is the active
# screen's; Qt's hidden leader window has the class too); empty when there
# is none yet.
frame_id() {
  local id
  for id in $(xwininfo -root -children | awk '/\("Miravel" "Miravel"\)/ {print $1}'); do
    xwininfo -id "$id" | grep -q "Map State: IsViewable" && echo "$id" && return 0
  done
  return 1
}
mapped_window() {
  local id
  id=$(frame_id) || return 1
  xwininfo -id "$id"
}
# The frame's title, as xcb_window matches it.
frame_name() {
  local id
  id=$(frame_id) || return 1
  xwininfo -id "$id" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p'
}
geometry_ok() {
  local want
  for want in "Absolute upper-left X:  0" "Absolute upper-left Y:  0" "Width: 1600" "Height: 1200"; do
    grep -qF "$want" <<<"$1" || return 1
  done
}
# The pixel at the centre of the screen from an xwd dump (ZPixmap, 32 bits
# a pixel): header, colour map, then rows.
centre_pixel() {
  xwd -root -silent >"$tmp/root.xwd" || fail "xwd failed"
  field() { od -An -tu4 --endian=big -j $(($1 * 4)) -N4 "$tmp/root.xwd" | tr -d ' '; }
  local header format byte_order bpp bytes_per_line ncolors offset b0 b1 b2 b3
  header=$(field 0)
  format=$(field 2)
  byte_order=$(field 7)
  bpp=$(field 11)
  bytes_per_line=$(field 12)
  ncolors=$(field 19)
  [ "$format" = 2 ] && [ "$bpp" = 32 ] || fail "unexpected xwd format $format/$bpp"
  offset=$((header + ncolors * 12 + 600 * bytes_per_line + 800 * 4))
  read -r b0 b1 b2 b3 < <(od -An -tu1 -j "$offset" -N4 "$tmp/root.xwd")
  if [ "$byte_order" = 0 ]; then echo "$b2 $b1 $b0"; else echo "$b1 $b2 $b3"; fi
}
# Mapping and the first paint follow the start-up: allow a loaded machine
# some seconds.
info=""
pixel=""
for _ in $(seq $((100 * scale))); do
  info=$(mapped_window) && geometry_ok "$info" && pixel=$(centre_pixel) && [ "$pixel" = "40 90 160" ] && break
  sleep 0.1
done
[ -n "$info" ] || fail "no mapped window named Miravel: $(xwininfo -root -children)"
geometry_ok "$info" || fail "window geometry: expected 0,0 1600x1200 in: $info"
[ "$pixel" = "40 90 160" ] || fail "the pixel at the centre is $pixel, not the background 40 90 160"

close_and_wait "$miravel_pid" || fail "Miravel did not end within $end_guard s of WM_DELETE_WINDOW"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code after WM_DELETE_WINDOW"
[ "$(count_log "[CKRClientApp::ExitInstance] END")" -ge 1 ] || fail "no exit trace after WM_DELETE_WINDOW"

# ----- 2. SIGTERM -----
exits=$(count_log "[CKRClientApp::ExitInstance] END")
starts=$(count_log "Miravel start")
t0=$(now_ms)
start_miravel
for _ in $(seq $((600 * scale))); do
  [ "$(count_log "Miravel start")" -gt "$starts" ] && break
  sleep 0.05
done
[ "$(count_log "Miravel start")" -gt "$starts" ] || fail "the second run did not start"
echo "start-up, existing data root: about $(($(now_ms) - t0)) ms"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" "$end_guard" || fail "Miravel did not end within $end_guard s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code after SIGTERM"
[ "$(count_log "[CKRClientApp::ExitInstance] END")" -gt "$exits" ] || fail "no exit trace after SIGTERM"
log_text | grep -qF "Ending" || fail "the end of the session was not logged"

# ----- 3. a second start while the first runs -----
starts=$(count_log "Miravel start")
start_miravel
first_pid=$miravel_pid
for _ in $(seq $((600 * scale))); do
  [ "$(count_log "Miravel start")" -gt "$starts" ] && break
  sleep 0.05
done
t0=$(now_ms)
start_miravel
wait_end "$miravel_pid" "$end_guard" || fail "the second start did not end"
echo "second start ended after $(($(now_ms) - t0)) ms with code $ended_code"
[ "$ended_code" = 0 ] || fail "the second start ended with code $ended_code"
kill -0 "$first_pid" 2>/dev/null || fail "the first instance ended too"
[ "$(count_log "Miravel start")" = "$((starts + 1))" ] || fail "the second start went on"
close_and_wait "$first_pid" || fail "the first instance did not end within $end_guard s of WM_DELETE_WINDOW"
echo "PASS"
