#!/usr/bin/env bash
# Link mode (the program's own link, MVPOS) with the link folder a share of
# the POS's machine, mounted at the link path: a day of twenty customers.
# The terminal starts while the share is not mounted (the empty mount point
# at the path); the share is mounted 5 s later, and during the day unmounted
# and mounted again (each time another device number) twice: once while a
# sale's result is to be handed over (the sale waits for its customer's
# folder and puts its result there once it is back, nothing into the empty
# mount point), once while the POS writes the next customer's start.txt into
# the share. The first half of the day the share is an overlay (inotify),
# the second half bindfs of the same folder (FUSE: polled); the switch falls
# on the program's end by exit.txt, when nothing is owed, since the two
# kinds show the same folder under identities of their own (FUSE keeps no
# birth time) and the terminal rightly takes the one for another folder. Two
# SIGKILLs at moments of a sale, each followed by a start.
#
# The POS is of four kinds, customer by customer: it takes result.txt at
# once; takes it late, after the terminal's 10 s wait (before or after it
# asks for the next customer); never takes it; or reads it and leaves it.
# It writes only into the share (through the overlay mount, or into the
# share's folder on its own machine), never into the mount point. Its books,
# as the link's convention has them: a sale is its own once it took or read
# the result, or once it wrote its next command other than cancel.txt while
# that result was in the folder. A result it never read and never moved on
# from is not its sale, and must not be the terminal's either: still owed,
# nothing recorded (checked for every customer whose POS waited past the
# terminal's wait, and for the day's last customer across the end of the
# program and a start). At the end every customer was served, and the POS's
# books and the terminal's files (sale records, timing lines) are the same
# sales, each once, each tray picture handed back where its start.txt named
# it.
source "$(dirname "$0")/lib_share.sh"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pos.sh"
pos_small_root
share_init overlay
ignored_errors=(-e "ImportItemMasterStandard] 取り込み対象の商品マスタのファイルが存在しません。")

# The POS's kind for each customer, and what happens around it.
kinds=(- takes late never leaves takes never takes leaves leaves takes late leaves takes leaves takes leaves takes leaves takes never)

