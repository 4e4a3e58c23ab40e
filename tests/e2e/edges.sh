#!/usr/bin/env bash
# Bad input at the edges, through the running program in link mode (the
# standard link type): a command file of garbage, an empty POS item master,
# one of 100,000 lines, a link folder that goes away and comes back, and a
# data root whose disk is full. Each gives a clear error (error.txt or a
# logged one), keeps what was there, and the terminal still sells a tray
# afterwards.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_edges.sh"
start_x
prepare_root --kinds 4 --per-kind 4 --trays 3
private_program
setup_link
master=$root/ItemMaster.csv

step "start-up in link mode"
start_miravel
wait_log "Miravel start" 1 120 || fail "no start-up"

step "a command file of garbage"
cp "$master" "$tmp/master.before"
head -c 3000 /dev/urandom >"$link/master.part" && mv "$link/master.part" "$link/master.txt"
wait_file "$link/error.txt" 60 || fail "no error.txt for a master.txt of garbage"
[ "$(text_of "$link/error.txt")" = 3 ] || fail "error.txt says $(text_of "$link/error.txt"), not 3 (unknown item)"
wait_gone "$link/master.txt" 30 || fail "the master.txt of garbage stayed"
cmp -s "$master" "$tmp/master.before" || fail "a master.txt of garbage changed the item master"
head -c 3000 /dev/urandom >"$tmp/garbage"
start_tray "$tmp/garbage"
settle_tray
wait_log "the path in start.txt is refused" 1 10 || fail "the garbage in start.txt was not logged"

step "an empty POS item master"
cp "$master" "$tmp/master.before"
rm -f "$link/error.txt"
: >"$link/PLUFUPDT20240101090000.csv"
pos_send master.txt
wait_file "$link/error.txt" 60 || fail "no error.txt for an empty item master"
[ "$(text_of "$link/error.txt")" = 5 ] || fail "error.txt says $(text_of "$link/error.txt"), not 5 (master not imported)"
wait_log "CKRClientDoc::ImportItemMasterStandard" 1 10 || fail "the empty item master was not logged"
cmp -s "$master" "$tmp/master.before" || fail "an empty item master changed the item master"
[ -e "$link/PLUFUPDT20240101090000.csv" ] && fail "the empty item master stayed in the link folder"
[ -e "$link/master.txt" ] && fail "master.txt stayed after the failed import"

