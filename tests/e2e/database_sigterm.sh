#!/usr/bin/env bash
# Database mode in link mode (MVPOS): the terminal keeps its item master and
# every sale's recognition rows in the embedded Firebird database. The
# terminal writes an own-link sale once the POS has taken its result.txt:
# SIGTERM (the system going down, or a second link-mode start ending the
# first) comes right after the POS took it, while the sale is being written:
# the program ends by itself with code 0, and the sale's rows are in
# MV_RECOG_ITEM_FEATURE. The database client library catches SIGTERM and
# SIGINT itself once connected; it must leave the connections to the
# program's end. SIGINT (an interrupt from the terminal the program was
# started from) ends the session the same way at the next sale.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
start_x
prepare_root
private_program
pos_load_master "$root/ItemMaster.csv"
# The start-up looks for a POS export the stand-in never leaves.
ignored_errors=(-e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。")

# The embedded engine's lock files stay in this run's folder.
export FIREBIRD_LOCK=$tmp/fblock
mkdir -p "$FIREBIRD_LOCK"
database=$root/Miravel.fdb
# isql on the database file, UTF-8 both ways; prints the rows without headings.
sql() { { echo "SET HEADING OFF;"; cat; } | isql-fb -q -ch UTF8 -user SYSDBA "$database" 2>&1; }

step "the terminal's database: the schema and the item master"
"$mvtool" create-db "$database" --schema "$e2e_dir/../../db/schema.sql" >"$tmp/create-db.out" 2>&1 ||
  fail "mvtool create-db: $(tail -3 "$tmp/create-db.out")"
ini_set "$root/Miravel.ini" DATABASE DB_USED 1
ini_set "$root/Miravel.ini" DATABASE SERVER_NAME ""
# The item master enters MV_ITEM as a terminal takes it from its POS: an
# MVPOS full export through the terminal's own import.
master_link=$tmp/master_link
mkdir -p "$master_link"
{
  printf '%05d,0000\r\n' ${#master_price[@]}
  for code in "${!master_price[@]}"; do
    printf '1,%s,%s,%s\r\n' "$code" "${master_name[$code]}" "${master_price[$code]}"
  done
} >"$master_link/PLUFUPDT$(date +%Y%m%d%H%M%S).csv"
"$mvtool" pos-import --root "$root" --link "$master_link" --link-type MVPOS >"$tmp/items.out" 2>&1 ||
  fail "mvtool pos-import: $(tail -3 "$tmp/items.out")"
[ "$(echo "SELECT COUNT(*) FROM MV_ITEM;" | sql | tr -d ' ' | grep .)" = "${#master_price[@]}" ] ||
  fail "the item master is not in MV_ITEM: $(cat "$tmp/items.out")"
# The samples the model was learned from: the realtime learning learns
# from the table in database mode.
"$mvtool" db-import-archive "$root/RecogData" "$database" >"$tmp/samples.out" 2>&1 ||
  fail "mvtool db-import-archive: $(tail -3 "$tmp/samples.out")"

# Rows with the number the sale will take: the samples may hold some. Read
# while no program has the file open (the embedded engine holds it alone).
number=$(($(setting LAST_RECOG_NO) + 1))
sale_rows() { echo "SELECT COUNT(*) FROM MV_RECOG_ITEM_FEATURE WHERE RECOG_NUMBER = $number;" | sql | tr -d ' ' | grep .; }
rows_before=$(sale_rows)
[ -n "$rows_before" ] && [ "$rows_before" -ge 0 ] 2>/dev/null || fail "MV_RECOG_ITEM_FEATURE cannot be read: $rows_before"

step "start-up in link mode on the database"
start_miravel mvpos "$link"
wait_log "Miravel start" 1 120 || fail "no start-up"
check_no_errors "${ignored_errors[@]}"

step "SIGTERM right after the POS took the sale's result"
pos_start_sale 1
clerk_settle 120
pos_take_result 1 60 || fail "no result.txt for sale 1"
sleep 0.05
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code after SIGTERM"
[ "$(setting LAST_RECOG_NO)" = "$number" ] || fail "LAST_RECOG_NO is $(setting LAST_RECOG_NO), not $number"
ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' "$number")".txt >/dev/null 2>&1 || fail "no sale record number $number"
rows=$(sale_rows)
[ "$rows" -gt "$rows_before" ] 2>/dev/null || fail "the sale $number has no rows in MV_RECOG_ITEM_FEATURE: $rows"
echo "   sale $number: $((rows - rows_before)) rows in MV_RECOG_ITEM_FEATURE"
check_no_errors "${ignored_errors[@]}"

step "SIGINT right after the POS took the next sale's result"
number=$(($(setting LAST_RECOG_NO) + 1))
rows_before=$(sale_rows)
[ -n "$rows_before" ] && [ "$rows_before" -ge 0 ] 2>/dev/null || fail "MV_RECOG_ITEM_FEATURE cannot be read: $rows_before"
starts=$(count_log "Miravel start")
start_miravel mvpos "$link"
wait_log "Miravel start" $((starts + 1)) 120 || fail "no second start-up"
pos_start_sale 2
clerk_settle 120
pos_take_result 2 60 || fail "no result.txt for sale 2"
sleep 0.05
kill -INT "$miravel_pid"
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGINT"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code after SIGINT"
[ "$(count_log "[CKRClientApp::OnEndSession] signal 2")" = 1 ] || fail "the end of the session did not serve SIGINT"
# The client library asks before it shuts its connections on SIGINT, and is
# refused; in some processes it never acts on the signal at all (seen on a
# loaded machine), which leaves the connections to the program all the same.
[ "$(count_log "the database client's shut-down on signal 2 was refused")" -le 1 ] ||
  fail "the database client asked more than once about SIGINT"
[ "$(count_log "the database client shuts its connections down")" = 0 ] ||
  fail "the database client's shut-down on SIGINT was not refused"
[ "$(setting LAST_RECOG_NO)" = "$number" ] || fail "LAST_RECOG_NO is $(setting LAST_RECOG_NO), not $number"
ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' "$number")".txt >/dev/null 2>&1 || fail "no sale record number $number"
rows=$(sale_rows)
[ "$rows" -gt "$rows_before" ] 2>/dev/null || fail "the sale $number has no rows in MV_RECOG_ITEM_FEATURE: $rows"
echo "   sale $number: $((rows - rows_before)) rows in MV_RECOG_ITEM_FEATURE"
check_no_errors "${ignored_errors[@]}"
echo "PASS"
