#!/usr/bin/env bash
# mvtool pos-sale reproduces the POS link's golden files (every file writer
# and the serial line over a socat pseudo-terminal pair); pos-watch reports
# link files that another process creates, with inotify and by polling.
#   pos_end_to_end.sh MVTOOL TESTDATA WORK
set -euo pipefail
mvtool=$1
data=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
same() { cmp -s "$1" "$2" || fail "$1 differs from $2"; }

sale="4901,!123,9999,123,4902/4903,4904,4905,4906,4907,4908,12345678901234567,4909/!4901"
master="$data/pos_master.csv"

for t in STANDARD TEC-FSC-XML ANNIE; do
  for d in 0 2; do
    out="$work/$t-$d"
    mkdir -p "$out"
    "$mvtool" pos-sale --link-type "$t" --master "$master" --codes "$sale" --out "$out" --number 11 --decimals "$d" >/dev/null
    same "$out/TM010012.TXT" "$data/tm01_decimals$d.TXT"
  done
done
# A record the register has not taken is kept: the second sale fails.
if "$mvtool" pos-sale --link-type STANDARD --master "$master" --codes 4901 --out "$work/STANDARD-0" --number 11 2>/dev/null; then
  fail "an existing TM01 file was replaced"
fi
same "$work/STANDARD-0/TM010012.TXT" "$data/tm01_decimals0.TXT"

mkdir -p "$work/teraoka" "$work/mvpos"
"$mvtool" pos-sale --link-type TERAOKA --master "$master" --codes "$sale" --out "$work/teraoka" --stamp 20260314103000 >/dev/null
same "$work/teraoka/RCVPLU20260314103000.csv" "$data/rcvplu.csv"
"$mvtool" pos-sale --link-type MVPOS --master "$master" --codes "$sale" --out "$work/mvpos" >/dev/null
same "$work/mvpos/result.txt" "$data/result.txt"

# The serial line: the register's end of the pair is copied into a file.
socat -u "pty,raw,echo=0,link=$work/port" "OPEN:$work/serial.out,creat,trunc" &
socat_pid=$!
trap 'kill $socat_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$work/port" ] && break; sleep 0.1; done
"$mvtool" pos-sale --link-type CASIO --master "$master" --codes "$sale,4901" --device "$work/port" --line 9600,8N1 >/dev/null
for _ in $(seq 100); do [ "$(stat -c %s "$work/serial.out")" -ge 180 ] && break; sleep 0.1; done
same "$work/serial.out" "$data/serial_default.txt"

# pos-watch in both modes: each file is reported once it is there.
wait_for() {  # file pattern: waits up to 20 s for the pattern in the file
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "no '$2' in $1: $(cat "$1" 2>/dev/null)"
}
for mode in inotify poll; do
  dir="$work/link-$mode"
  mkdir -p "$dir"
  flag=""
  [ "$mode" = poll ] && flag="--poll"
  "$mvtool" pos-watch "$dir" $flag --seconds 60 >"$work/watch-$mode.out" 2>"$work/watch-$mode.err" &
  watch_pid=$!
  wait_for "$work/watch-$mode.err" watching
  echo 1 >"$dir/master.txt"
  wait_for "$work/watch-$mode.out" "master.txt WM_KR_LINK_MASTER"
  echo 1 >"$dir/start.txt"
  wait_for "$work/watch-$mode.out" "start.txt WM_KR_LINK_START"
  kill -INT $watch_pid
  wait $watch_pid
  lines=$(cut -d' ' -f2- "$work/watch-$mode.out")
  [ "$lines" = $'master.txt WM_KR_LINK_MASTER\nstart.txt WM_KR_LINK_START' ] || fail "pos-watch ($mode) printed: $lines"
done
echo "pos end to end: ok"
