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
lost_after_s=60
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
  kill -0 "${xvfb:-0}" 2>/dev/null || echo "Xvfb has ended: $(cat "$tmp/xvfb.log")" >&2
  exit 1
}

# -noreset: the rounds leave the server without clients between them, and a
# server that resets then refuses whoever connects during the reset.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
pids+=("$xvfb")
# Xvfb writes its display number once it takes clients.
until [ -s "$tmp/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  sleep 0.1
done
export DISPLAY=:$(tr -d '\n' <"$tmp/display")

"$tool" close "no such window" 2>/dev/null
[ $? = 1 ] || fail "a name no window has does not answer 1"

for round in $(seq "$rounds"); do
  name="probe $round"
  # A file of its own each round, made before the window's program starts:
  # the shell opens a background command's output in the child, so a file
  # shared between rounds could still hold the last round's "ready" when it
  # is read.
  out="$tmp/serve-$round.out"
  : >"$out"
  "$tool" serve "$name" >"$out" 2>&1 &
  server=$!
  pids+=("$server")
  # "ready" comes once the X server has mapped the window; however long a
  # loaded machine takes, the window is findable from then on.
  until grep -q ready "$out"; do
    kill -0 "$server" 2>/dev/null || fail "round $round: the window's program ended before its window was mapped: $(cat "$out")"
    sleep 0.01
  done
  "$tool" close "$name" || fail "round $round: the close message was not sent"
  # The window's program ends when the message arrives. The guard only keeps
  # a lost message from hanging the run; it is no bound on the delivery.
  started=$SECONDS
  while kill -0 "$server" 2>/dev/null; do
    [ $((SECONDS - started)) -lt "$lost_after_s" ] || fail "round $round: the window never got the close message"
    sleep 0.01
  done
  wait "$server" || fail "round $round: the window ended with code $? ($(cat "$out"))"
done
echo "PASS: $rounds closes delivered"
