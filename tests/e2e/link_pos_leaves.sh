#!/usr/bin/env bash
# Link mode with a POS that reads result.txt and leaves it in the folder: its
# next command (the next customer's start.txt, at last exit.txt) tells the
# terminal it has handled the result. Twenty customers of such a POS, after
# customers of a POS that takes result.txt away at once; the POS reads the
# last result and is silent past the terminal's wait, then writes exit.txt.
# Started again, every sale the POS got is in the terminal's statistics, each
# once, and nothing else. Then the program is killed (SIGKILL) between the
# POS's read of a result and its next command: at the start that result stays
# in place, owed, and the POS's next start.txt makes the sale it read
# recorded once while the next customer is served. And the clerk's 登録
# reaches result.txt about as fast for either POS.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
pos_start_terminal

declare -A number_of
# One customer: the POS asks, the clerk taps 登録, the POS reads the result
# (as its kind does); latency_ms: from the tap until result.txt was there.
customer() {
  local k=$1 before tapped
  before=$(setting LAST_RECOG_NO)
  pos_start_sale "$k"
  clerk_settle 120
  tapped=$(now_ms)
  pos_take_result "$k" 60 || fail "sale $k was not acknowledged (start.txt $([ -e "$link/start.txt" ] && echo stayed || echo went))"
  latency_ms=$((result_seen_ms - tapped))
  wait_setting LAST_RECOG_NO $((before + 1)) 60 || fail "LAST_RECOG_NO did not advance after sale $k"
  number_of[$k]=$((before + 1))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

step "a POS that takes result.txt at once"
customer 1 # the first sale warms the terminal up: not measured
at_once=()
for k in 2 3 4 5 6 7 8 9; do
  customer "$k"
  at_once+=("$latency_ms")
done
echo "   登録 to result.txt: ${at_once[*]} ms"

step "twenty customers of a POS that reads result.txt and leaves it"
pos_kind=leaves
handled=$(count_log "it has handled the result")
leaves=()
for k in $(seq 10 29); do
  customer "$k"
  leaves+=("$latency_ms")
  [ -e "$link/result.txt" ] || fail "sale $k: the stand-in took result.txt away"
done
echo "   登録 to result.txt: ${leaves[*]} ms"

step "the POS silent past the terminal's wait after the last result, then exit.txt"
wait_log "the POS has not taken the result of the sale with recognition numbers ${number_of[29]}-${number_of[29]} yet" 1 60 ||
  fail "the terminal's wait for the last result did not end"
pos_command exit.txt
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code: $(tail -5 "$tmp/miravel.out")"
[ ! -e "$link/exit.txt" ] || fail "exit.txt stayed"
# Checked last: what the POS and the terminal hold comes first.
made_final=$(($(count_log "it has handled the result") - handled))

# Every sale the POS got is the terminal's once, and no other: its sale
# record, one timing line, nothing owed.
check_books() {
  local k timing
  timing=$(ls "$(checkout_dir)"/RecogTime_*.csv 2>/dev/null | head -1)
  [ -n "$timing" ] || fail "no timing file"
  for k in "${!number_of[@]}"; do
    pos_check_items "$k" "${number_of[$k]}"
    [ "$(text_of "$timing" | grep -c "^${number_of[$k]},")" = 1 ] ||
      fail "sale $k (number ${number_of[$k]}): $(text_of "$timing" | grep -c "^${number_of[$k]},") timing lines"
  done
  [ "$(records)" = ${#number_of[@]} ] || fail "$(records) sale records for the POS's ${#number_of[@]} sales"
  [ "$(text_of "$timing" | grep -c '^[0-9]')" = ${#number_of[@]} ] ||
    fail "$(text_of "$timing" | grep -c '^[0-9]') timing lines for the POS's ${#number_of[@]} sales"
  [ -z "$(ls "$root/SaleJournal" 2>/dev/null | grep '^Sale_')" ] ||
    fail "sales still owed: $(ls "$root/SaleJournal")"
}
starts=1
start_again() {
  start_miravel mvpos "$link"
  starts=$((starts + 1))
  wait_log "Miravel start" "$starts" 120 || fail "start $starts did not finish"
}

step "started again: the POS's sales are the terminal's statistics, each once"
start_again
check_books

step "SIGKILL between the POS's read of a result and its next command"
customer 30
kill -KILL "$miravel_pid"
wait "$miravel_pid" 2>/dev/null
start_again
[ "$(stat -c '%i %y' "$link/result.txt" 2>/dev/null)" = "$pos_last_result" ] ||
  fail "the result the POS read did not stay in place at the start"
customer 31
pos_command exit.txt
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code: $(tail -5 "$tmp/miravel.out")"
check_books
echo "   the sale read before the kill recorded once, the next customer served"

step "登録 to result.txt"
taken=$(median "${at_once[@]}")
left=$(median "${leaves[@]}")
echo "   median: ${taken} ms with a POS that takes it, ${left} ms with one that leaves it"
# Within 1.5 times, with 100 ms for the stand-in's polling and the machine.
[ $((left * 2)) -le $((taken * 3 + 200)) ] || fail "登録 to result.txt took ${left} ms against ${taken} ms"
[ "$made_final" = 20 ] || fail "the POS's next commands made $made_final of 20 sales final (each once in the log)"
# The start-up import found no master file: the stand-in left none.
check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
echo "PASS"
