#!/usr/bin/env bash
# A stand-alone sale on a fresh demonstration data root: the main screen with
# the live picture, recognise a tray, open the correction screen on one
# bread, pick another candidate, settle; the checkout picture, the statistics
# and the tray's sample files exist and the sold prices are the item
# master's. Then shut-down by SIGTERM and a second start that finds its data
# intact.
source "$(dirname "$0")/lib.sh"
start_x
prepare_root

step "start-up"
t0=$(now_ms)
start_miravel
wait_log "camera available." 1 120 || fail "the camera did not open"
wait_log "Miravel start" 1 120 || fail "no start-up"
wait_picture recognise 60 >/dev/null || fail "no main screen with its recognise button"
echo "   main screen with the recognise button after $(($(now_ms) - t0)) ms"
"$xshot" blob "$shot" 0 255 0 >/dev/null && fail "outlines on the main screen before any tray"

step "recognise a tray"
tap_picture recognise 10
wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END" 1 60 || fail "the recognise press was not handled"
wait_picture account 120 >/dev/null || fail "no account button after recognising"
box=$("$xshot" blob "$shot" 255 255 0) || box=$("$xshot" blob "$shot" 0 255 0) || fail "no bread outline on the screen"
read -r bx by bw bh <<<"$box"

step "correction screen on one bread, another candidate"
tap $((bx + bw / 2)) $((by + bh / 2))
wait_picture exclude 30 >/dev/null || fail "the correction screen did not open"
# The chosen candidate's cell has a green heading; its right-hand neighbour
# is the second candidate.
read -r cx cy cw ch <<<"$("$xshot" blob "$shot" 0 255 0)" || fail "no chosen candidate"
tap $((cx + cw + cw / 2)) $((cy + ch + 100))
wait_log "[CKRCorrectView::OnStnClickList] END" 1 30 || fail "the candidate tap was not handled"
wait_picture account 30 >/dev/null || fail "the recognition screen did not come back"

step "settle"
tap_picture account 10
wait_log "[CKRRecognizeView::OnBnClickBtnAccount1] END" 1 30 || fail "the account press was not handled"
wait_picture recognise 120 >/dev/null || fail "the main screen did not come back after the sale"
day=$(date +%Y%m%d)
checkout=$root/RecogData/RecogCheckOut/$day
sale=$(ls "$checkout"/Recog_*.txt 2>/dev/null | head -1)
[ -n "$sale" ] || fail "no sale record in $checkout"
[ -f "${sale%.txt}.jpg" ] || fail "no checkout picture beside $sale"
ls "$checkout"/RecogTime_*.csv >/dev/null 2>&1 || fail "no recognition-time statistics"
ls "$root"/RecogData/RecogItem_*.csv >/dev/null 2>&1 || fail "no sample file of the tray"
ls "$root"/RecogData/RecogImages/"$day"/*.png >/dev/null 2>&1 || fail "no tray picture among the samples"
# Every sold line: code, the master's price of that code, the master's name.
lines=0
while IFS=, read -r code price name; do
  [ -n "$code" ] || continue
  lines=$((lines + 1))
  master=$(text_of "$root/ItemMaster.csv" | awk -F'","' -v c="$((10#$code))" '{gsub(/"/, "", $1); if ($1 == c) print $4}')
  [ -n "$master" ] || fail "sold code $code is not in the item master"
  [ "$(printf '%.2f' "$price")" = "$(printf '%.2f' "$master")" ] || fail "code $code sold at $price, the master says $master"
done < <(text_of "$sale")
[ "$lines" -gt 0 ] || fail "the sale record $sale is empty"
echo "   $lines breads sold at the master's prices"

step "shut-down by SIGTERM"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
starts=$(count_log "Miravel start")
step "second start"
start_miravel
wait_log "Miravel start" $((starts + 1)) 120 || fail "the second start did not finish"
wait_picture recognise 60 >/dev/null || fail "no main screen on the second start"
[ -f "$sale" ] || fail "the sale record went away"
check_no_errors
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "the second start did not end within 30 s of SIGTERM"
echo "PASS"