declare -A number_of
presses() { count_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START"; }
record_of() { ls "$(checkout_dir)" 2>/dev/null | grep "^Recog_.*_$(printf '%04d' "$1")\.txt$"; }
owed_of() { ls "$root/SaleJournal" 2>/dev/null | grep -E "^Sale_([0-9]{8}_)?0*$1\.dat$"; }
result_id() { stat -c '%i %y' "$pos_folder/result.txt" 2>/dev/null; }
sale_file() { echo "$pos_out/$(printf 'sale_%05d.txt' "$1")"; }
tray_name() { printf 'tray_%05d.jpg' "$1"; }

starts=0
start_terminal() {
  start_miravel mvpos "$link"
  starts=$((starts + 1))
  wait_log "Miravel start" "$starts" 120 || fail "start $starts did not finish"
}
# Nothing the terminal writes goes into the empty mount point.
check_mount_point_empty() {
  [ -z "$(ls -A "$link")" ] || fail "the terminal wrote into the empty mount point $1: $(ls -A "$link" | paste -sd" ")"
}

# The POS's books. pending: the customer whose result is in the folder and
# not its sale yet (it has not read it); late: a result it takes once its
# next customer was asked for.
pending=
pending_id=
late=
late_id=
pos_last_result=
killed=
# Books customer k's result: taken (moved away) or read (copied), with the
# tray picture its start.txt named. A picture is handed back right after the
# result: read once it is whole (unless the program was killed between the
# two).
book() {
  local k=$1 how=$2 picture end
  [ ! -e "$(sale_file "$k")" ] || fail "the POS books customer $k twice"
  if [ "$how" = take ]; then
    mv "$pos_folder/result.txt" "$(sale_file "$k")" || fail "the POS cannot take customer $k's result"
  else
    cp "$pos_folder/result.txt" "$(sale_file "$k")" || fail "the POS cannot read customer $k's result"
  fi
  picture=$pos_folder/$(tray_name "$k")
  end=$(($(now_ms) + 30000 * scale))
  until [ "$(tail -c2 "$picture" 2>/dev/null | od -An -tx1 | tr -d ' ')" = ffd9 ]; do
    [ -z "$killed" ] || return 0
    [ "$(now_ms)" -lt "$end" ] || fail "customer $k: no tray picture handed back as $(tray_name "$k") into the share"
    sleep 0.05
  done
  cp "$picture" "$pos_out/$(tray_name "$k")"
}
# The POS writes a command other than cancel.txt: a result it left unread in
# the folder is its sale now.
pos_moves_on() {
  [ -n "$pending" ] || return 0
  if [ "$(result_id)" = "$pending_id" ]; then
    book "$pending" moved-on
    echo "   customer $pending: the POS moved on with its result in the folder: its sale"
  else
    echo "   customer $pending: its result went before the POS moved on: not its sale"
  fi
  pending=
}
# The POS asks for customer k.
pos_ask() {
  pos_moves_on
  rm -f "$pos_folder/error.txt"
  asked_presses=$(presses)
  pos_command start.txt "$link/$(tray_name "$1")" 0
}
await_served() {
  wait_log "[CKRMainView::OnBnClickBtnRecognizeCamera] START" $((asked_presses + 1)) 60 ||
    fail "start.txt of customer $1, written once, was never served"
  [ -z "$late" ] || pos_late_take
}
# A late POS takes the result it left while its next customer was asked for.
pos_late_take() {
  [ "$(result_id)" = "$late_id" ] || fail "customer $late's result went before the late POS took it"
  mv "$pos_folder/result.txt" "$tmp/late-$late.txt" || fail "the late POS cannot take customer $late's result"
  echo "   customer $late: taken late, once the next customer was asked for"
  late=
}
# Waits for a result.txt the POS has not seen before; notes its sale's
# recognition number (taken and saved before the result is written).
await_result() {
  local k=$1 id end=$(($(now_ms) + 60000 * scale))
  while :; do
    id=$(result_id)
    [ -n "$id" ] && [ "$id" != "$pos_last_result" ] && break
    [ "$(now_ms)" -lt "$end" ] || fail "no result.txt for customer $k"
    sleep 0.01
  done
  pos_last_result=$id
  number_of[$k]=$(setting LAST_RECOG_NO)
}
# The POS has neither taken customer k's result nor moved on: the sale is
# still owed and nothing of it recorded.
check_owed() {
  local n=${number_of[$1]}
  [ -z "$(record_of "$n")" ] || fail "customer $1's sale (number $n) is recorded, yet the POS neither took nor read its result nor moved on"
  [ -n "$(owed_of "$n")" ] || fail "customer $1's sale (number $n) is not owed: $(ls "$root/SaleJournal")"
}
# Waits past the terminal's wait for the POS to take customer k's result.
await_wait_over() {
  wait_log "the POS has not taken the result of the sale with recognition numbers ${number_of[$1]}-${number_of[$1]} yet" 1 60 ||
    fail "the terminal's wait for customer $1's result did not end"
}
# The POS acts on customer k's result as its kind does.
pos_acts() {
  local k=$1
  case ${kinds[$k]} in
    takes) book "$k" take ;;
    leaves) book "$k" read ;;
    late)
      await_wait_over "$k"
      check_owed "$k"
      if [ $((k % 2)) = 1 ]; then
        book "$k" take
        echo "   customer $k: taken late, before the next customer was asked for"
      else
        # Its next command makes the sale its own; it takes the file later.
        pending=$k pending_id=$pos_last_result late=$k late_id=$pos_last_result
      fi
      ;;
    never)
      await_wait_over "$k"
      check_owed "$k"
      pending=$k pending_id=$pos_last_result
      ;;
  esac
}
# A whole customer: asked, served, settled by the clerk, answered.
customer() {
  pos_ask "$1"
  await_served "$1"
  clerk_settle 120
  await_result "$1"
  pos_acts "$1"
}

step "the terminal starts before the share is mounted"
start_terminal
check_mount_point_empty "at the start"
pos_ask 1
sleep 5
check_mount_point_empty "before the share was mounted"
[ "$(presses)" = "$asked_presses" ] || fail "a start was served before the share was mounted"
share_mount
step "the share mounted (overlay, device ${share_devices[-1]}): customer 1's start.txt, written before"
await_served 1
clerk_settle 120
await_result 1
pos_acts 1
for k in 2 3 4; do customer "$k"; done

step "the share goes away while customer 5's result is handed over"
k=5
pos_ask $k
await_served $k
wait_picture account 120 >/dev/null || fail "no account button for customer $k"
share_unmount
away=$(count_log "the link folder the customer's command came from is not at its path")
clerk_settle 30
if ! wait_log "the link folder the customer's command came from is not at its path" $((away + 1)) 30; then
  check_mount_point_empty "while the share was away"
  fail "the sale did not wait for its customer's folder"
