#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS) with a POS that writes start.txt
# in place: it opens the file (made empty), writes nothing, waits 3, 10, 50
# or 300 ms, writes the text and closes it. The text names the path the tray
# picture is to be handed back to, so a start served before its text landed
# shows: no picture there (or one at another path). Ten customers on a local
# link folder (inotify), then ten with the link folder a bindfs share
# mounted at its path (FUSE, which the terminal polls; the POS writes into
# the share's folder on its own machine), each pause in each. Every customer is served once, and each sale's
# tray picture is handed back where its own start.txt named it.
source "$(dirname "$0")/lib_share.sh"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
pos_start_terminal
pauses=(3 10 50 300)

presses() { count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START"; }
tray_name() { printf 'tray_%05d.jpg' "$1"; }

# Customer k's start.txt written in place, the text pause ms after the file
# was made.
pos_writes_in_place() {
  local k=$1 pause=$2 fd
  {
    printf '\xff\xfe'
    printf '%s\r\n' "$link/$(tray_name "$k")" 0 | iconv -f UTF-8 -t UTF-16LE
  } >"$tmp/start.text"
  exec {fd}>"$pos_folder/start.txt" || fail "cannot make start.txt"
  sleep "$(awk -v p="$pause" 'BEGIN { printf "%.3f", p / 1000 }')"
  cat "$tmp/start.text" >&"$fd" || fail "cannot write start.txt"
  exec {fd}>&-
}

# One customer; the POS takes result.txt at once.
pos_last_result=
customer() {
  local k=$1 pause=$2 before sold number end id
  before=$(presses)
  sold=$(records)
  number=$(($(setting LAST_RECOG_NO) + 1))
  rm -f "$pos_folder/error.txt"
  pos_writes_in_place "$k" "$pause"
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((before + 1)) 60 ||
    fail "customer $k's start.txt (text after $pause ms) was never served"
  clerk_settle 120
  end=$(($(now_ms) + 60000 * scale))
  while :; do
    id=$(stat -c '%i %y' "$pos_folder/result.txt" 2>/dev/null)
    [ -n "$id" ] && [ "$id" != "$pos_last_result" ] && break
    [ "$(now_ms)" -lt "$end" ] || fail "no result.txt for customer $k"
    sleep 0.01
  done
  pos_last_result=$id
  mv "$pos_folder/result.txt" "$pos_out/$(printf 'sale_%05d.txt' "$k")" || fail "cannot take customer $k's result"
  wait_setting LAST_RECOG_NO "$number" 60 || fail "LAST_RECOG_NO did not advance after customer $k"
  pos_check_items "$k" "$number"
  picture=$(pos_record_picture) || fail "customer $k: no checkout picture beside $checked_record"
  handed=$pos_folder/$(tray_name "$k")
  [ -e "$handed" ] || fail "customer $k (text after $pause ms): no tray picture handed back as $(tray_name "$k")"
  cmp -s "$handed" "$picture" || fail "customer $k: the tray picture handed back differs from the checkout picture"
  # Back at the link-wait screen, nothing of the customer is served again.
  wait_picture link_wait 60 >/dev/null || fail "no link-wait screen after customer $k"
  [ ! -e "$pos_folder/start.txt" ] || fail "customer $k's start.txt stayed"
  [ "$(presses)" = $((before + 1)) ] || fail "customer $k's start.txt was served $(($(presses) - before)) times"
  [ "$(records)" = $((sold + 1)) ] || fail "$(($(records) - sold)) sale records for customer $k"
}

step "ten customers on a local link folder (inotify)"
for k in $(seq 10); do customer "$k" "${pauses[$(((k - 1) % 4))]}"; done

step "ten customers with the link folder a bindfs share (polled)"
# The POS has taken its tray pictures: the local folder is an empty mount
# point.
mv "$link"/tray_*.jpg "$pos_out/" || fail "cannot take the tray pictures away"
[ -z "$(ls -A "$link")" ] || fail "the local link folder is not empty: $(ls -A "$link")"
share_init bindfs
moved=$(count_log "another folder is at the path now: the watch moves to it")
share_mount
wait_log "another folder is at the path now: the watch moves to it" $((moved + 1)) 30 ||
  fail "the watch did not move to the share"
for k in $(seq 11 20); do customer "$k" "${pauses[$(((k - 1) % 4))]}"; done

check_no_errors -e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
echo "   20 customers, each start.txt served once, each tray picture where its start.txt named it"
echo "PASS"
