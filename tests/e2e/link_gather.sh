#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS) with gathered trays, driven by the
# POS stand-in and the clerk's taps:
# - the clerk takes two trays of customer A (recognise, 次のトレイ, 識別) and
#   the POS cancels A with cancel.txt; then the POS asks for customer B, whose
#   tray is settled. B's tray is A's first tray once more (the scene shows
#   it again), so B's screen before the account press must be exactly the
#   screen A's first tray had alone; the POS gets B's tray alone, and nothing
#   of A reaches it or the sale records.
# - customer C's tray is settled with the main screen's 登録, and the POS
#   writes the next start.txt the moment the last one goes (once): it is
#   served, whether or not C's sale is still being finished, and that sale
#   goes through too.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
ini_set "$root/Miravel.ini" POS IS_GATHER_ACCOUNT 1

# The scene in name order: A's two trays, then A's first tray again as B's,
# then two trays more.
scene=$tmp/scene
mkdir -p "$scene"
demo_trays=("$root"/Demo/scene/*.png)
[ ${#demo_trays[@]} -ge 4 ] || fail "the demonstration scene holds ${#demo_trays[@]} trays"
cp "${demo_trays[0]}" "$scene/1_a1.png"
cp "${demo_trays[1]}" "$scene/2_a2.png"
cp "${demo_trays[0]}" "$scene/3_b.png"
cp "${demo_trays[2]}" "$scene/4_c.png"
cp "${demo_trays[3]}" "$scene/5_d.png"
ini_set "$root/KRData.ini" SYSTEM SIM_SCENE_DIR "$scene" || fail "could not point the camera at the scene"

# Waits until the screen stops changing (a still tray on the recognition
# screen), leaving the last grab in $1.
still_screen() {
  local prev=$tmp/still-prev.png end=$(($(now_ms) + 10000 * scale))
  "$xshot" grab "$prev" || return 1
  while [ "$(now_ms)" -lt "$end" ]; do
    sleep 0.5
    "$xshot" grab "$1" || return 1
    "$xshot" differs "$prev" "$1" 0 0 1600 1200 || return 0
    cp "$1" "$prev"
  done
  return 1
}
recognitions() { count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END"; }

step "start-up in link mode with gathered trays"
pos_start_terminal
first=$(($(setting LAST_RECOG_NO) + 1))

step "customer A: two trays taken"
pos_start_sale 1
wait_picture next-tray 120 >/dev/null || fail "no 次のトレイ after A's first tray"
wait_picture account 10 >/dev/null || fail "no account button after A's first tray"
still_screen "$tmp/a1.png" || fail "A's first tray did not come to rest on the screen"
tap_picture next-tray 10
wait_picture recognise 60 >/dev/null || fail "no main screen with 識別 after 次のトレイ"
done_before=$(recognitions)
tap_picture recognise 10
wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END" $((done_before + 1)) 60 || fail "A's second tray was not taken"
wait_picture next-tray 120 >/dev/null || fail "no recognition screen with A's second tray"
still_screen "$tmp/a2.png" || fail "A's second tray did not come to rest on the screen"
"$xshot" differs "$tmp/a1.png" "$tmp/a2.png" 0 0 1600 1200 || fail "A's second tray shows as the first did"

step "the POS cancels customer A"
pos_command cancel.txt
end=$(($(now_ms) + 30000 * scale))
while [ -e "$link/cancel.txt" ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.1; done
[ ! -e "$link/cancel.txt" ] || fail "cancel.txt stayed"
wait_picture link_wait 30 >/dev/null || fail "no link-wait screen after cancel.txt"
[ ! -e "$link/result.txt" ] || fail "a result.txt for the cancelled customer: $(od -c "$link/result.txt" | head -3)"
[ "$(records)" = 0 ] || fail "sale records of the cancelled customer: $(ls "$(checkout_dir)")"

step "customer B: one tray, settled"
pos_start_sale 2
wait_picture account 120 >/dev/null || fail "no account button after B's tray"
still_screen "$tmp/b.png" || fail "B's tray did not come to rest on the screen"
# B's tray is A's first tray again: with nothing of A left, its screen (the
# total of all gathered trays, the tray number, the labels) is the one A's
# first tray had while it was alone.
if "$xshot" differs "$tmp/a1.png" "$tmp/b.png" 0 0 1600 1200; then
  cp "$tmp/a1.png" "$tmp/a1-kept.png"
  fail "B's screen before the account press is not that of the same tray alone (A's first: $tmp/a1-kept.png, B's: $tmp/b.png)"
fi
clerk_settle 30
pos_take_result 2 60 || fail "B's sale was not acknowledged (start.txt $([ -e "$link/start.txt" ] && echo stayed || echo went))"
wait_setting LAST_RECOG_NO "$first" 60 || fail "LAST_RECOG_NO did not advance after B's sale"
[ "$(setting LAST_RECOG_NO)" = "$first" ] || fail "B's sale took numbers up to $(setting LAST_RECOG_NO), not $first alone"
pos_check_sale 2 "$first"
[ "$(records)" = 1 ] || fail "$(records) sale records after B's sale, not B's alone: $(ls "$(checkout_dir)")"
[ ! -e "$link/tray_00001.jpg" ] || fail "A's tray picture was handed to the POS"
echo "   B's $(($(wc -l <"$pos_out/sale_00002.txt"))) breads alone at the POS, nothing of A"

step "customer C settled with the main screen's 登録, the next start.txt at once"
pos_start_sale 3
wait_picture next-tray 120 >/dev/null || fail "no 次のトレイ after C's tray"
tap_picture next-tray 10
wait_picture recognise 60 >/dev/null || fail "no main screen after 次のトレイ"
waited=$(count_log "the previous sale is still being finished; the command waits for it")
recognised=$(count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START")
refused=$(count_log "a dropped tray capture is still ending: press refused.")
# The POS writes the next start.txt once, the moment the last one goes (the
# terminal may still be finishing C's sale), and then takes C's result: it
# is made ready beforehand and renamed into place within a millisecond or
# two of the removal (the wait spins on shell built-ins only).
{ printf '\xff\xfe'; printf '%s\r\n' "$link/tray_00004.jpg" 0 | iconv -f UTF-8 -t UTF-16LE; } >"$link/.next-start.pos" ||
  fail "cannot write the next start.txt"
tap_picture account 10
end=$((${EPOCHREALTIME%.*} + 60 * scale))
while [ -e "$link/start.txt" ] && [ "${EPOCHREALTIME%.*}" -lt "$end" ]; do :; done
[ ! -e "$link/start.txt" ] || fail "C's sale was not acknowledged"
mv "$link/.next-start.pos" "$link/start.txt" || fail "cannot put the next start.txt in place"
[ -e "$link/result.txt" ] || fail "no result.txt for C's sale"
mv "$link/result.txt" "$pos_out/sale_00003.txt"
wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((recognised + 1)) 60 ||
  fail "D's start.txt, written once the moment C's went, was never served"
[ "$(count_log "a dropped tray capture is still ending: press refused.")" = "$refused" ] ||
  fail "the recognise press of D's start.txt was refused"
wait_picture account 120 >/dev/null || fail "no account button after D's tray"
# Whether the start met C's sale still being finished depends on how fast
# this machine finishes it; served once it must be either way (the wait for
# a finishing sale itself is pinned down by the screens' own tests).
if [ "$(count_log "the previous sale is still being finished; the command waits for it")" -gt "$waited" ]; then
  echo "   D's start.txt came while C's sale was being finished and was served when it let go"
else
  echo "   D's start.txt came just after C's sale was finished and was served"
fi
# A sale settled on the main screen hands back no tray picture: the main
# screen's own tray is the empty one the next capture fills.
pos_check_items 3 $((first + 1))
clerk_settle 30
pos_take_result 4 60 || fail "D's sale was not acknowledged (start.txt $([ -e "$link/start.txt" ] && echo stayed || echo went))"
wait_setting LAST_RECOG_NO $((first + 2)) 60 || fail "LAST_RECOG_NO did not advance after D's sale"
pos_check_sale 4 $((first + 2))
[ "$(records)" = 3 ] || fail "$(records) sale records after three sales: $(ls "$(checkout_dir)")"
[ ! -e "$link/error.txt" ] || fail "error.txt: $(text_of "$link/error.txt")"
check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
echo "PASS"
