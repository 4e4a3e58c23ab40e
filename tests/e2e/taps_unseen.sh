#!/usr/bin/env bash
# A tap counts on the screen the clerk saw. With the live recognition on
# (REAL_TIME_RECOG_TYPE 3), 識別 takes the breads the live picture found and
# the recognition screen shows the tray with 登録 at once. The clerk taps 識別
# and, in the same quick run of taps, where 登録 stands (xdotool), then
# 再識別 and 登録 likewise. The X server's own times of the presses
# (xpresses) tell how far apart the two taps came: the screen the second one
# lands on was painted after the first, so a second tap made less than the
# frame's seen-after-paint time (150 ms) after the first was made before
# anybody could see that screen, and must not settle its tray. A 登録 tapped
# once the tray has been seen settles it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
xpresses=$build/tools/xshot/xpresses
[ -x "$xpresses" ] || { echo "e2e: $xpresses is not built" >&2; exit 2; }
seen_after_paint_ms=150
start_x
prepare_root
# Under a name of its own: a link-mode start of another run on the machine
# ends every program of its name.
pos_private_program
ini_set "$root/Miravel.ini" DISP REAL_TIME_RECOG_TYPE 3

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

# Runs one quick pair of taps: the first at ($1, $2), 登録 at once after;
# sets gap_ms to the X server's time between the two presses and settled
# to whether a sale started.
quick_pair() {
  local n before
  n=$(press_count)
  before=$(settles)
  xdotool mousemove "$1" "$2" click 1 mousemove "$ax" "$ay" click 1
  local end=$(($(now_ms) + 10000 * scale))
  while [ "$(press_count)" -lt $((n + 2)) ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.05; done
  [ "$(press_count)" -ge $((n + 2)) ] || fail "the X server did not report the two presses"
  gap_ms=$(($(press_time $((n + 2))) - $(press_time $((n + 1)))))
  # Whatever the taps did comes within a moment: a sale starts at once.
  sleep $((2 * scale))
  settled=0
  [ "$(settles)" -gt "$before" ] && settled=1
  return 0
}
conclusive=0
judge() {
  if [ "$gap_ms" -ge "$seen_after_paint_ms" ]; then
    echo "   $1: the taps came $gap_ms ms apart; too far apart to judge (settled: $settled)"
    return 0
  fi
  conclusive=$((conclusive + 1))
  [ "$settled" = 0 ] || fail "$1: 登録 made $gap_ms ms after the tap before settled a tray nobody had seen"
  echo "   $1: 登録 made $gap_ms ms after the tap before did not count"
}
# Back to the main screen: the tray still shown is settled by a 登録 tapped
# once it has been seen.
settle_seen() {
  if [ "$settled" = 0 ]; then
    if ! wait_picture account 20 >/dev/null; then
      # A tap beside every control (the second, on a tray still being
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
  # The live picture's breads again before the next 識別.
  sleep 2
}

step "識別, and 登録 at once after"
for i in 1 2 3 4 5 6; do
  quick_pair "$rx" "$ry"
  judge "識別 $i"
  settle_seen "識別 $i"
done
[ "$conclusive" -ge 3 ] || fail "only $conclusive pairs of taps came close enough to judge (the machine is too busy)"

step "再識別, and 登録 at once after"
for i in 1 2 3 4; do
  tap "$rx" "$ry"
  wait_picture account 120 >/dev/null || fail "no account button after recognising"
  sleep 0.5
  before=$(retries)
  # 再識別 stands where 識別 does.
  quick_pair "$rx" "$ry"
  [ "$(retries)" -gt "$before" ] || fail "再識別 $i: the 再識別 tap was not handled"
  judge "再識別 $i"
  settle_seen "再識別 $i"
done
echo "   dropped taps: $(count_log "was shown is dropped")"
check_no_errors

kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
echo "PASS"
