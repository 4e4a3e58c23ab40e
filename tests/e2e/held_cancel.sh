#!/usr/bin/env bash
# Stand-alone with the terminal's own sale records (the standard link type's
# TM01 files in an account folder) and gathered trays (the recognition
# screen's 取消): a sale whose statistics fail (something
# is in the way of the day's timing file) is in the account folder all the
# same; the clerk presses 取消 on its tray and settles the next tray. Both
# sales' statistics are then written, each once: one timing line and one
# sale record per recognition number, the held sale's checkout picture in
# the day's folder, and each sale record the items of its own TM01 file.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
start_x
prepare_root
pos_load_master "$root/ItemMaster.csv"
account=$tmp/account
mkdir -p "$account"
ini_set "$root/Miravel.ini" POS LINK_TYPE STANDARD
ini_set "$root/Miravel.ini" POS ACCOUNT_PATH "$account"
ini_set "$root/Miravel.ini" POS IS_GATHER_ACCOUNT 1

failure_line="識別会計データファイルの出力に失敗しました。"
# Recognises the tray on show and presses the account button.
recognise_and_settle() {
  local done_before
  done_before=$(count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END")
  tap_picture recognise 30
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END" $((done_before + 1)) 60 || fail "the recognise press was not handled"
  wait_picture account 120 >/dev/null || fail "no account button after recognising"
  tap_picture account 10
}
# The TM01 file of recognition number n against its sale record: the same
# items, as the register expects them from the master.
check_record_pair() {
  local n=$1 record codes=() padded code
  [ -f "$account/$(printf 'TM01%04d.TXT' "$n")" ] || fail "no TM01 file of number $n: $(ls "$account")"
  record=$(ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' "$n")".txt 2>/dev/null)
  [ "$(echo "$record" | grep -c .)" = 1 ] || fail "sale records of number $n: ${record:-none}"
  [ -s "${record%.txt}.jpg" ] || fail "no checkout picture of number $n beside $record"
  while IFS=, read -r padded _; do
    code=$(code_of_padded "$padded") || fail "number $n: $padded is not an item of the master"
    codes+=("$code")
  done < <(text_of "$record")
  [ ${#codes[@]} -gt 0 ] || fail "the sale record of number $n is empty"
  tm01_bytes "${codes[@]}" >"$tmp/expected"
  cmp -s "$tmp/expected" "$account/$(printf 'TM01%04d.TXT' "$n")" ||
    fail "number $n: the TM01 file and the sale record differ"
  [ "$(text_of "$timing" | grep -c "^$n,")" = 1 ] ||
    fail "$(text_of "$timing" | grep -c "^$n,") timing lines of number $n: $(text_of "$timing" | tail -4 | tr '\n' '|')"
}

step "start-up"
start_miravel
wait_log "Miravel start" 1 120 || fail "no start-up"
wait_picture recognise 60 >/dev/null || fail "no main screen with its recognise button"

step "a first sale"
recognise_and_settle
wait_setting LAST_RECOG_NO 1 60 || fail "the first sale took no number"
wait_picture recognise 120 >/dev/null || fail "the main screen did not come back after the first sale"
first=$(setting LAST_RECOG_NO)
timing=$(ls "$(checkout_dir)"/RecogTime_*.csv 2>/dev/null | head -1)
[ -n "$timing" ] || fail "no timing file after the first sale"

step "a sale whose statistics fail, then 取消 on its tray"
mv "$timing" "$tmp/timing.kept" && mkdir "$timing" || fail "cannot put something in the timing file's way"
failures=$(count_log "$failure_line")
recognise_and_settle
held=$((first + 1))
wait_log "$failure_line" $((failures + 1)) 60 || fail "the held sale's statistics did not fail"
[ -f "$account/$(printf 'TM01%04d.TXT' "$held")" ] || fail "the held sale is not in the account folder: $(ls "$account")"
held_picture=$(ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' "$held")".jpg 2>/dev/null | head -1)
[ -n "$held_picture" ] && cp "$held_picture" "$tmp/held.jpg"
cancels=$(count_log "[CKRRecognizeView::OnBnClickBtnCancel] END")
tap_picture cancel 30
wait_log "[CKRRecognizeView::OnBnClickBtnCancel] END" $((cancels + 1)) 30 || fail "the 取消 press was not handled"
wait_picture recognise 60 >/dev/null || fail "no main screen after 取消"
rmdir "$timing" && mv "$tmp/timing.kept" "$timing" || fail "cannot put the timing file back"

step "the next tray settled"
recognise_and_settle
next=$((held + 1))
wait_setting LAST_RECOG_NO "$next" 60 || fail "the next sale took no number"
wait_picture recognise 120 >/dev/null || fail "the main screen did not come back after the next sale"
for n in "$first" "$held" "$next"; do check_record_pair "$n"; done
if [ -f "$tmp/held.jpg" ]; then
  cmp -s "$tmp/held.jpg" "$(ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' "$held")".jpg)" ||
    fail "the held sale's checkout picture changed"
fi
[ "$(ls "$(checkout_dir)" | grep -c '^Recog_.*\.txt$')" = 3 ] || fail "sale records: $(ls "$(checkout_dir)")"
[ "$(ls "$account" | grep -c '^TM01')" = 3 ] || fail "TM01 files: $(ls "$account")"
echo "   the held sale's statistics and the next sale's, each once"

step "shut-down by SIGTERM"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
[ "$(count_log "is left unfinished")" = 0 ] || fail "a sale left unfinished: $(log_text | grep "is left unfinished" | tail -2)"
for n in "$first" "$held" "$next"; do
  [ "$(text_of "$timing" | grep -c "^$n,")" = 1 ] || fail "timing lines of number $n changed at the end of the session"
done
check_no_errors -e "$failure_line"
echo "PASS"
