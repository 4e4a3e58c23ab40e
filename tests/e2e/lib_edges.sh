# Helpers of the speed and edge runs (sourced after lib.sh): the
# link folder of a POS in the standard link type, and the POS's own files.

# Link mode with the standard link type: the POS's link folder and the folder
# its sale records go to. Sets $link and $account.
setup_link() {
  link=$tmp/link
  account=$tmp/account
  mkdir -p "$link" "$account"
  ini_set "$root/Miravel.ini" POS LINK_POS 33
  ini_set "$root/Miravel.ini" POS LINK_TYPE STANDARD
  ini_set "$root/Miravel.ini" POS LINK_PATH "$link"
  ini_set "$root/Miravel.ini" POS ACCOUNT_PATH "$account"
}

# Writes a command file into the link folder the way a POS does (whole, by
# rename): pos_send NAME [LINE...].
pos_send() {
  "$mvtool" link-send "$link" "$@" >/dev/null || fail "mvtool link-send $*"
}

# Waits until FILE exists (bounded, scaled).
wait_file() {
  local end=$(($(now_ms) + $2 * 1000 * scale))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits until FILE is gone (bounded, scaled).
wait_gone() {
  local end=$(($(now_ms) + $2 * 1000 * scale))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ -e "$1" ] || return 0
    sleep 0.1
  done
  return 1
}

# The standard POS item-master file: a header of the row count (five digits)
# and " 0000", then "1,code,name,reading,price" rows, in ASCII (read the
# same in every encoding the link type allows). pos_master FILE < rows.
pos_master() {
  local rows
  rows=$(cat)
  { printf '%05d 0000\r\n' "$(printf '%s' "$rows" | grep -c .)"
    [ -z "$rows" ] || printf '%s\n' "$rows" | sed 's/$/\r/'; } >"$1.part" && mv "$1.part" "$1"
}

# The main screen's picture area shows the camera's frame: its centre is no
# longer the empty screen's white. Prints the clock (now_ms) taken just before
# the screenshot that showed it, so the figure is not inflated by the time
# a screenshot takes.
wait_live_picture() {
  local white=$tmp/white.ppm end=$(($(now_ms) + $1 * 1000 * scale)) before
  [ -f "$white" ] || { printf 'P6\n1600 1200\n255\n'; head -c $((1600 * 1200 * 3)) /dev/zero | tr '\0' '\377'; } >"$white"
  while [ "$(now_ms)" -lt "$end" ]; do
    before=$(now_ms)
    "$xshot" grab "$shot" || return 2
    if "$xshot" differs "$white" "$shot" 600 400 400 400; then
      echo "$before"
      return 0
    fi
  done
  return 1
}

# The POS's sale records (the standard link type's TM01nnnn.TXT files).
sale_count() { ls "$account" | grep -c '^TM01.*\.TXT$'; }

# Waits until the account folder holds more than N sale records.
wait_sales() {
  local n=$1 end=$(($(now_ms) + $2 * 1000 * scale))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ "$(sale_count)" -gt "$n" ] && return 0
    sleep 0.1
  done
  return 1
}

# The rest of a tray once the POS has started it: settled with the account
# button, its sale record in the account folder, and the POS, having read
# the record, takes its start.txt back (the terminal leaves it in place for
# the account-folder link types).
settle_tray() {
  local sold
  sold=$(sale_count)
  tap_picture account 120
  wait_sales "$sold" 60 || fail "no sale record after the account press"
  rm -f "$link/start.txt"
}

# start.txt as a POS sends it (or the bytes of FILE as they are), written
# once: a POS writes it and waits. A start.txt that arrives while the
# previous tray's sale is still being finished waits for it and is served
# then; one that is never served, or whose recognise press is refused,
# fails the run. start_tray [FILE]
start_tray() {
  local recognised refused
  recognised=$(count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START")
  refused=$(count_log "a dropped tray capture is still ending: press refused.")
  if [ $# -gt 0 ]; then
    cp "$1" "$link/start.part" && mv "$link/start.part" "$link/start.txt" || fail "cannot write start.txt"
  else
    pos_send start.txt
  fi
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((recognised + 1)) 60 ||
    fail "start.txt, written once, was never served"
  [ "$(count_log "a dropped tray capture is still ending: press refused.")" = "$refused" ] ||
    fail "the recognise press of start.txt was refused"
}

# One tray through the link as a POS sells it. Fails the run when any step
# does not happen.
sell_tray() {
  start_tray
  settle_tray
}

# Whether a small file system can be mounted here without being root (a
# private user and mount namespace).
can_mount_small_fs() { unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs "$1"' sh "$tmp" 2>/dev/null; }

# Starts Miravel with its data root on a small file system of its own: a
# tmpfs of the root's size plus SLACK_KB in a private mount namespace, holding
# a copy of the root. The log folder and the scene stay on the real disk
# (bound in), so the log can still be read and written. The small root is
# reached from outside as $small_root (through /proc/PID/root).
start_miravel_small_root() {
  local slack_kb=$1 kb
  kb=$(($(du -sk --exclude=Log --exclude=Demo "$root" | cut -f1) + slack_kb))
  mkdir -p "$tmp/rootview"
  MIRAVEL_SYSTEM_INI=$root/KRData.ini unshare -rm bash -c '
    set -e
    root=$1 view=$2 kb=$3; shift 3
    mount --bind "$root" "$view"
    mount -t tmpfs -o size=${kb}k tmpfs "$root"
    for f in "$view"/* "$view"/.[!.]*; do
      [ -e "$f" ] || continue
      case ${f##*/} in Log | Demo) mkdir "$root/${f##*/}" && mount --bind "$f" "$root/${f##*/}" ;; *) cp -a "$f" "$root/" ;; esac
    done
    exec "$@"' bash "$root" "$tmp/rootview" "$kb" "$miravel" >>"$tmp/miravel.out" 2>&1 &
  miravel_pid=$!
  pids+=("$miravel_pid")
  small_root=/proc/$miravel_pid/root$root
}

# Fills the file system of FOLDER to the last block (again, when something
# was freed since).
fill_disk() {
  dd if=/dev/zero of="$1/filler" bs=4k oflag=append conv=notrunc 2>/dev/null
  [ "$(stat -f -c %a "$1")" -eq 0 ] || fail "the small file system is not full"
}

# Waits until a picture is no longer on the screen (bounded, scaled).
wait_no_picture() {
  local end=$(($(now_ms) + $2 * 1000 * scale))
  while [ "$(now_ms)" -lt "$end" ]; do
    find_picture "$1" >/dev/null || return 0
    sleep 0.2
  done
  return 1
}
