#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS) with a POS that reads result.txt
# and leaves it, across the program's end and its next start:
# - the POS reads the last customer's result, leaves it, is silent past the
#   terminal's 10 s wait, then writes exit.txt (a command after the result:
#   it has handled it). Started again, the terminal's statistics hold every
#   sale the POS read, the last one too, each once;
# - the program is killed (SIGKILL) between the POS's read of a result and
#   its next command. At the start the result stays in place, owed; the POS
#   then asks for its next customer: the sale it read is recorded once, and
#   the next customer is served.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
pos_kind=leaves
ignored_errors=(-e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。")

starts=0
start_terminal() {
  start_miravel mvpos "$link"
  starts=$((starts + 1))
  wait_log "Miravel start" "$starts" 120 || fail "start $starts did not finish"
}
declare -A number_of
customer() {
  pos_sale "$1"
  number_of[$1]=$sale_number
}
# Every sale the POS read is the terminal's once, and no other: its sale
# record as the POS got it, one timing line, nothing owed.
check_books() {
  local k numbers timed
  for k in "${!number_of[@]}"; do pos_check_items "$k" "${number_of[$k]}"; done
  [ "$(records)" = ${#number_of[@]} ] || fail "$(records) sale records for the ${#number_of[@]} sales the POS read"
  numbers=$(ls "$(checkout_dir)" | sed -n 's/^Recog_.*_\([0-9]*\)\.txt$/\1/p' | sed 's/^0*//' | sort -n | paste -sd' ')
  timed=$(text_of "$(ls "$(checkout_dir)"/RecogTime_*.csv | head -1)" | sed -n 's/^\([0-9][0-9]*\),.*/\1/p' | sort -n | paste -sd' ')
  [ "$numbers" = "$timed" ] || fail "timing lines $timed for the sale records $numbers (each once)"
  [ -z "$(ls "$root/SaleJournal" | grep -E '^Sale_.*\.dat$')" ] || fail "still owed: $(ls "$root/SaleJournal" | paste -sd' ')"
}

step "seven customers; the POS reads the last result, is silent past the terminal's wait, then writes exit.txt"
start_terminal
for k in 1 2 3 4 5 6 7; do customer "$k"; done
wait_log "the POS has not taken the result of the sale with recognition numbers ${number_of[7]}-${number_of[7]} yet" 1 60 ||
  fail "the terminal's wait for the last result did not end"
pos_command exit.txt
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
start_terminal
check_books
echo "   7 results read, 7 sales recorded"

step "SIGKILL between the POS's read of a result and its next command"
customer 8
kill -KILL "$miravel_pid"
wait "$miravel_pid" 2>/dev/null
start_terminal
[ "$(stat -c '%i %y' "$link/result.txt" 2>/dev/null)" = "$pos_last_result" ] ||
  fail "the result the POS read did not stay in place at the start"
customer 9
pos_command exit.txt
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
check_books
check_no_errors "${ignored_errors[@]}"
echo "   the sale read before the kill recorded once, the next customer served"
echo "PASS"
