#!/usr/bin/env bash
# Crashes on purpose in link mode: Miravel is killed with SIGKILL at a random
# moment after the clerk pressed the account button (while the tray is being
# settled), then started again; the POS takes the result of an acknowledged
# sale (start.txt gone, result.txt there) before the restart, a moment into
# it, after it or never (then it takes it as it asks for its next customer:
# by the link's convention its next command says it has handled it). After
# every restart: each sale the POS stand-in took is in its output exactly
# once and whole; a result the POS did not take yet is the one the killed
# sale left, never another; the terminal's own files hold no sale the POS
# has not got, and hold every one it has once the next sale is through (a
# result the POS takes after the start is finished by the next sale run):
# each exactly once (one statistics record with the sale's items, one timing
# line, its stored results, each row once); no sale record, timing line,
# sample file or picture is partial; the settings file and the item master
# load; LAST_RECOG_NO never goes backwards and no recognition number is given
# to two trays.
# E2E_FULL=1 runs 100 kills; otherwise E2E_KILLS (default 2).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
kills=${E2E_KILLS:-2}
[ -n "$full" ] && kills=100
start_x
prepare_root --kinds 6 --per-kind 6 --trays 8
private_program
pos_load_master "$root/ItemMaster.csv"
ignored_errors=(-e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。")

# The POS takes the result.txt of an acknowledged sale (start.txt gone) when
# it is there; true when it took one.
pos_takes() {
  [ ! -e "$link/start.txt" ] && [ -e "$link/result.txt" ] &&
    mv "$link/result.txt" "$pos_out/$(printf 'sale_%05d.txt' "$1")" 2>/dev/null && acknowledged=$((acknowledged + 1))
}

# Starts the terminal and waits until it watches the link folder.
start_terminal() {
  local starts
  starts=$(count_log "Miravel start")
  start_miravel mvpos "$link"
  wait_log "Miravel start" $((starts + 1)) 120 || fail "start $((starts + 1)) did not finish"
}

# Every line of a UTF-16 file matches the pattern and the file ends with a
# whole line.
whole_lines() {
  local file=$1 pattern=$2
  [ "$(head -c2 "$file" | od -An -tx1 | tr -d ' ')" = fffe ] || return 1
  [ "$(stat -c %s "$file")" = 2 ] && return 0
  [ "$(tail -c4 "$file" | od -An -tx1 | tr -d ' ')" = 0d000a00 ] || return 1
  local text
  text=$(text_of "$file") || return 1  # not text at all
  ! grep -vE "$pattern" <<<"$text" >/dev/null
}

# The sales as sorted lists of item codes, one line each, in order: the
# POS's (its result files) and the terminal's own statistics records.
pos_sales() {
  local f
  for f in "$pos_out"/sale_*.txt; do
    [ -e "$f" ] || continue
    tail -c +4 "$f" | tr -d '\r' | sed '/^$/d' | sort | paste -sd' '
  done | sort
}
own_sales() {
  local f
  for f in "$(checkout_dir)"/Recog_*.txt; do
    [ -e "$f" ] || continue
    text_of "$f" | sed '/^$/d' | cut -d, -f1 | sed 's/^0*//' | sort | paste -sd' '
  done | sort
}

# Every sale the POS has is the terminal's once, and no other sale is: its
# statistics record, one timing line and its stored results under the same
# recognition number, no stored row twice. With "pending": the sale whose
# result the POS took after the start may still be owed (finished by the
# next sale run): nothing the POS has not got is recorded, and the one sale
# it has beyond the terminal's is still owed.
check_own_files() {
  local numbers timed stored twice extra
  if [ "${1:-}" = pending ] && [ "$(pos_sales)" != "$(own_sales)" ]; then
    extra=$(comm -23 <(pos_sales) <(own_sales))
    [ -z "$(comm -13 <(pos_sales) <(own_sales))" ] ||
      fail "the terminal recorded a sale the POS has not got: $(comm -13 <(pos_sales) <(own_sales) | paste -sd'|')"
    [ "$(sed '/^$/d' <<<"$extra" | wc -l)" = 1 ] || fail "the POS has sales the terminal lacks: $(paste -sd'|' <<<"$extra")"
    [ -n "$(ls "$root/SaleJournal" 2>/dev/null | grep '^Sale_')" ] ||
      fail "the POS's sale $extra is neither recorded nor owed on the terminal"
  else
    [ "$(pos_sales)" = "$(own_sales)" ] ||
      fail "the POS's sales and the terminal's statistics differ:$(printf '\n  POS: %s' "$(pos_sales | paste -sd'|')")$(printf '\n  own: %s' "$(own_sales | paste -sd'|')")"
  fi
  numbers=$(ls "$(checkout_dir)" 2>/dev/null | sed -n 's/^Recog_.*_\([0-9]*\)\.txt$/\1/p' | sed 's/^0*//' | sort -n)
  timed=$(cat "$(checkout_dir)"/RecogTime_*.csv 2>/dev/null | iconv -f UTF-16 -t UTF-8 | tr -d '\r' |
    sed -n 's/^\([0-9][0-9]*\),.*/\1/p' | sort -n)
  [ "$numbers" = "$timed" ] ||
    fail "timing lines $(echo $timed) for the statistics records $(echo $numbers) (each once)"
  # Stored rows of sold trays (every field quoted): kind 0 in the data type,
  # sub number 0.
  stored=$(for f in "$root"/RecogData/RecogItem_*.csv; do
    [ -e "$f" ] && iconv -f UTF-16 -t UTF-8 "$f" | tr -d '\r'
  done | tr -d '"' | awk -F, '$3 ~ /^[0-9]+$/ && $6 == 0 && ($5 % 16) == 0 { print $3 " " $4 }')
  twice=$(sort <<<"$stored" | uniq -d | head -1)
  [ -z "$twice" ] || fail "stored result row (number, item) $twice is there twice"
  [ "$(cut -d' ' -f1 <<<"$stored" | sed '/^$/d' | sort -nu)" = "$numbers" ] ||
    fail "stored results of $(cut -d' ' -f1 <<<"$stored" | sort -nu | paste -sd' ') for the statistics records $(echo $numbers)"
}

# The checks after a restart. left: the result.txt the killed sale left
# (inode and time), which stays where the POS may still take it.
last_seen=0
left=
check_after_restart() {
  local f n last skipped now
  now=$(stat -c '%i %Y' "$link/result.txt" 2>/dev/null)
  [ -z "$now" ] || [ "$now" = "$left" ] || fail "a result.txt the killed sale did not leave is offered after the restart"
  last=$(setting LAST_RECOG_NO)
  [ -n "$last" ] || fail "the settings file holds no LAST_RECOG_NO: $(text_of "$root/Miravel.ini" | head -3)"
  [ "$last" -ge "$last_seen" ] || fail "LAST_RECOG_NO went back from $last_seen to $last"
  last_seen=$last
  for f in "$pos_out"/sale_*.txt; do
    [ -e "$f" ] || continue
    [ "$(head -c3 "$f" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$f does not begin with the UTF-8 byte-order mark"
    [ "$(tail -c2 "$f" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$f does not end with a whole line"
    while IFS= read -r code; do
      [ -n "${master_price[$code]+x}" ] || fail "$f: '$code' is not an item code"
    done < <(tail -c +4 "$f" | tr -d '\r')
  done
  for f in "$(checkout_dir)"/Recog_*.txt; do
    [ -e "$f" ] || continue
    whole_lines "$f" '^[0-9]{13},[0-9]+\.[0-9]{2},.+$' || fail "partial sale record $f"
    [ "$(tail -c2 "${f%.txt}.jpg" | od -An -tx1 | tr -d ' ')" = ffd9 ] || fail "partial checkout picture ${f%.txt}.jpg"
  done
  for f in "$(checkout_dir)"/RecogTime_*.csv; do
    [ -e "$f" ] || continue
    whole_lines "$f" '^(識別番号,.*|[0-9]+,[0-9]{8}-[0-9]{6},[0-9]{8}-[0-9]{6},[0-9]+\.[0-9]{2},[0-9]+)$' ||
      fail "partial timing file $f"
  done
  # One sale record per recognition number, none beyond LAST_RECOG_NO.
  n=$(ls "$(checkout_dir)" 2>/dev/null | sed -n 's/^Recog_.*_\([0-9]*\)\.txt$/\1/p' | sort | uniq -d | head -1)
  [ -z "$n" ] || fail "recognition number $n was given to two trays"
  n=$(ls "$(checkout_dir)" 2>/dev/null | sed -n 's/^Recog_.*_\([0-9]*\)\.txt$/\1/p' | sort -n | tail -1)
  [ -z "$n" ] || [ $((10#$n)) -le "$last" ] || fail "a sale record numbered $n, beyond LAST_RECOG_NO $last"
  # Sample pictures are renamed into place whole.
  for f in "$root"/RecogData/RecogImages/*/*.png; do
    [ -e "$f" ] || continue
    tail -c 12 "$f" | grep -q IEND || fail "a partial sample picture $(basename "$f")"
  done
  skipped=$("$mvtool" archive-load "$root/RecogData" | sed -n 's/^skipped rows: //p')
  [ "$skipped" = 0 ] || fail "the sample files have $skipped partial or broken rows"
  "$mvtool" pos-sale --link-type MVPOS --master "$root/ItemMaster.csv" --codes 1001 --out "$tmp/load" >/dev/null ||
    fail "the item master does not load"
  check_own_files pending
  check_no_errors "${ignored_errors[@]}"
}

# The POS's next customer, sold to the end: after it the terminal owes
# nothing and holds every sale the POS has.
sale_to_the_end() {
  k=$((k + 1))
  pos_sale "$k"
  pos_check_sale "$k" "$sale_number"
  acknowledged=$((acknowledged + 1))
  wait_nothing_owed
  check_own_files
}

mkdir -p "$tmp/load"
step "start-up in link mode"
start_terminal
check_after_restart
k=0
acknowledged=0
step "$kills kills while trays are settled"
for run in $(seq "$kills"); do
  # The POS asks for its next customer: a result of the killed sale it left
  # is its sale by then.
  [ "$k" -gt 0 ] && pos_takes "$k" && echo "   sale $k taken as the POS asked for its next customer"
  # A sale that ends normally, which also times the settling; through it,
  # the terminal holds every sale the POS has.
  sale_to_the_end
  # The next sale is killed at a random moment after the account press,
  # within the time the last one took to settle.
  k=$((k + 1))
  pos_start_sale "$k"
  clerk_settle 120
  delay=$((RANDOM * settle_ms / 32768))
  sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
  kill -KILL "$miravel_pid"
  wait "$miravel_pid" 2>/dev/null
  # The POS takes an acknowledged sale's result.txt (start.txt gone) at
  # once, late (a moment into the restart), after the restart, or not until
  # it asks for its next customer.
  when=$((RANDOM % 4))
  outcome="not acknowledged"
  if [ "$when" = 0 ] && pos_takes "$k"; then outcome="taken before the restart"; fi
  left=$(stat -c '%i %Y' "$link/result.txt" 2>/dev/null)
  owed=$(count_log "(the program ended before it was finished)")
  starts=$(count_log "Miravel start")
  start_miravel mvpos "$link"
  if [ "$when" = 1 ]; then
    late=$((RANDOM % 1500))
    sleep "$(awk -v d="$late" 'BEGIN { printf "%.3f", d / 1000 }')"
    pos_takes "$k" && outcome="taken $late ms into the restart"
  fi
  wait_log "Miravel start" $((starts + 1)) 120 || fail "start $((starts + 1)) did not finish"
  if [ "$when" = 2 ] && pos_takes "$k"; then outcome="taken after the restart"; fi
  # What the killed run still owed the terminal's own files is made at the
  # start (the kill may also have come after every step).
  owed=$(($(count_log "(the program ended before it was finished)") - owed))
  echo "   kill $run after $delay ms: sale $k $outcome; $owed sale(s) finished at the start"
  check_after_restart
done
# The day's last customer, through which the terminal holds every sale the
# POS has.
pos_takes "$k" && echo "   sale $k taken as the POS asked for its next customer"
sale_to_the_end
[ "$(ls "$pos_out" | wc -l)" = "$acknowledged" ] || fail "$(ls "$pos_out" | wc -l) results taken, $acknowledged acknowledged"
echo "   $kills kills, $acknowledged of $k sales acknowledged, LAST_RECOG_NO $last_seen"
echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
echo "PASS"
