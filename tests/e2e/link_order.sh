#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS): the POS's commands are served in
# the order it put them in place, driven by the POS stand-in and the clerk's
# taps. The stand-in prepares its texts aside and renames them into place;
# back to back, both get the same status-change time (one tick of the file
# system's clock), and the text put in place second was written first.
# - The POS, which made the next customer's start.txt ready earlier, cancels
#   the customer on the screen and asks for the next one at once:
#   cancel.txt, then start.txt renamed over the cancelled customer's, back
#   to back and 0.2 s apart. The cancel is served first; the next customer's
#   start is served after it, never taken with the cancel, and that
#   customer's tray reaches the POS.
# - The POS asks for the next customer and cancels that one at once, its
#   cancel.txt made ready first: start.txt, then cancel.txt, back to back.
#   The start is served, then the cancel, which takes that start with it;
#   nothing reaches the POS.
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
# The number of the last log line holding the text (0 when none).
last_log_line() { log_text | grep -nF -- "$1" | tail -1 | cut -d: -f1 | grep . || echo 0; }
# A command text made ready aside as the POS does, written the given
# seconds ago: pos_prepare name seconds-ago [line...].
pos_prepare() {
  local name=$1 ago=$2
  shift 2
  {
    printf '\xff\xfe'
    [ $# -eq 0 ] || printf '%s\r\n' "$@" | iconv -f UTF-8 -t UTF-16LE
  } >"$link/.${name%.txt}.pos" || fail "cannot write $name"
  touch -d "@$(($(date +%s) - ago))" "$link/.${name%.txt}.pos" || fail "cannot date $name"
}
# Puts the prepared texts in place in the order given, back to back in one
# process (two mv commands are tens of milliseconds apart): their status
# changes fall in one tick of the file system's clock.
pos_put_in_place() {
  perl -e 'my $d = shift; for my $n (@ARGV) { (my $b = $n) =~ s/\.txt$//; rename("$d/.$b.pos", "$d/$n") or die "$n: $!\n" }' \
    "$link" "$@" || fail "cannot put $* in place"
}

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
  # Both made ready aside, the next customer's start first, then put in
  # place one after the other, the cancel first.
  pos_prepare start.txt 20 "$link/$(printf 'tray_%05d.jpg' "$k")" 0
  pos_prepare cancel.txt 10
  if [ "$gap" = 0 ]; then
    pos_put_in_place cancel.txt start.txt
  else
    pos_put_in_place cancel.txt
    sleep "$gap"
    pos_put_in_place start.txt
  fi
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

step "the POS asks for the next customer and cancels that one at once"
before=$(presses)
sold=$(records)
rm -f "$link/result.txt" "$link/error.txt"
pos_prepare cancel.txt 20
pos_prepare start.txt 10 "$link/$(printf 'tray_%05d.jpg' $((k + 1)))" 0
pos_put_in_place start.txt cancel.txt
wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((before + 1)) 60 ||
  fail "the start.txt put in place before the cancel was never served"
end=$(($(now_ms) + 30000 * scale))
while { [ -e "$link/cancel.txt" ] || [ -e "$link/start.txt" ]; } && [ "$(now_ms)" -lt "$end" ]; do sleep 0.1; done
[ ! -e "$link/cancel.txt" ] || fail "cancel.txt stayed"
[ ! -e "$link/start.txt" ] || fail "the cancelled customer's start.txt stayed unanswered"
[ "$(last_log_line "[CKRMainView::OnBnClickBtnRecognizeCamera] START")" -lt "$(last_log_line "link start : cancel")" ] ||
  fail "the cancel was served before the start put in place ahead of it"
wait_picture link_wait 60 >/dev/null || fail "no link-wait screen after the cancel"
[ "$(records)" = "$sold" ] && [ ! -e "$link/result.txt" ] || fail "the cancelled customer's tray reached the POS"
echo "   the start, then its cancel; nothing at the POS"
k=$((k + 1))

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
