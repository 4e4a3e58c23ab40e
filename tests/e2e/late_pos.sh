#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS) with gathered trays and learning
# samples, and a POS that is busy when a customer's result.txt appears: the
# program ends while the result waits for the POS - SIGKILL at a random
# moment after the account press, SIGTERM 1.5 s after the result appeared, or
# the POS's exit.txt, which it writes once it has read the result and left it
# (a command after the result: the POS has handled it, and the sale is
# final) - and the POS takes that result before the restart, during the start
# (a random moment after the program is started again), after the start, or
# never (it takes it as it asks for its next customer: by the link's
# convention its next command says it has handled it). After every restart
# the terminal holds no sale the POS has not got, a result the POS did not
# take yet is the one left before the restart, never another, and what the
# POS has beyond the terminal's is still owed; once the next customer's sale
# is through, the POS's sales and the terminal's own files are the same
# sales, each once (statistics, timing line, stored results, samples).
# E2E_FULL=1 runs every ending with every moment of the take; otherwise six of
# the twelve pairs, every ending and every moment among them.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
ini_set "$root/Miravel.ini" POS IS_GATHER_ACCOUNT 1
ini_set "$root/Miravel.ini" RECOGNITION MAKE_MASTER_DATA 1
ignored_errors=(-e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。")

if [ -n "$full" ]; then
  pairs=()
  for ending in kill term exit; do
    for take in before during after never; do pairs+=("$ending:$take"); done
  done
else
  pairs=(kill:during kill:never term:before term:during exit:after exit:never)
fi

starts=0
start_terminal() {
  start_miravel mvpos "$link"
  starts=$((starts + 1))
}
wait_started() {
  wait_log "Miravel start" "$starts" 120 || fail "start $starts did not finish"
}

# The POS takes result.txt when it is there; true when it took one.
pos_takes() {
  [ -e "$link/result.txt" ] && mv "$link/result.txt" "$pos_out/$(printf 'sale_%05d.txt' "$1")" 2>/dev/null
}

# The sales as sorted lists of item codes, one line each: the POS's and the
# terminal's statistics records (of gathered trays, one line per tray).
pos_codes() {
  local f
  for f in "$pos_out"/sale_*.txt; do
    [ -e "$f" ] || continue
    tail -c +4 "$f" | tr -d '\r' | sed '/^$/d'
  done | sort | paste -sd' '
}
own_codes() {
  local f
  for f in "$(checkout_dir)"/Recog_*.txt; do
    [ -e "$f" ] || continue
    text_of "$f" | sed '/^$/d' | cut -d, -f1 | sed 's/^0*//'
  done | sort | paste -sd' '
}

# Stored rows of the terminal's sample files (every field quoted; the
# demonstration root's training samples are another terminal's): number,
# item number and sub number of each row.
stored_rows() {
  local f terminal
  terminal=$(setting TERMINAL_CODE)
  for f in "$root"/RecogData/RecogItem_*.csv; do
    [ -e "$f" ] && iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r'
  done | tr -d '"' | awk -F, -v t="$terminal" '$1 == t && $3 ~ /^[0-9]+$/ { print $3 " " $4 " " $6 }'
}

# Every unit the POS has is the terminal's once and no other is: statistics
# records, timing lines, stored results and learning samples of the same
# recognition numbers, each once. With "pending" (right after a start): a
# result the POS took after the start's look may still be owed, finished by
# the next sale run; then nothing the POS lacks is recorded and what it has
# beyond the terminal's is owed.
check_same_sales() {
  local numbers timed rows twice
  if [ "${1:-}" = pending ] && [ "$(pos_codes)" != "$(own_codes)" ]; then
    [ -z "$(comm -13 <(tr ' ' '\n' <<<"$(pos_codes)" | sort) <(tr ' ' '\n' <<<"$(own_codes)" | sort))" ] ||
      fail "the terminal recorded units the POS has not got: POS [$(pos_codes)], terminal [$(own_codes)]"
    [ -n "$(ls "$root/SaleJournal" 2>/dev/null | grep '^Sale_')" ] ||
      fail "the POS's units are neither recorded nor owed: POS [$(pos_codes)], terminal [$(own_codes)]"
  else
    [ "$(pos_codes)" = "$(own_codes)" ] ||
      fail "the POS's units and the terminal's statistics differ: POS [$(pos_codes)], terminal [$(own_codes)]"
  fi
  numbers=$(ls "$(checkout_dir)" 2>/dev/null | sed -n 's/^Recog_.*_\([0-9]*\)\.txt$/\1/p' | sed 's/^0*//' | sort -n)
  timed=$(cat "$(checkout_dir)"/RecogTime_*.csv 2>/dev/null | iconv -f UTF-16 -t UTF-8 | tr -d '\r' |
    sed -n 's/^\([0-9][0-9]*\),.*/\1/p' | sort -n)
  [ "$(echo $numbers)" = "$(echo $timed)" ] || fail "timing lines $(echo $timed) for the statistics records $(echo $numbers)"
  rows=$(stored_rows)
  twice=$(sort <<<"$rows" | uniq -d | head -1)
  [ -z "$twice" ] || fail "stored row (number, item, sub) $twice is there twice"
  [ "$(awk '$3 == 0 { print $1 }' <<<"$rows" | sort -nu | paste -sd' ')" = "$(echo $numbers)" ] ||
    fail "stored results of $(awk '$3 == 0 { print $1 }' <<<"$rows" | sort -nu | paste -sd' ') for the statistics records $(echo $numbers)"
  local n
  for n in $(awk '$3 != 0 { print $1 }' <<<"$rows" | sort -nu); do
    grep -qx "$n" <<<"$numbers" || fail "learning samples of number $n, which has no statistics record"
  done
  local now
  now=$(stat -c '%i %Y' "$link/result.txt" 2>/dev/null)
  [ -z "$now" ] || [ "$now" = "$left" ] || fail "a result.txt that was not left before the restart is offered"
  # A result still there waits for the POS: owed until it takes it or asks
  # for its next customer.
  [ -n "$now" ] || [ "${1:-}" = pending ] || [ -z "$(ls "$root/SaleJournal" 2>/dev/null | grep -v '^Notices.txt$')" ] ||
    fail "the sale records still owe: $(ls "$root/SaleJournal")"
}

# Customer k: two trays (次のトレイ, 識別), settled.
two_trays_settled() {
  pos_start_sale "$1"
  wait_picture next-tray 120 >/dev/null || fail "no 次のトレイ after customer $1's first tray"
  tap_picture next-tray 10
  wait_picture recognise 60 >/dev/null || fail "no main screen with 識別 after 次のトレイ"
  local done_before
  done_before=$(count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END")
  tap_picture recognise 10
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] END" $((done_before + 1)) 60 ||
    fail "customer $1's second tray was not taken"
  wait_picture next-tray 120 >/dev/null || fail "no recognition screen with customer $1's second tray"
  clerk_settle 30
}

wait_result() {
  local end=$(($(now_ms) + 60000 * scale))
  while [ ! -e "$link/result.txt" ]; do
    [ "$(now_ms)" -lt "$end" ] || fail "no result.txt for customer $1"
    sleep 0.02
  done
}

step "start-up in link mode with gathered trays"
start_terminal
wait_started
k=0
left=
for pair in "${pairs[@]}"; do
  ending=${pair%:*}
  take=${pair#*:}
  # The POS asks for its next customer: the result it left is its sale by
  # then.
  [ "$k" -gt 0 ] && pos_takes "$k" && echo "   customer $k: taken as the POS asked for its next customer"
  k=$((k + 1))
  two_trays_settled "$k"
  case $ending in
    kill)
      delay=$((RANDOM % 1500))
      sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
      kill -KILL "$miravel_pid"
      wait "$miravel_pid" 2>/dev/null
      how="SIGKILL $delay ms after the account press"
      ;;
    term)
      wait_result "$k"
      sleep 1.5
      kill -TERM "$miravel_pid"
      wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"
      how="SIGTERM 1.5 s after the result appeared"
      ;;
    exit)
      wait_result "$k"
      cp "$link/result.txt" "$pos_out/$(printf 'sale_%05d.txt' "$k")" || fail "cannot read customer $k's result"
      pos_command exit.txt
      wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
      how="exit.txt once the POS had read the result and left it"
      ;;
  esac
  moment=""
  case $take in
    before) pos_takes "$k" && moment="taken before the restart" ;;
  esac
  left=$(stat -c '%i %Y' "$link/result.txt" 2>/dev/null)
  start_terminal
  if [ "$take" = during ]; then
    delay=$((RANDOM % 1500))
    sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
    pos_takes "$k" && moment="taken $delay ms into the start"
  fi
  wait_started
  [ "$take" = after ] && pos_takes "$k" && moment="taken after the start"
  echo "   customer $k: $how; the POS ${moment:-has not taken the result} ($take)"
  check_same_sales pending
done
# The day's last customer: through its sale the terminal holds every sale
# the POS has.
pos_takes "$k" && echo "   customer $k: taken as the POS asked for its next customer"
k=$((k + 1))
two_trays_settled "$k"
wait_result "$k"
pos_takes "$k" || fail "customer $k's result could not be taken"
wait_nothing_owed
check_same_sales
check_no_errors "${ignored_errors[@]}"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
echo "   $(ls "$pos_out" | wc -l) of $k customers at the POS, each recorded once on the terminal"
echo "PASS"
