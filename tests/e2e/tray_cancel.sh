#!/usr/bin/env bash
# Gathered trays on a fresh demonstration data root: one tray is kept with
# 次のトレイ, then the clerk presses 識別 and, while that tray is being taken,
# 登録 (account) and 取消 in one quick run of taps. The account tap is refused
# (no sale), 取消 drops the tray in flight: no recognition screen follows,
# the kept trays are gone and no sale record is written. The camera goes on
# with the next press.
source "$(dirname "$0")/lib.sh"
start_x
prepare_root
ini_set "$root/Miravel.ini" POS IS_GATHER_ACCOUNT 1
ini_set "$root/Miravel.ini" IMAGE IS_DUAL_SHOT 1
# The tray's pictures are kept: the capture writes them before it ends, so
# the taps come while the tray is taken.
ini_set "$root/Miravel.ini" CONTROL SAVE_AT_RECOG_CAMERA 1

step "start-up"
start_miravel
wait_log "camera available." 1 120 || fail "the camera did not open"
wait_picture recognise 60 >/dev/null || fail "no main screen with its recognise button"

step "one tray kept with 次のトレイ"
tap_picture recognise 10
wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END" 1 60 || fail "the recognise press was not handled"
tap_picture next-tray 120
wait_picture cancel 30 >/dev/null || fail "no 取消 on the main screen with a kept tray"
account_at=$(wait_picture account 10) || fail "no account button on the main screen with a kept tray"
cancel_at=$(wait_picture cancel 10) || fail "no 取消"
recognise_at=$(wait_picture recognise 10) || fail "no recognise button"
captures=$(count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END")

step "識別, then 登録 and 取消 while the tray is taken"
read -r ax ay <<<"$account_at"
read -r cx cy <<<"$cancel_at"
read -r rx ry <<<"$recognise_at"
xdotool mousemove "$rx" "$ry" click 1 mousemove "$ax" "$ay" click 1 mousemove "$cx" "$cy" click 1
wait_log "[CKRMainView::OnBnClickBtnCancel] END" 1 30 || fail "the 取消 tap was not handled"
wait_log "a tray is being captured: account refused." 1 10 ||
  fail "the account tap did not come while the tray was taken (or was not refused)"
[ "$(count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END")" -gt "$captures" ] || fail "the 識別 tap was not handled"
sleep $((3 * scale))
wait_picture recognise 10 >/dev/null || fail "the main screen did not stay after 取消"
find_picture cancel >/dev/null && fail "取消 still shown: the cancelled trays are back"
find_picture next-tray >/dev/null && fail "the cancelled tray went on to recognition"
ls "$root/RecogData/RecogCheckOut/$(date +%Y%m%d)"/Recog_*.txt >/dev/null 2>&1 && fail "a sale was written"

step "the camera goes on: the next press recognises"
tap_picture recognise 10
wait_picture next-tray 120 >/dev/null || fail "no recognition after the cancelled tray"
check_no_errors
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
echo "PASS"
