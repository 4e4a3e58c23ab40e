# The POS stand-in of the link-mode runs, sourced after lib.sh: it drives
# Miravel through the link folder as a POS does and checks what comes back
# against the link's formats, computed here from the item master the
# stand-in gave the terminal:
#   result.txt   UTF-8 with byte-order mark, one sold region per line: the
#                master's item code and CR LF;
#   Recog_*.txt  the terminal's sale record of a tray: UTF-16LE with
#                byte-order mark, "<code padded with 0 to 13>,<price %.2f>,
#                <name>" and CR LF per sold region;
#   TM01nnnn.TXT (link types of the record family) 47 characters and CR LF
#                per sold region.
# The clerk's part (the account button) is played through real X input.

link=$tmp/link
# Where the POS reaches the link folder: the link path itself, unless the
# folder is a share the POS writes on its own machine (lib_share.sh).
pos_folder=$link
pos_out=$tmp/pos
# The kind of POS the stand-in plays: "takes" renames result.txt away once it
# has read it, as the link's convention asks; "leaves" reads it and leaves it
# in the folder, so that only its next command tells the terminal it has
# handled the result.
pos_kind=takes
# The identity of the last result.txt the stand-in read (inode and
# modification time): a "leaves" POS knows the next result by a new one.
pos_last_result=
mkdir -p "$link" "$pos_out"
checkout_dir() { echo "$root/RecogData/RecogCheckOut/$(date +%Y%m%d)"; }

# The X server and a small demonstration root for a link terminal whose POS
# stand-in knows the root's item master.
pos_small_root() {
  start_x
  prepare_root --kinds 6 --per-kind 6 --trays 8
  private_program
  pos_load_master "$root/ItemMaster.csv"
}

# Starts the terminal on the link folder (MVPOS) and waits until it watches
# the folder and has started.
pos_start_terminal() {
  start_miravel mvpos "$link"
  wait_log "start to watch link path. Path : $link" 1 120 || fail "the link folder is not watched"
  wait_log "Miravel start" 1 120 || fail "no start-up"
}

# The number of today's sale records of the terminal.
records() { ls "$(checkout_dir)" 2>/dev/null | grep -c '^Recog_.*\.txt$'; }

# A settings key of the data root's settings file (UTF-16 ini).
setting() { text_of "$root/Miravel.ini" | sed -n "s/^$1=//p" | head -1; }

