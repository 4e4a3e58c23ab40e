#!/usr/bin/env bash
# Link mode with a POS that reads result.txt and leaves it in the folder: its
# next command (the next customer's start.txt, at last exit.txt) tells the
# terminal it has handled the result. Twenty customers of such a POS, after
# customers of a POS that takes result.txt away at once, then exit.txt: every
# sale the POS got is in the terminal's statistics, each once, and nothing
# else; and the clerk's 登録 reaches result.txt about as fast for either POS.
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

step "exit.txt"
pos_command exit.txt
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code: $(tail -5 "$tmp/miravel.out")"
[ ! -e "$link/exit.txt" ] || fail "exit.txt stayed"
[ "$(($(count_log "it has handled the result") - handled))" = 20 ] ||
  fail "the POS's next commands made $(($(count_log "it has handled the result") - handled)) of 20 sales final"

step "the POS's sales are the terminal's statistics, each once"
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
  fail "sales still owed after the end: $(ls "$root/SaleJournal")"

step "登録 to result.txt"
taken=$(median "${at_once[@]}")
left=$(median "${leaves[@]}")
echo "   median: ${taken} ms with a POS that takes it, ${left} ms with one that leaves it"
# Within 1.5 times, with 100 ms for the stand-in's polling and the machine.
[ $((left * 2)) -le $((taken * 3 + 200)) ] || fail "登録 to result.txt took ${left} ms against ${taken} ms"
# The start-up import found no master file: the stand-in left none.
check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
echo "PASS"