fi
sleep 2
check_mount_point_empty "while the sale waited for its folder"
[ "$(result_id)" = "$pos_last_result" ] || fail "a result reached the share while it was not mounted"
share_mount
echo "   mounted again (device ${share_devices[-1]})"
await_result $k
wait_log "the link folder is back: the result goes into it" 1 30 || fail "no return of the folder in the log"
pos_acts $k
customer 6

step "SIGKILL during customer 7's sale"
k=7
pos_ask $k
await_served $k
clerk_settle 120
delay=$((RANDOM % 1500))
sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
kill -KILL "$miravel_pid"
wait "$miravel_pid" 2>/dev/null
id=$(result_id)
if [ -n "$id" ] && [ "$id" != "$pos_last_result" ]; then
  pos_last_result=$id
  number_of[$k]=$(setting LAST_RECOG_NO)
  killed=1
  book $k take
  killed=
  echo "   killed $delay ms after 登録, the result in place: taken"
else
  echo "   killed $delay ms after 登録, before the result: the POS asks again once the terminal is back"
fi
start_terminal
if [ ! -e "$(sale_file $k)" ]; then
  customer $k
fi
customer 8

step "customer 9's result read and left, the POS silent past the terminal's wait, then exit.txt"
k=9
customer $k
await_wait_over $k
pos_command exit.txt
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of exit.txt"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
[ ! -e "$pos_folder/exit.txt" ] || fail "exit.txt stayed"
share_unmount
share_kind=bindfs
share_mount
step "started again on the share through bindfs (device ${share_devices[-1]}, polled)"
start_terminal
[ -n "$(record_of "${number_of[9]}")" ] || fail "customer 9's sale, read by the POS before exit.txt, is not recorded"
for k in 10 11 12; do customer "$k"; done

step "the share goes away; the POS asks for customer 13 meanwhile"
share_unmount
k=13
pos_ask $k
sleep 2
check_mount_point_empty "while the POS wrote into the share"
share_mount
echo "   mounted again (device ${share_devices[-1]})"
await_served $k
clerk_settle 120
await_result $k
pos_acts $k
for k in 14 15; do customer "$k"; done

step "SIGKILL after the POS read customer 16's result, before its next command"
k=16
customer $k
kill -KILL "$miravel_pid"
wait "$miravel_pid" 2>/dev/null
start_terminal
[ "$(result_id)" = "$pos_last_result" ] || fail "customer 16's result, read and left, did not stay in place at the start"
for k in 17 18 19 20; do customer "$k"; done

step "the day ends with customer 20's result never taken, the POS silent"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"
[ "$(result_id)" = "$pos_last_result" ] || fail "customer 20's result did not stay in place at the end"
check_owed 20
start_terminal
[ "$(result_id)" = "$pos_last_result" ] || fail "customer 20's result did not stay in place at the next start"
check_owed 20
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"

step "the POS's books and the terminal's files"
booked=0
for k in $(seq 19); do
  [ -e "$(sale_file "$k")" ] || fail "customer $k was not served"
  booked=$((booked + 1))
  pos_check_items "$k" "${number_of[$k]}"
  if [ -e "$pos_out/$(tray_name "$k")" ]; then
    picture=$(pos_record_picture) || fail "customer $k: no checkout picture beside $checked_record"
    cmp -s "$pos_out/$(tray_name "$k")" "$picture" ||
      fail "customer $k: the tray picture handed back differs from the checkout picture"
  else
    echo "   customer $k: no tray picture (the program was killed before it was handed back)"
  fi
done
[ ! -e "$(sale_file 20)" ] || fail "the POS booked customer 20"
[ "$(records)" = "$booked" ] || fail "$(records) sale records for the POS's $booked sales"
numbers=$(ls "$(checkout_dir)" | sed -n 's/^Recog_.*_\([0-9]*\)\.txt$/\1/p' | sed 's/^0*//' | sort -n | paste -sd' ')
timed=$(text_of "$(ls "$(checkout_dir)"/RecogTime_*.csv | head -1)" | sed -n 's/^\([0-9][0-9]*\),.*/\1/p' | sort -n | paste -sd' ')
[ "$numbers" = "$timed" ] || fail "timing lines $timed for the sale records $numbers (each once)"
[ "$(ls "$root/SaleJournal" | grep -E '^Sale_.*\.dat$' | paste -sd' ')" = "$(owed_of "${number_of[20]}")" ] ||
  fail "owed at the end: $(ls "$root/SaleJournal" | paste -sd' '), only customer 20's sale expected"
check_no_errors "${ignored_errors[@]}"
echo "   $booked customers' sales at the POS and on the terminal, each once; customer 20's still owed"
echo "   share devices: ${share_devices[*]}"
echo "PASS"
