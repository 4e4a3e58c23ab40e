#!/usr/bin/env bash
# xcb_window against a real X server (Xvfb): every close message reaches its
# window, round after round (the tool once disconnected before the server
# had read the message, and a busy server dropped it now and then); a name
# no window has answers 1.
#
#   xcb_window_test.sh <xcb_window> [rounds]
set -uo pipefail

tool=$1
rounds=${2:-20}
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=:$(tr -d '\n' <"$tmp/display")

"$tool" close "no such window" 2>/dev/null
[ $? = 1 ] || fail "a name no window has does not answer 1"

for round in $(seq "$rounds"); do
  name="probe $round"
  "$tool" serve "$name" >"$tmp/serve.out" 2>&1 &
  server=$!
  pids+=("$server")
  end=$(($(now_ms) + 10000))
  until grep -q ready "$tmp/serve.out"; do
    [ "$(now_ms)" -lt "$end" ] || fail "round $round: the window was not mapped within 10 s"
    sleep 0.01
  done
  "$tool" close "$name" || fail "round $round: the close message was not sent"
  end=$(($(now_ms) + 10000))
  while kill -0 "$server" 2>/dev/null; do
    [ "$(now_ms)" -lt "$end" ] || fail "round $round: the window did not get the close message within 10 s"
    sleep 0.01
  done
  wait "$server" || fail "round $round: the window ended with code $?"
done
echo "PASS: $rounds closes delivered"
