#!/usr/bin/env bash
# Link mode with the program's own link (MVPOS) on a fresh demonstration
# root: a POS stand-in asks for sales through start.txt, the clerk settles
# them on the screen, and the stand-in takes back result.txt and checks it,
# the terminal's sale records and the tray pictures byte for byte against the
# formats, from the item master it gave the terminal. An item-master change
# list dropped into the link folder with master.txt arrives in the next
# sale. shutdown.txt powers the (stand-in) machine off; a second start, with
# a record-file link type (ANNIE), finds the data intact and hands its sale
# over as a TM01 record file.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
start_x
prepare_root --kinds 6 --per-kind 6 --trays 8
private_program
pos_fake_power_off
pos_load_master "$root/ItemMaster.csv"

step "start-up in link mode"
start_miravel mvpos "$link"
wait_log "start to watch link path. Path : $link" 1 120 || fail "the link folder is not watched"
wait_log "Miravel start" 1 120 || fail "no start-up"

step "two sales through start.txt"
for k in 1 2; do
  pos_sale "$k"
  pos_check_sale "$k" "$sale_number"
  wait_picture link_wait 60 >/dev/null || fail "no link-wait screen after sale $k"
done
[ ! -e "$link/error.txt" ] || fail "error.txt after the sales: $(cat "$link/error.txt")"

step "a sale whose statistics fail, then the POS's next customer"
# The day's timing file is in the way of sale 3's statistics: the POS has
# its result all the same and asks for the next customer, whose tray must
# reach it too; sale 3's statistics are written on the way.
timing=$(ls "$(checkout_dir)"/RecogTime_*.csv 2>/dev/null | head -1)
[ -n "$timing" ] || fail "no timing file after two sales"
mv "$timing" "$tmp/timing.kept" && mkdir "$timing" || fail "cannot put something in the timing file's way"
failures=$(count_log "識別会計データファイルの出力に失敗しました。")
pos_sale 3
held_number=$sale_number
wait_log "識別会計データファイルの出力に失敗しました。" $((failures + 1)) 30 || fail "sale 3's statistics did not fail"
rmdir "$timing" && mv "$tmp/timing.kept" "$timing" || fail "cannot put the timing file back"
pos_sale 4
[ "$sale_number" = $((held_number + 1)) ] || fail "sale 4 took number $sale_number after $held_number"
pos_check_sale 4 "$sale_number"
pos_check_sale 3 "$held_number"
for n in "$held_number" "$sale_number"; do
  [ "$(text_of "$timing" | grep -c "^$n,")" = 1 ] || fail "timing lines of number $n: $(text_of "$timing" | grep "^$n," | wc -l)"
done
echo "   the held sale finished, the next customer's sale at the POS"

step "an item-master change list through master.txt"
# Every item 10 dearer and one new item, as the POS exports them (UTF-8).
stamp=$(date +%Y%m%d%H%M%S)
{
  printf '%05d,0000\r\n' $((${#master_price[@]} + 1))
  for code in "${!master_price[@]}"; do
    master_price[$code]=$(awk -v p="${master_price[$code]}" 'BEGIN { printf "%.2f", p + 10 }')
    printf '1,%s,%s,%s\r\n' "$code" "${master_name[$code]}" "${master_price[$code]}"
  done
  printf '1,9001,Pain de mie,333\r\n'
} >"$link/.plu.pos"
mv "$link/.plu.pos" "$link/PLUDELTA$stamp.csv"
master_price[9001]=333.00
master_name[9001]="Pain de mie"
pos_command master.txt
end=$(($(now_ms) + 60000 * scale))
while [ -e "$link/master.txt" ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.1; done
[ ! -e "$link/master.txt" ] || fail "master.txt stayed"
[ ! -e "$link/error.txt" ] || fail "the import failed: error.txt holds $(cat "$link/error.txt")"
[ ! -e "$link/PLUDELTA$stamp.csv" ] || fail "the change list stayed in the link folder"
wait_log "update : $((${#master_price[@]} - 1)), insert : 1, delete : 0" 1 10 || fail "no import count line in the log"
[ "$(master_file_price 9001)" = 333.00 ] || fail "the new item is not in the item master file"
pos_sale 5
pos_check_sale 5 "$sale_number"
echo "   the next sale is priced as the change list says"

step "shut-down through shutdown.txt"
last=$(setting LAST_RECOG_NO)
pos_command shutdown.txt
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of shutdown.txt"
grep -qx poweroff "$tmp/power-off" 2>/dev/null || fail "the machine was not asked to power off"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
[ ! -e "$link/shutdown.txt" ] || fail "shutdown.txt stayed"

step "second start (record-file link type ANNIE)"
starts=$(count_log "Miravel start")
start_miravel annie "$link"
wait_log "Miravel start" $((starts + 1)) 120 || fail "the second start did not finish"
[ "$(setting LAST_RECOG_NO)" = "$last" ] || fail "LAST_RECOG_NO is $(setting LAST_RECOG_NO), was $last"
[ "$(master_file_price 9001)" = 333.00 ] || fail "the imported item went away"
for k in 1 2 3 4 5; do
  [ -s "$pos_out/$(printf 'sale_%05d.txt' "$k")" ] || fail "sale $k went away"
done
pos_start_sale 6
clerk_settle 120
end=$(($(now_ms) + 60000 * scale))
while [ -e "$link/start.txt" ] && [ "$(now_ms)" -lt "$end" ]; do sleep 0.05; done
[ ! -e "$link/start.txt" ] || fail "sale 6 was not acknowledged"
record_file=$link/$(printf 'TM01%04d.TXT' $((last + 1)))
[ -f "$record_file" ] || fail "no record file $record_file: $(ls "$link")"
[ ! -e "$link/result.txt" ] || fail "result.txt written for a record-file link type"
wait_setting LAST_RECOG_NO $((last + 1)) 60 || fail "LAST_RECOG_NO did not advance after sale 6"
# The record file against the tray's sale record: the same items. The sale
# record is the terminal's own, written after the POS's record file.
end=$(($(now_ms) + 60000 * scale))
sale_record=
while [ -z "$sale_record" ] && [ "$(now_ms)" -lt "$end" ]; do
  sale_record=$(ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' $((last + 1)))".txt 2>/dev/null | head -1)
  [ -n "$sale_record" ] || sleep 0.1
done
[ -n "$sale_record" ] || fail "no sale record for sale 6"
codes=()
while IFS=, read -r padded _; do
  code=$(code_of_padded "$padded") || fail "sale 6: $padded is not an item of the master"
  codes+=("$code")
done < <(text_of "$sale_record")
[ ${#codes[@]} -gt 0 ] || fail "sale 6 sold nothing"
tm01_bytes "${codes[@]}" >"$tmp/expected"
cmp -s "$tmp/expected" "$record_file" || fail "the record file differs from the master's codes and prices: $(head -3 "$record_file")"
echo "   TM01 record of ${#codes[@]} items as the register expects"
# The start-up import of the first start found no master file: logged, as
# the POS had left none.
# Sale 3's statistics failed on purpose.
check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。" \
  -e "識別会計データファイルの出力に失敗しました。"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "the second start did not end within 30 s of SIGTERM"
echo "PASS"
