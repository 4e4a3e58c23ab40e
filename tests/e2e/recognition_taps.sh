#!/usr/bin/env bash
# Taps on the recognition screen through the frame, as the clerk makes them,
# with the demonstration camera's tray (its picture leaves the buttons at the
# sides of the screen): a bread excluded on the correction screen, then the
# last 元に戻す, whose handler hides that button. The buttons and the total
# stay on the screen; a tap beside every button and the tray picture still
# hides them, and a second one brings them back.
source "$(dirname "$0")/lib.sh"
start_x
prepare_root

step "start-up"
start_miravel
wait_log "Miravel start" 1 120 || fail "no start-up"
wait_picture recognise 60 >/dev/null || fail "no main screen with its recognise button"

step "recognise a tray"
tap_picture recognise 10
wait_picture account 120 >/dev/null || fail "no account button after recognising"
box=$("$xshot" blob "$shot" 255 255 0) || box=$("$xshot" blob "$shot" 0 255 0) || fail "no bread outline on the screen"
read -r bx by bw bh <<<"$box"

step "exclude one bread on the correction screen"
tap $((bx + bw / 2)) $((by + bh / 2))
tap_picture exclude 30
wait_log "[CKRCorrectView::OnBnClickBtnExclude] END" 1 30 || fail "the exclude press was not handled"
at=$(wait_picture undo 30) || fail "no 元に戻す after excluding a bread"
read -r ux uy <<<"$at"

step "the last 元に戻す"
tap "$ux" "$uy"
wait_log "[CKRRecognizeView::OnBnClickBtnUndo] END" 1 30 || fail "the undo press was not handled"
# The frame's release reaches the screen after the handler: give it time.
sleep 1
find_picture undo >/dev/null && fail "元に戻す is still shown after the last undo"
at=$(find_picture account) || fail "the buttons went with the last undo"
read -r ax ay <<<"$at"
cp "$shot" "$tmp/shown.png"

step "a tap beside every button and the tray picture hides the buttons and the total"
# The total stands left of the account button, at its height.
tx=$((ax - 118 - 520)) ty=$((ay - 86)) tw=510 th=172
tap 8 600
sleep 1
find_picture account >/dev/null && fail "a tap beside every control did not hide the buttons"
"$xshot" differs "$tmp/shown.png" "$shot" "$tx" "$ty" "$tw" "$th" ||
  fail "the total was not on the screen after the last undo"
tap 8 600
wait_picture account 10 >/dev/null || fail "a second tap did not bring the buttons back"
check_no_errors

kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
echo "PASS"
