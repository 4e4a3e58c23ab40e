#!/usr/bin/env bash
# A day of trays in link mode: the POS stand-in asks for sale after sale
# through start.txt, the clerk settles each on the screen, and every sale
# must come back exactly once and in order, in the link's formats. Resident
# memory after the whole day stays within 1.2 times that after a tenth of
# it, open descriptors and threads do not grow, and the log holds no error.
# E2E_FULL=1 sells 1,000 trays; otherwise E2E_TRAYS (default 5).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
trays=${E2E_TRAYS:-5}
[ -n "$full" ] && trays=1000
# The reference point: a tenth of the day, after the first trays have
# warmed the program up.
reference=$((trays / 10 > 3 ? trays / 10 : 3))
start_x
prepare_root --kinds 6 --per-kind 6 --trays 8
private_program
pos_load_master "$root/ItemMaster.csv"

step "start-up in link mode"
start_miravel mvpos "$link"
wait_log "start to watch link path. Path : $link" 1 120 || fail "the link folder is not watched"
wait_log "Miravel start" 1 120 || fail "no start-up"
first=$(($(setting LAST_RECOG_NO) + 1))

step "$trays trays"
t0=$(now_ms)
for k in $(seq "$trays"); do
  pos_sale "$k"
  [ "$sale_number" = $((first + k - 1)) ] || fail "sale $k took recognition number $sale_number, not $((first + k - 1))"
  pos_check_sale "$k" "$sale_number"
  if [ "$k" = "$reference" ]; then
    rss_ref=$(vm_rss "$miravel_pid") fds_ref=$(fd_count "$miravel_pid") threads_ref=$(thread_count "$miravel_pid")
    names_ref=$(thread_names "$miravel_pid")
  fi
  if [ $((k % 100)) = 0 ]; then
    echo "   $k trays, $(((($(now_ms) - t0) / k))) ms each; VmRSS $(vm_rss "$miravel_pid") kB, $(fd_count "$miravel_pid") fds, $(thread_count "$miravel_pid") threads"
  fi
done
elapsed=$(($(now_ms) - t0))
rss=$(vm_rss "$miravel_pid") fds=$(fd_count "$miravel_pid") threads=$(thread_count "$miravel_pid")

step "every sale once and in order"
# Each sale was checked against its own sale record as it came; here the
# whole day: one taken result per sale, one sale record per recognition
# number, nothing handed over twice.
[ "$(ls "$pos_out" | wc -l)" = "$trays" ] || fail "$(ls "$pos_out" | wc -l) results taken for $trays sales"
records=$(ls "$(checkout_dir)" | grep -c '^Recog_.*\.txt$')
[ "$records" = "$trays" ] || fail "$records sale records for $trays sales"
[ ! -e "$link/result.txt" ] || fail "a result.txt nobody asked for"

echo "   $trays trays in $((elapsed / 1000)) s ($((elapsed / trays)) ms each)"
echo "   VmRSS after $reference trays: $rss_ref kB, after $trays: $rss kB (ratio $(awk -v a="$rss" -v b="$rss_ref" 'BEGIN { printf "%.3f", a / b }'))"
echo "   open descriptors $fds_ref -> $fds, threads $threads_ref -> $threads"
echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$rss" -v b="$rss_ref" 'BEGIN { exit !(a <= 1.2 * b) }' || fail "resident memory grew from $rss_ref kB to $rss kB"
[ "$fds" -le "$fds_ref" ] || fail "open descriptors grew from $fds_ref to $fds"
[ "$threads" -le "$threads_ref" ] ||
  fail "threads grew from $threads_ref to $threads: $names_ref -> $(thread_names "$miravel_pid")"
check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
echo "PASS"