# The item master as the stand-in knows it: code -> price and name. Read once
# from the file the terminal is given; changed only by what the stand-in
# itself sends.
declare -A master_price master_name
pos_load_master() {
  local code name price
  while IFS=$'\t' read -r code name price; do
    master_price[$code]=$price
    master_name[$code]=$name
  done < <(text_of "$1" | tail -n +2 | awk -F'","' '{gsub(/^"|"$/, ""); print $1 "\t" $2 "\t" $4}')
  [ ${#master_price[@]} -gt 0 ] || fail "no items in $1"
}

# A command file as a POS writes it: UTF-16LE with byte-order mark, every
# line ended by CR LF, written under another name and renamed into place.
pos_command() {
  local name=$1
  shift
  {
    printf '\xff\xfe'
    [ $# -eq 0 ] || printf '%s\r\n' "$@" | iconv -f UTF-8 -t UTF-16LE
  } >"$pos_folder/.$name.pos" && mv "$pos_folder/.$name.pos" "$pos_folder/$name" || fail "cannot write $name"
}

# Asks for sale k: the tray picture is to come back as tray_k.jpg. The POS
# writes start.txt once and waits, as a real one does: a start that comes
# while the terminal still finishes the last sale (or while a dropped tray
# capture still ends) must be served as soon as that lets go. A start that is
# not served, or whose recognise press is refused, fails the run.
pos_start_sale() {
  local recognised refused
  rm -f "$link/error.txt"
  [ "$pos_kind" = leaves ] || rm -f "$link/result.txt"
  recognised=$(count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START")
  refused=$(count_log "a dropped tray capture is still ending: press refused.")
  pos_command start.txt "$link/$(printf 'tray_%05d.jpg' "$1")" 0
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((recognised + 1)) 60 ||
    fail "start.txt of sale $1, written once, was never served"
  [ "$(count_log "a dropped tray capture is still ending: press refused.")" = "$refused" ] ||
    fail "the recognise press of sale $1's start.txt was refused"
}

# Waits until the terminal removed start.txt; true when it acknowledged the
# sale with a result.txt it had not given before, which the stand-in then
# takes as sale_k.txt (a "leaves" POS copies it and leaves it there).
# result_seen_ms: when the stand-in first saw that result.txt.
pos_take_result() {
  local k=$1 end=$(($(now_ms) + $2 * 1000 * scale)) id gone
  result_seen_ms=
  while :; do
    # start.txt goes after the result is in place: looked at first.
    gone=
    [ -e "$link/start.txt" ] || gone=1
    if [ -z "$result_seen_ms" ]; then
      id=$(stat -c '%i %y' "$link/result.txt" 2>/dev/null) && [ "$id" != "$pos_last_result" ] && result_seen_ms=$(now_ms)
    fi
    if [ -n "$gone" ]; then
      [ -n "$result_seen_ms" ] && break
      return 1
    fi
    [ "$(now_ms)" -lt "$end" ] || return 2
    sleep 0.01
  done
  id=$(stat -c '%i %y' "$link/result.txt" 2>/dev/null) || return 1
  pos_last_result=$id
  if [ "$pos_kind" = leaves ]; then
    cp "$link/result.txt" "$pos_out/$(printf 'sale_%05d.txt' "$k")"
  else
    mv "$link/result.txt" "$pos_out/$(printf 'sale_%05d.txt' "$k")"
  fi
}

# The clerk settles the tray on the screen.
clerk_settle() {
  tap_picture account "$1"
}

# UTF-16LE with byte-order mark of the UTF-8 text on stdin.
utf16() { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; }
pad13() { local c=0000000000000$1; echo "${c: -13}"; }
# The master code whose 13-digit padded form is given.
code_of_padded() {
  local code
  for code in "${!master_price[@]}"; do
    [ "$(pad13 "$code")" = "$1" ] && { echo "$code"; return 0; }
  done
  return 1
}

# Checks the taken result.txt of sale k against the tray's sale record
# (recognition number n): the same sold items, each in the link's two
# formats, priced and named as the master says, and the tray picture handed
# back where start.txt asked for it.
pos_check_sale() {
  local handed picture
  pos_check_items "$1" "$2"
  handed=$link/$(printf 'tray_%05d.jpg' "$1")
  [ -e "$handed" ] || fail "sale $1: no tray picture handed back as $handed"
  picture=$(pos_record_picture) || fail "sale $1: no checkout picture beside $checked_record"
  cmp -s "$handed" "$picture" || fail "sale $1: the tray picture handed back differs from the checkout picture"
}

# The checkout picture of checked_record. The terminal puts it in place after
# the record's text, whole (written aside, then renamed): a record already
# there may still be without it for a moment. Waits, bounded, and prints its
# path; false when it never came.
pos_record_picture() {
  local picture=${checked_record%.txt}.jpg end=$(($(now_ms) + 30000 * scale))
  while [ ! -e "$picture" ]; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.05
  done
  echo "$picture"
}

# pos_check_sale without the tray picture; sets checked_record to the sale record.
pos_check_items() {
  local k=$1 n=$2 sale codes=() code line
  sale=$pos_out/$(printf 'sale_%05d.txt' "$k")
  # The terminal writes its own files once it sees the POS took the result.
  local end=$(($(now_ms) + 30000 * scale))
  while :; do
    checked_record=$(ls "$(checkout_dir)"/Recog_*_"$(printf '%04d' "$n")".txt 2>/dev/null | head -1)
    [ -n "$checked_record" ] || [ "$(now_ms)" -ge "$end" ] && break
    sleep 0.05
  done
  [ -n "$checked_record" ] || fail "no sale record number $n for sale $k"
  while IFS= read -r line; do
    codes+=("$line")
  done < <(tail -c +4 "$sale" | tr -d '\r')
  [ ${#codes[@]} -gt 0 ] || fail "sale $k: result.txt holds no item"
  for code in "${codes[@]}"; do
    [ -n "${master_price[$code]+x}" ] || fail "sale $k: code '$code' is not in the item master"
  done
  { printf '\xef\xbb\xbf'; printf '%s\r\n' "${codes[@]}"; } >"$tmp/expected"
  cmp -s "$tmp/expected" "$sale" || fail "sale $k: result.txt is not UTF-8 with BOM and CR LF lines: $(od -c "$sale" | head -3)"
  for code in "${codes[@]}"; do
    printf '%s,%.2f,%s\r\n' "$(pad13 "$code")" "${master_price[$code]}" "${master_name[$code]}"
  done | utf16 >"$tmp/expected"
  cmp -s "$tmp/expected" "$checked_record" ||
    fail "sale $k: the sale record $checked_record differs from the master's codes, prices and names: $(text_of "$checked_record" | head -5)"
}

# A TM01 record file as the register expects it for the codes given (0
# decimal places): 47 characters and CR LF per sold region.
tm01_bytes() {
  local code price
  for code in "$@"; do
    price=$(awk -v p="${master_price[$code]}" 'BEGIN { v = int(p * 10 + 0.5); v = int(v / 10); if (v > 999999) v = 999999; printf "%d", v }')
    printf '100%s0001001%06d000000000000000001\r\n' "$(pad13 "$code")" "$price"
  done
}

# Resident memory (kB), open descriptors and threads of a process.
vm_rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Descriptors and threads: the least of ten looks over two seconds, so that
# a file the learning worker has open for a moment is no growth.
least_of_looks() {
  local least=999999 n
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    n=$(ls "$1" | wc -l)
    [ "$n" -lt "$least" ] && least=$n
    sleep 0.2
  done
  echo "$least"
}
fd_count() { least_of_looks "/proc/$1/fd"; }
thread_count() { least_of_looks "/proc/$1/task"; }
thread_names() { cat /proc/"$1"/task/*/comm 2>/dev/null | sort | uniq -c | tr -s ' ' | tr '\n' ';'; }

# Waits until a numeric setting is at least the value.
wait_setting() {
  local end=$(($(now_ms) + $3 * 1000 * scale)) v
  while [ "$(now_ms)" -lt "$end" ]; do
    v=$(setting "$1")
    [ -n "$v" ] && [ "$v" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# A machine of our own for the terminal to power off: systemctl first on its
# path records the request and, as the system going down does, ends the
# terminal with SIGTERM.
pos_fake_power_off() {
  mkdir -p "$tmp/bin"
  cat >"$tmp/bin/systemctl" <<EOT
#!/bin/sh
echo "\$*" >>"$tmp/power-off"
kill -TERM \$PPID
EOT
  chmod +x "$tmp/bin/systemctl"
  export PATH=$tmp/bin:$PATH
}

# One sale through the link: the POS asks for sale k, the clerk settles the
# tray, the POS takes the result, and the terminal records the sale's
# recognition number (sale_number); settle_ms is the time from the account
# press until then.
pos_sale() {
  local k=$1 before
  before=$(setting LAST_RECOG_NO)
  pos_start_sale "$k"
  clerk_settle 120
  local tapped
  tapped=$(now_ms)
  pos_take_result "$k" 60 || fail "sale $k was not acknowledged (start.txt $([ -e "$link/start.txt" ] && echo stayed || echo went))"
  wait_setting LAST_RECOG_NO $((before + 1)) 60 || fail "LAST_RECOG_NO did not advance after sale $k"
  settle_ms=$(($(now_ms) - tapped))
  sale_number=$((before + 1))
}

# The unit price of an item in the terminal's item master file.
master_file_price() {
  text_of "$root/ItemMaster.csv" | awk -F'","' -v c="$1" '{ gsub(/^"/, "", $1); if ($1 == c) print $4 }'
}

# Waits until the terminal owes nothing any more: a sale carried over a
# start is finished by the next sale run, after its own customer's.
wait_nothing_owed() {
  local end=$(($(now_ms) + 30000 * scale))
  while [ -n "$(ls "$root/SaleJournal" 2>/dev/null | grep '^Sale_')" ]; do
    [ "$(now_ms)" -lt "$end" ] || fail "sales still owed after the next sale: $(ls "$root/SaleJournal")"
    sleep 0.1
  done
}
