#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS): sale 2's hand-over fails
# (something is in the way of result.txt), and while its failure is still
# shown (ERROR_MESSAGE_TIME) the POS cancels that customer with cancel.txt
# and, half a second later, asks for the next one with start.txt, written
# once over the last start.txt, which the failed sale left in place. The
# cancel waits for the failed sale and drops its tray; it removes only what
# was there when it came, so the next customer's start is served after it
# and that customer's tray is sold. Nothing of the cancelled customer
# reaches the POS or the sale records.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root

# The hand-over's own failure (not the statistics' "識別会計…" line).
handover_failures() { log_text | grep -F "会計データファイルの出力に失敗しました。" | grep -vcF "識別会計"; }
waits_line="the previous sale is still being finished; the command waits for it"
behind_line="an earlier command still waits; the command waits behind it"

step "start-up in link mode"
pos_start_terminal

step "sale 1"
pos_sale 1
pos_check_sale 1 "$sale_number"
wait_picture link_wait 60 >/dev/null || fail "no link-wait screen after sale 1"

step "sale 2: its hand-over fails, the POS cancels it and asks for the next customer at once"
failures=$(handover_failures)
waits=$(count_log "$waits_line")
behind=$(count_log "$behind_line")
pos_start_sale 2
mkdir "$link/result.txt" || fail "cannot put something in result.txt's way"
clerk_settle 120
end=$(($(now_ms) + 60000 * scale))
while [ "$(handover_failures)" -le "$failures" ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.05; done
[ "$(handover_failures)" -gt "$failures" ] || fail "sale 2's hand-over did not fail"
[ -e "$link/start.txt" ] || fail "the failed sale's start.txt went"
pos_command cancel.txt
sleep 0.5
rmdir "$link/result.txt" || fail "cannot take the obstacle away again"
pos_start_sale 3
# The cancel waits for the failed sale, and the start, written after it,
# waits behind the cancel.
[ "$(count_log "$waits_line")" -ge $((waits + 1)) ] && [ "$(count_log "$behind_line")" -ge $((behind + 1)) ] ||
  fail "cancel.txt and start.txt did not meet the failed sale still being finished"
wait_log "start.txt kept: written after the command it would go with" 1 10 ||
  fail "the cancel did not leave the next customer's start.txt alone"
[ ! -e "$link/cancel.txt" ] || fail "cancel.txt stayed"
echo "   the cancel waited for the failed sale; the next customer's start was served after it"

step "sale 3: the next customer sold"
number=$(($(setting LAST_RECOG_NO) + 1))
clerk_settle 120
pos_take_result 3 60 || fail "sale 3 was not acknowledged (start.txt $([ -e "$link/start.txt" ] && echo stayed || echo went))"
wait_setting LAST_RECOG_NO "$number" 60 || fail "LAST_RECOG_NO did not advance after sale 3"
pos_check_sale 3 "$number"
wait_picture link_wait 60 >/dev/null || fail "no link-wait screen after sale 3"
[ "$(records)" = 2 ] || fail "$(records) sale records, not those of sales 1 and 3: $(ls "$(checkout_dir)")"
[ ! -e "$link/tray_00002.jpg" ] || fail "the cancelled customer's tray picture was handed to the POS"
[ ! -e "$link/result.txt" ] || fail "a result.txt nobody asked for: $(od -c "$link/result.txt" | head -3)"
[ ! -e "$link/error.txt" ] || fail "error.txt: $(text_of "$link/error.txt")"
check_no_errors -e "会計データファイルの出力に失敗しました。" -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
echo "PASS"
