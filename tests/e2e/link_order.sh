#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS): the POS's commands are served in
# the order it wrote them, driven by the POS stand-in and the clerk's taps.
# - The POS cancels the customer on the screen and asks for the next one at
#   once: cancel.txt, then start.txt renamed over the cancelled customer's,
#   back to back and 0.2 s apart. The cancel is served first; the next
#   customer's start is served after it, never taken with the cancel, and
#   that customer's tray reaches the POS.
# - The POS writes its start.txt again a moment (0.05 to 0.15 s) after the
#   first, while the camera may still be taking the first one's tray. The
#   tray under way is dropped and the start served again: the recognition
#   screen comes to rest with its names, its total and 登録, and the sale
#   reaches the POS, once.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
# A tray takes a while (the dual shot, its pictures kept): a second start
# 0.05 to 0.15 s after the first comes while it is taken.
ini_set "$root/Miravel.ini" IMAGE IS_DUAL_SHOT 1
ini_set "$root/Miravel.ini" CONTROL SAVE_AT_RECOG_CAMERA 1

presses() { count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START"; }
ignored() { count_log "a tray is being captured: press ignored."; }

step "start-up in link mode"
pos_start_terminal

k=0
for gap in 0 0.2; do
  step "the POS cancels its customer and asks for the next one, ${gap} s apart"
  k=$((k + 1))
  cancelled=$k
  pos_start_sale "$cancelled"
  wait_picture account 120 >/dev/null || fail "no account button for the customer to be cancelled"
  k=$((k + 1))
  before=$(presses)
  sold=$(records)
  rm -f "$link/result.txt" "$link/error.txt"
  # Both made ready aside, then put in place one after the other.
  { printf '\xff\xfe'; } >"$link/.cancel.pos"
  { printf '\xff\xfe'; printf '%s\r\n' "$link/$(printf 'tray_%05d.jpg' "$k")" 0 | iconv -f UTF-8 -t UTF-16LE; } \
    >"$link/.start.pos" || fail "cannot write the next start.txt"
  mv "$link/.cancel.pos" "$link/cancel.txt" || fail "cannot put cancel.txt in place"
  [ "$gap" = 0 ] || sleep "$gap"
  mv "$link/.start.pos" "$link/start.txt" || fail "cannot put start.txt in place"
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((before + 1)) 60 ||
    fail "the next customer's start.txt, written after cancel.txt, was never served"
  end=$(($(now_ms) + 30000 * scale))
  while [ -e "$link/cancel.txt" ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.1; done
  [ ! -e "$link/cancel.txt" ] || fail "cancel.txt stayed"
  [ -e "$link/start.txt" ] || fail "the next customer's start.txt went with the cancel"
  wait_picture account 120 >/dev/null || fail "no account button for the next customer's tray"
  number=$(($(setting LAST_RECOG_NO) + 1))
  clerk_settle 30
  pos_take_result "$k" 60 || fail "the next customer's sale was not acknowledged"
  wait_setting LAST_RECOG_NO "$number" 60 || fail "LAST_RECOG_NO did not advance after sale $k"
  pos_check_sale "$k" "$number"
  [ "$(records)" = $((sold + 1)) ] || fail "$(records) sale records, not $((sold + 1)): $(ls "$(checkout_dir)")"
  [ ! -e "$link/$(printf 'tray_%05d.jpg' "$cancelled")" ] || fail "the cancelled customer's tray picture reached the POS"
  wait_picture link_wait 60 >/dev/null || fail "no link-wait screen after sale $k"
  echo "   the cancel first, the next customer's tray at the POS"
done

dropped_line="a dropped tray capture is still ending; the command waits for it"
met=0
for gap in 0.05 0.1 0.15; do
  step "start.txt written again ${gap} s after the first"
  k=$((k + 1))
  before=$(presses)
  dropped=$(count_log "$dropped_line")
  refused=$(ignored)
  sold=$(records)
  rm -f "$link/result.txt" "$link/error.txt"
  pos_command start.txt "$link/$(printf 'tray_%05d.jpg' "$k")" 0
  sleep "$gap"
  pos_command start.txt "$link/$(printf 'tray_%05d.jpg' "$k")" 0
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((before + 1)) 60 || fail "start.txt was never served"
  # Names, total and 登録: the tray was recognised whole.
  wait_picture account 120 >/dev/null || fail "the recognition screen has no 登録 (a tray without names or total)"
  [ "$(ignored)" = "$refused" ] || fail "the second start's recognise press was turned away as one during a capture"
  if [ "$(count_log "$dropped_line")" -gt "$dropped" ]; then
    met=$((met + 1))
    echo "   the second start came while the camera took the first one's tray: dropped, then served again"
  fi
  number=$(($(setting LAST_RECOG_NO) + 1))
  clerk_settle 30
  pos_take_result "$k" 60 || fail "sale $k was not acknowledged"
  wait_setting LAST_RECOG_NO "$number" 60 || fail "LAST_RECOG_NO did not advance after sale $k"
  [ "$(setting LAST_RECOG_NO)" = "$number" ] || fail "sale $k took numbers up to $(setting LAST_RECOG_NO), not $number alone"
  pos_check_sale "$k" "$number"
  [ "$(records)" = $((sold + 1)) ] || fail "$(records) sale records, not $((sold + 1))"
  wait_picture link_wait 60 >/dev/null || fail "no link-wait screen after sale $k"
  echo "   served $(($(presses) - before)) time(s), one sale at the POS"
done
# Sooner, the first start's message finds the second file already there
# (one command); later, the tray is on the recognition screen already.
[ "$met" -gt 0 ] || fail "no second start came while the camera took the first one's tray"

[ ! -e "$link/error.txt" ] || fail "error.txt: $(text_of "$link/error.txt")"
check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
echo "PASS"
