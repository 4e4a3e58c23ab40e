#!/usr/bin/env bash
# Link mode (MVPOS) with gathered trays and the main screen's メンテナンス
# button, driven by the POS stand-in and the clerk's taps. In the middle of
# a customer (a tray kept with 次のトレイ) the clerk opens the maintenance
# menu and leaves it with 戻る:
# - customer A: the main screen of A is there again as it was, with the kept
#   tray (取消, 識別, 戻る, the camera live); the next tray is taken and
#   settled, and the POS gets A's sale of both trays: result.txt holds the
#   breads of both, and the terminal's statistics both trays, each once;
# - customer B: the same way into the menu and back, then the main screen's
#   戻る answers the POS: start.txt goes without a result.txt, B's kept tray
#   goes with B, and the terminal waits on its link-wait screen.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
ini_set "$root/Miravel.ini" POS IS_GATHER_ACCOUNT 1
ini_set "$root/Miravel.ini" CONTROL SHOW_MAINTENANCE_BUTTON 1
recognitions() { count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END"; }

# From the recognition screen of the customer's first tray: that tray kept
# with 次のトレイ, into the maintenance menu from the main screen and out of
# it with 戻る, back on the main screen of the same customer.
through_maintenance() {
  wait_picture next-tray 120 >/dev/null || fail "$1: no 次のトレイ after the first tray"
  tap_picture next-tray 10
  wait_picture cancel 60 >/dev/null || fail "$1: no main screen with the kept tray (取消)"
  tap_picture maintenance/maintenance 30
  wait_picture maintenance/item-master 30 >/dev/null || fail "$1: the maintenance menu did not open"
  tap_picture maintenance/back 10
  wait_picture recognise 30 >/dev/null ||
    fail "$1: no main screen of the customer after the maintenance menu (start.txt $([ -e "$link/start.txt" ] && echo waits || echo went))"
  # The screen's buttons may reach the X server one paint after the other.
  wait_picture cancel 30 >/dev/null || fail "$1: the kept tray is not on the main screen after the maintenance menu"
  # The camera is live again: its grabs go on while nobody presses.
  local grabs
  grabs=$(count_log "[CKRCapture::CapCamera] END")
  wait_log "[CKRCapture::CapCamera] END" $((grabs + 3)) 5 ||
    fail "$1: no live picture on the main screen after the maintenance menu"
  [ -e "$link/start.txt" ] || fail "$1: start.txt went while the customer was still served"
  [ ! -e "$link/result.txt" ] || fail "$1: a result.txt before the sale"
}

step "start-up in link mode with gathered trays and the maintenance button"
pos_start_terminal
first=$(($(setting LAST_RECOG_NO) + 1))

# The item codes of sale record number n (one tray of the statistics), one a line.
record_codes() {
  local file padded
  file=$(ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' "$1")".txt 2>/dev/null | head -1)
  [ -n "$file" ] || fail "no sale record number $1"
  text_of "$file" | tr -d '\r' | cut -d, -f1 | while read -r padded; do
    [ -n "$padded" ] && { code_of_padded "$padded" || echo "unknown:$padded"; }
  done
}

step "customer A: a tray kept, the maintenance menu and back, the next tray taken and both settled"
pos_start_sale 1
through_maintenance "A"
done_before=$(recognitions)
tap_picture recognise 10
wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END" $((done_before + 1)) 60 || fail "A's second tray was not taken"
wait_picture account 120 >/dev/null || fail "no account button after A's second tray"
sleep 0.5
clerk_settle 30
pos_take_result 1 60 || fail "A's sale was not acknowledged (start.txt $([ -e "$link/start.txt" ] && echo stayed || echo went))"
second=$((first + 1))
wait_setting LAST_RECOG_NO "$second" 60 || fail "A's sale took numbers up to $(setting LAST_RECOG_NO), not $first and $second"
# The terminal writes its own records once it sees the POS took the result.
end=$(($(now_ms) + 30000 * scale))
while [ "$(records)" -lt 2 ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.1; done
[ "$(records)" = 2 ] || fail "$(records) sale records after A's sale, not its two trays: $(ls "$(checkout_dir)")"
sold=$(tail -c +4 "$pos_out/sale_00001.txt" | tr -d '\r' | sort)
kept=$(record_codes "$first")
taken=$(record_codes "$second")
[ -n "$kept" ] && [ -n "$taken" ] || fail "a tray of A's sale has no bread in its record"
[ "$sold" = "$(printf '%s\n%s\n' "$kept" "$taken" | sort)" ] ||
  fail "A's result.txt does not hold the breads of both trays: POS $(echo $sold), kept tray $(echo $kept), second $(echo $taken)"
echo "   A's $(wc -l <<<"$sold") breads at the POS: the kept tray's $(wc -l <<<"$kept") and the second's $(wc -l <<<"$taken")"

step "customer B: the maintenance menu and back, then 戻る answers the POS"
pos_start_sale 2
through_maintenance "B"
# The main screen's 戻る (drawn as the link-wait screen's) stands right of
# its メンテナンス button.
at=$(find_picture maintenance/maintenance) || fail "no メンテナンス on B's main screen"
read -r mx _ <<<"$at"
at=$(find_picture link_wait) || fail "no 戻る on B's main screen"
read -r bx by <<<"$at"
[ "$bx" -gt "$mx" ] || fail "the 戻る found ($bx $by) is not the main screen's"
tap "$bx" "$by"
end=$(($(now_ms) + 30000 * scale))
while [ -e "$link/start.txt" ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.1; done
[ ! -e "$link/start.txt" ] || fail "B's start.txt was not answered after 戻る"
[ ! -e "$link/result.txt" ] || fail "a result.txt for B, who was sent back: $(od -c "$link/result.txt" | head -3)"
link_wait_shown() { ! find_picture recognise >/dev/null && find_picture link_wait >/dev/null; }
end=$(($(now_ms) + 30000 * scale))
until link_wait_shown; do
  [ "$(now_ms)" -lt "$end" ] || fail "no link-wait screen after B was sent back"
  sleep 0.2
done
[ "$(records)" = 2 ] || fail "sale records of B, who was sent back: $(ls "$(checkout_dir)")"
[ ! -e "$link/error.txt" ] || fail "error.txt: $(text_of "$link/error.txt")"
check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
echo "PASS"
