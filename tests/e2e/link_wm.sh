#!/usr/bin/env bash
# Link mode under a real window manager (openbox), as on a shop's terminal:
# the terminal starts minimised behind the POS; a sale through start.txt
# brings it back on the screen (restored, not only raised while minimised)
# and the clerk settles the tray on it. Then the POS writes exit.txt and,
# while the terminal is ending, start.txt: only the exit is served, the
# terminal ends cleanly and start.txt stays for the POS.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
command -v openbox >/dev/null || { echo "e2e: openbox is missing (scripts/install-deps)" >&2; exit 2; }
start_x
# On a loaded machine openbox now and then cannot open the display it was
# just given and ends at once; it is started again (at most three times).
openbox_starts=0
start_openbox() {
  openbox_starts=$((openbox_starts + 1))
  openbox --sm-disable >>"$tmp/openbox.log" 2>&1 &
  openbox_pid=$!
  pids+=($openbox_pid)
}
start_openbox
end=$(($(now_ms) + 30000 * scale))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  [ "$(now_ms)" -lt "$end" ] || fail "openbox did not start: $(cat "$tmp/openbox.log")"
  if ! kill -0 "$openbox_pid" 2>/dev/null && [ "$openbox_starts" -lt 3 ]; then
    step "openbox ended at its start ($(tail -1 "$tmp/openbox.log")): started again"
    start_openbox
  fi
  sleep 0.1
done
prepare_root --kinds 6 --per-kind 6 --trays 4
private_program
pos_load_master "$root/ItemMaster.csv"

# The frame: the program's top-level window that the window manager manages.
frame_window() {
  local w
  for w in $(xdotool search --pid "$miravel_pid" --name '^Miravel' 2>/dev/null); do
    xprop -id "$w" WM_STATE 2>/dev/null | grep -q "window state" && { echo "$w"; return 0; }
  done
  return 1
}
# Its state as the window manager keeps it: "Iconic" or "Normal", then
# "hidden" when _NET_WM_STATE holds _NET_WM_STATE_HIDDEN.
frame_state() {
  local w
  w=$(frame_window) || { echo "no frame"; return 1; }
  echo "$(xprop -id "$w" WM_STATE | sed -n 's/.*window state: //p')$(xprop -id "$w" _NET_WM_STATE |
    grep -q _NET_WM_STATE_HIDDEN && echo " hidden")"
}
wait_state() {
  local end=$(($(now_ms) + $2 * 1000 * scale))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ "$(frame_state)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

step "start-up in link mode: the frame minimised"
start_miravel mvpos "$link"
wait_log "Miravel start" 1 120 || fail "no start-up"
wait_state "Iconic hidden" 30 || fail "the frame is \"$(frame_state)\", not minimised"

step "a sale through start.txt: the frame back on the screen"
pos_start_sale 1
wait_state "Normal" 30 || fail "the frame is \"$(frame_state)\" after start.txt, not restored"
clerk_settle 120
pos_take_result 1 60 || fail "sale 1 was not acknowledged"
[ ! -e "$link/error.txt" ] || fail "error.txt after the sale: $(cat "$link/error.txt")"

step "exit.txt, and start.txt while the terminal ends"
pos_command exit.txt
wait_log "[CMainFrame::OnExitFileCreated] START" 1 30 || fail "exit.txt was not taken up"
pos_command start.txt "$link/tray_00002.jpg" 0
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code: $(tail -5 "$tmp/miravel.out")"
[ ! -e "$link/exit.txt" ] || fail "exit.txt stayed"
[ -e "$link/start.txt" ] || fail "start.txt was taken although the terminal was ending"
[ "$(count_log "link message 1045 dropped: the program is closing")" = 1 ] ||
  fail "start.txt was not dropped: $(log_text | grep -e "start link" -e dropped | tail -3)"
[ "$(count_log "start link : recognize")" = 1 ] || fail "start.txt was served after exit.txt"
! grep -q -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out" ||
  fail "sanitizer report: $(grep -m3 -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out")"
echo "PASS"
