#!/usr/bin/env bash
# Maintenance: the built Maintenance launcher starts Miravel in maintenance
# mode on a fresh demonstration root; on the item master screen an item of
# the first tray gets a new name and price and is saved; back on the main
# screen the next tray that holds the item shows the new name and price
# (on the tray and on the correction screen) and sells at them. Then the
# maintenance menu's close command ends Miravel.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_technician.sh"
new_name="Zenmai Roll"
new_price=345
start_x
prepare_root

# The item to edit: the surest bread of the first tray the camera will show,
# as the engine alone recognises it.
scene=$(ls "$root"/Demo/scene/*.png | head -1)
code=$("$mvtool" recognize "$root/LearningResult.xml" "$scene" |
  sed -n 's/^region .*: \([0-9]*\) (distance \([0-9.e+-]*\)).*/\2 \1/p' | sort -g | head -1 | cut -d' ' -f2)
[ -n "$code" ] || fail "mvtool recognize found no bread on $scene"
master_row() { text_of "$root/ItemMaster.csv" | awk -F'","' -v c="$1" '{k = $1; gsub(/"/, "", k); if (k == c) print}'; }
old_name=$(master_row "$code" | awk -F'","' '{print $2}')
[ -n "$old_name" ] || fail "item $code is not in the item master"
# The rows without their reading (the program fills empty readings in when
# it saves the master).
master_rows() { text_of "$root/ItemMaster.csv" | awk -F'","' -v OFS='","' '{$3 = ""; print}'; }
master_rows >"$tmp/master.before"
echo "   editing item $code \"$old_name\""

step "the Maintenance launcher starts Miravel in maintenance mode"
start_by_launcher
wait_log "Miravel start" 1 120 || fail "no start-up"
tap_picture maintenance/maintenance 60

step "item master: new name and price, saved"
tap_picture maintenance/item-master 30
at=$(wait_picture maintenance/search 30) || fail "the item list did not open"
read -r sx sy <<<"$at"
# The search field lies left of its button.
tap $((sx - 418)) "$sy"
xdotool type --delay 20 "$old_name"
tap "$sx" "$sy"
# The found item's cell is framed in green; its edit icon sits in the
# frame's bottom-right corner.
tap_picture maintenance/edit-selected 10
wait_picture maintenance/save 30 >/dev/null || fail "the item master form did not open"
# The form opens with the name selected; the price is two fields on.
xdotool type --delay 20 "$new_name"
xdotool key Tab Tab ctrl+a
xdotool type --delay 20 "$new_price"
tap_picture maintenance/save 10
tap_picture maintenance/ok 30
master_rows >"$tmp/master.after"
changed=$(diff "$tmp/master.before" "$tmp/master.after" | grep -c '^>')
[ "$changed" = 1 ] || fail "$changed rows of the item master changed: $(diff "$tmp/master.before" "$tmp/master.after")"
row=$(master_row "$code")
[ "$(echo "$row" | awk -F'","' '{print $2}')" = "$new_name" ] || fail "item $code is saved as: $row"
[ "$(printf '%.2f' "$(echo "$row" | awk -F'","' '{print $4}')")" = "$(printf '%.2f' "$new_price")" ] ||
  fail "item $code is saved as: $row"

step "back to the main screen"
tap_picture maintenance/back 30
wait_picture maintenance/item-master 30 >/dev/null || fail "the maintenance menu did not come back"
tap_picture maintenance/back 10
wait_picture recognise 30 >/dev/null || fail "the main screen did not come back"

step "the next tray with item $code shows and sells it at the new name and price"
day=$(date +%Y%m%d)
sold=
for tray in 1 2 3 4; do
  before=$(ls "$root"/RecogData/RecogCheckOut/"$day"/Recog_*.txt 2>/dev/null | wc -l)
  tap_picture recognise 10
  wait_picture account 120 >/dev/null || fail "no account button after recognising tray $tray"
  at=$(find_alike maintenance/tray-label 0.9)
  found=$?
  cp "$shot" "$tmp/tray$tray.png"  # for a failure's report
  if [ "$found" = 0 ]; then
    # On the correction screen of that bread: the chosen candidate and its
    # price as the item master now has them.
    # shellcheck disable=SC2086
    tap $at
    wait_picture exclude 30 >/dev/null || fail "the correction screen did not open"
    find_picture maintenance/chosen-name >/dev/null || fail "the correction screen does not show \"1. $new_name\""
    find_picture maintenance/chosen-price >/dev/null || fail "the correction screen does not show the price $new_price"
    tap_picture maintenance/correct-back 10
    wait_picture account 30 >/dev/null || fail "the recognition screen did not come back"
    sold=$tray
  fi
  tap_picture account 10
  wait_picture recognise 120 >/dev/null || fail "the main screen did not come back after tray $tray"
  end=$(($(now_ms) + 30000 * scale))
  while [ "$(ls "$root"/RecogData/RecogCheckOut/"$day"/Recog_*.txt 2>/dev/null | wc -l)" -le "$before" ]; do
    [ "$(now_ms)" -lt "$end" ] || fail "no sale record of tray $tray"
    sleep 0.2
  done
  sale=$(ls -t "$root"/RecogData/RecogCheckOut/"$day"/Recog_*.txt | head -1)
  line=$(text_of "$sale" | awk -F, -v c="$code" '$1 + 0 == c + 0')
  if [ -n "$sold" ]; then
    [ -n "$line" ] || fail "tray $tray showed item $code but its sale record does not hold it: $(text_of "$sale")"
    [ "$(echo "$line" | head -1 | cut -d, -f3-)" = "$new_name" ] || fail "item $code sold as: $line"
    [ "$(printf '%.2f' "$(echo "$line" | head -1 | cut -d, -f2)")" = "$(printf '%.2f' "$new_price")" ] ||
      fail "item $code sold as: $line"
    break
  fi
  [ -z "$line" ] || fail "tray $tray sold item $code ($line) but did not show \"$new_name\" on it"
done
[ -n "$sold" ] || fail "no tray of four held item $code"
echo "   tray $sold sold item $code as \"$new_name\" at $new_price"

step "close through the maintenance menu"
tap_picture maintenance/maintenance 30
tap_picture maintenance/close 30
tap_picture maintenance/yes 30
wait_gone_pid "$miravel_pid" 60 || fail "Miravel did not end within 60 s of the close command"
check_no_errors
echo "PASS"
