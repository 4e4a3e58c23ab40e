#!/usr/bin/env bash
# A tap counts on what the clerk saw. With the tray's results coming after
# the recognition screen is shown (REAL_TIME_RECOG_TYPE 1: the live picture
# only outlines the breads, 識別 recognises them anew), 登録 and the total
# appear on a screen painted a moment before. The clerk taps 識別 (or 再識別)
# and then keeps tapping where 登録 stands (xdotool, a tap every 25 ms, as
# the X server's own times of the presses tell: xpresses) until the tray is
# settled. A tap on 登録 made less than the frame's seen-after-paint time
# (150 ms) after 登録 itself was painted was made before anybody could see
# it: the frame drops it as such (its log says so), whatever the time since
# the screen was painted, and the tray is settled once, by a later tap.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
xpresses=$build/tools/xshot/xpresses
[ -x "$xpresses" ] || { echo "e2e: $xpresses is not built" >&2; exit 2; }
seen_after_paint_ms=150
start_x
prepare_root
# Under a name of its own: a link-mode start of another run on the machine
# ends every program of its name.
private_program
ini_set "$root/Miravel.ini" DISP REAL_TIME_RECOG_TYPE 1

"$xpresses" >"$tmp/presses" 2>"$tmp/xpresses.err" &
pids+=($!)
for _ in $(seq 50); do
  grep -q ready "$tmp/presses" && break
  sleep 0.1
done
grep -q ready "$tmp/presses" || fail "xpresses does not listen: $(cat "$tmp/xpresses.err")"
press_count() { grep -c '^press ' "$tmp/presses"; }
# The X server's time of the n-th press (1 = the first).
press_time() { grep '^press ' "$tmp/presses" | sed -n "${1}p" | cut -d' ' -f2; }
settles() { count_log "[CKRRecognizeView::OnBnClickBtnAccount1] START"; }
retries() { count_log "[CKRRecognizeView::OnBnClickBtnRetry] START"; }

step "start-up"
start_miravel
wait_log "Miravel start" 1 120 || fail "no start-up"
at=$(wait_picture recognise 60) || fail "no main screen with its recognise button"
read -r rx ry <<<"$at"
# The live picture's breads: the live workers find them a moment after start.
sleep $((2 * scale))

step "a tray recognised and settled as the clerk does it"
tap "$rx" "$ry"
at=$(wait_picture account 120) || fail "no account button after recognising"
read -r ax ay <<<"$at"
sleep 0.5
before=$(settles)
tap "$ax" "$ay"
wait_log "[CKRRecognizeView::OnBnClickBtnAccount1] START" $((before + 1)) 10 || fail "a 登録 tapped on the seen tray did not count"
wait_picture recognise 60 >/dev/null || fail "no main screen after the sale"

unseen_drops() { count_log "a tap made before what lies under it on screen 1 was shown is dropped"; }
# The X server's times of the presses from the n-th on.
press_times_from() { grep '^press ' "$tmp/presses" | tail -n +"$1" | cut -d' ' -f2; }

# 識別 or 再識別 at ($rx, $ry), then taps on 登録's place every 25 ms until
# the tray is settled (or 6 s have passed; nothing stands at 登録's place on
# the main screen). Sets settled to the sales that started, dropped to the
# taps dropped for what lay under them, and gap_ms to the X server's
# longest time between two of the taps.
tap_through() {
  local n before drops clicker end t last=
  before=$(settles)
  drops=$(unseen_drops)
  n=$(press_count)
  xdotool mousemove "$rx" "$ry" click 1 mousemove "$ax" "$ay"
  xdotool click --repeat 240 --delay 25 1 &
  clicker=$!
  pids+=("$clicker")
  end=$(($(now_ms) + 8000 * scale))
  while [ "$(settles)" = "$before" ] && [ "$(now_ms)" -lt "$end" ] && kill -0 "$clicker" 2>/dev/null; do
    sleep 0.05
  done
  kill "$clicker" 2>/dev/null
  wait "$clicker" 2>/dev/null
  # Ended between a press and its release, it leaves the button held.
  xdotool mouseup 1
  # Whatever the last taps did comes within a moment.
  sleep 1
  settled=$(($(settles) - before))
  dropped=$(($(unseen_drops) - drops))
  gap_ms=0
  for t in $(press_times_from $((n + 2))); do
    [ -n "$last" ] && [ $((t - last)) -gt "$gap_ms" ] && gap_ms=$((t - last))
    last=$t
  done
  return 0
}
judge() {
  [ "$settled" -le 1 ] || fail "$1: one tray settled $settled times"
  echo "   $1: taps up to $gap_ms ms apart; $dropped on 登録 made before it could be seen dropped; settled $settled"
  [ "$gap_ms" -lt "$seen_after_paint_ms" ] && all_dropped=$((all_dropped + dropped))
}
all_dropped=0
# The tray still shown is settled by a 登録 tapped once it has been seen.
settle_seen() {
  if [ "$settled" = 0 ]; then
    if ! wait_picture account 20 >/dev/null; then
      # A tap beside every control (while the tray was still being
      # recognised) hid the buttons: another brings them back.
      tap 8 600
      wait_picture account 120 >/dev/null || fail "$1: the tray did not come with its account button"
    fi
    sleep 0.5
    local before
    before=$(settles)
    tap "$ax" "$ay"
    wait_log "[CKRRecognizeView::OnBnClickBtnAccount1] START" $((before + 1)) 10 ||
      fail "$1: a 登録 tapped on the seen tray did not count"
  fi
  wait_picture recognise 60 >/dev/null || fail "$1: no main screen after the sale"
  sleep 1
}

step "識別, and 登録 tapped on and on until the tray is settled"
for i in 1 2 3 4; do
  tap_through
  judge "識別 $i"
  settle_seen "識別 $i"
done

step "再識別, and 登録 tapped on and on until the tray is settled"
for i in 1 2 3 4 5 6; do
  tap "$rx" "$ry"
  wait_picture account 120 >/dev/null || fail "no account button after recognising"
  sleep 0.5
  before=$(retries)
  # 再識別 stands where 識別 does.
  tap_through
  [ "$(retries)" -gt "$before" ] || fail "再識別 $i: the 再識別 tap was not handled"
  judge "再識別 $i"
  settle_seen "再識別 $i"
done
# 登録 comes after the screen's own paint in some of the runs: taps made
# on it then, before anybody could see it, were dropped.
[ "$all_dropped" -ge 1 ] ||
  fail "no tap on 登録 made before it could be seen was dropped (taps on what appears later than its screen count)"
echo "   dropped taps: $(count_log "was shown is dropped")"
check_no_errors

kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
echo "PASS"