step "a POS item master of 100,000 lines"
# The breads of the scene keep their codes at a new price; the rest are new.
rm -f "$link/error.txt"
kinds=$(text_of "$master" | awk -F'","' 'NR > 1 { gsub(/"/, "", $1); print $1 }' | sort -u)
{
  for code in $kinds; do echo "1,$code,Bread$code,,777"; done
  seq 200001 $((200000 + 99999 - $(wc -w <<<"$kinds"))) | awk '{ print "1," $1 ",Item" $1 ",," 100 + $1 % 500 }'
} | pos_master "$link/PLUFUPDT20240102090000.csv"
[ "$(wc -l <"$link/PLUFUPDT20240102090000.csv")" -eq 100000 ] || fail "the large master file is not 100,000 lines"
t0=$(now_ms)
pos_send master.txt
wait_gone "$link/master.txt" 300 || fail "the large item master was not taken within 300 s"
echo "   100,000 lines imported in $(($(now_ms) - t0)) ms"
[ -e "$link/error.txt" ] && fail "the large item master was refused: error.txt $(text_of "$link/error.txt")"
[ "$(text_of "$master" | grep -c '^"')" -ge 100000 ] || fail "the item master does not hold the 99,999 items"
text_of "$master" >"$tmp/master.now"
for code in $kinds; do
  grep -q "^\"$code\",\"Bread$code\"" "$tmp/master.now" || fail "item $code did not take its new name"
done
sell_tray
sale=$(ls -t "$account"/TM01*.TXT | head -1)
text_of "$sale" | grep -c 777 >/dev/null || fail "the tray after the import was not sold at the new price: $(text_of "$sale")"

step "the link folder goes away and comes back"
# Gone a moment is ordinary (a share remounted): a warning at once; still
# gone after 30 s, the POS's commands wait on it: an error.
gone=$(count_log "the link folder is out of sight")
gone_long=$(count_log "the link folder has been out of sight")
mv "$link" "$link.away"
wait_log "the link folder is out of sight" $((gone + 1)) 60 || fail "the lost link folder was not logged"
wait_log "the link folder has been out of sight" $((gone_long + 1)) 90 || fail "the link folder gone long was not logged"
log_text | grep -F "the link folder has been out of sight" | tail -1 | grep -q "^[0-9-]* [0-9:]* Error" ||
  fail "the link folder gone long was not logged as an error"
kill -0 "$miravel_pid" 2>/dev/null || fail "Miravel ended when the link folder went away"
back=$(count_log "the link folder is back")
mv "$link.away" "$link"
# The watcher looks again every half second and finds the command the POS
# writes into the folder that came back.
wait_log "the link folder is back" $((back + 1)) 30 || fail "the link folder's return was not seen"
sell_tray

step "a data root whose disk is full"
if ! can_mount_small_fs; then
  echo "   no small file system can be mounted on this machine: this case is left out"
else
  kill -TERM "$miravel_pid"
  wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"
  starts=$(count_log "Miravel start")
  # Room for a sale once the disk has room again: what it owes the terminal
  # keeps the raw tray picture (1600 x 1200: 5.8 MB) until its stored results
  # (a few MB more) are written.
  start_miravel_small_root 16384
  wait_log "Miravel start" $((starts + 1)) 120 || fail "no start-up on the small file system"
  cp "$small_root/ItemMaster.csv" "$tmp/ItemMaster.csv.kept"
  errors=$(log_text | grep -c "^[0-9-]* [0-9:]* Error")
  sold=$(sale_count)
  refusals=$(count_log "[CKRExportRecogItemThread::ExportRecogItem]")
  start_tray
  fill_disk "$small_root"
  tap_picture account 120
  wait_log "[CKRExportRecogItemThread::ExportRecogItem]" $((refusals + 1)) 60 || fail "the full disk was not logged"
  [ "$(log_text | grep -c "^[0-9-]* [0-9:]* Error")" -gt "$errors" ] || fail "the full disk was not logged as an error"
  # A sale that fails part-way keeps its tray on the screen. Either its
  # record number could not be kept and it was refused before the POS saw
  # it, or it was handed over (the POS's folder is on its own disk) and only
  # the terminal's own copies failed.
  wait_picture account 30 >/dev/null || fail "the tray went from the screen though its sale failed"
  handed=$(($(sale_count) - sold))
  [ "$handed" -le 1 ] || fail "one tray gave $handed sale records"
  echo "   with the disk full the sale was $([ "$handed" = 1 ] && echo "handed over, the terminal's copies failed" || echo refused)"
  # The item master is as it was; the model and the settings may have been
  # replaced meanwhile (real-time learning, the record number), but whole.
  cmp -s "$small_root/ItemMaster.csv" "$tmp/ItemMaster.csv.kept" || fail "the item master was damaged by the full disk"
  tail -c 200 "$small_root/LearningResult.xml" | grep -q "</opencv_storage>" || fail "the model was damaged by the full disk"
  text_of "$small_root/Miravel.ini" | grep -c "^LAST_RECOG_NO=" >/dev/null || fail "Miravel.ini was damaged by the full disk"
  # With room again, the account button does what is missing: a refused
  # sale goes to the POS now, one handed over is not handed over twice.
  rm -f "$small_root/filler"
  tap_picture account 30
  wait_no_picture account 60 || fail "the tray stayed after settling it with room on the disk"
  wait_sales "$sold" 30 || fail "no sale record after settling with room on the disk"
  [ "$(sale_count)" -eq $((sold + 1)) ] || fail "the tray was handed to the POS twice"
  rm -f "$link/start.txt"
  sell_tray
fi

echo "PASS"
