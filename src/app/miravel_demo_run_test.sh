#!/usr/bin/env bash
# What scripts/run does after its build, checked on a fresh demonstration
# root: "mvtool demo-root" prepares it, Miravel starts there under xvfb-run
# through the bootstrap override (MIRAVEL_SYSTEM_INI), the log reports the
# simulated camera available, and SIGTERM ends the program with code 0 and
# its exit traced. Home and runtime folders are temporary, so nothing of the
# user's is read or written.
#
#   miravel_demo_run_test.sh <Miravel> <mvtool>
set -uo pipefail

miravel=$1
mvtool=$2
tmp=$(mktemp -d)
runner=""
cleanup() {
  [ -s "$tmp/pid" ] && kill -KILL "$(cat "$tmp/pid")" 2>/dev/null
  [ -n "$runner" ] && kill -KILL "$runner" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

root=$tmp/demo-root
log_text() { cat "$root"/Log/*.log 2>/dev/null | iconv -f UTF-16 -t UTF-8 2>/dev/null | tr -d '\r'; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- the program's output:" >&2
  tail -20 "$tmp/miravel.out" >&2 2>/dev/null
  echo "--- the end of the log:" >&2
  log_text | tail -30 >&2
  exit 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_log() {
  local end=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    log_text | grep -qF -- "$1" && return 0
    kill -0 "$runner" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

export HOME=$tmp/home
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM DISPLAY

"$mvtool" demo-root "$root" --kinds 3 --per-kind 3 --trays 2 >"$tmp/mvtool.out" 2>&1 ||
  fail "mvtool demo-root: $(cat "$tmp/mvtool.out")"
export MIRAVEL_SYSTEM_INI=$root/KRData.ini

# The shell writes its pid and becomes Miravel, so the signal goes to the
# program itself, not to xvfb-run.
t0=$(now_ms)
xvfb-run -a -s "-screen 0 1600x1200x24" sh -c 'echo $$ >"$1"; exec "$2"' sh "$tmp/pid" "$miravel" \
  >"$tmp/miravel.out" 2>&1 &
runner=$!
wait_log "camera available." 45 || fail "no \"camera available.\" within 45 s"
echo "start to \"camera available.\": $(($(now_ms) - t0)) ms"
log_text | grep -qF "all initialize process done." || wait_log "all initialize process done." 15 ||
  fail "the start-up did not finish"
[ -s "$tmp/pid" ] || fail "no pid of Miravel"

# The program itself waits up to 15 s for a late worker before it leaves
# without it; beyond the guard only a hang keeps it.
kill -TERM "$(cat "$tmp/pid")"
signalled=$(now_ms)
end=$((signalled + 60000))
while kill -0 "$runner" 2>/dev/null; do
  [ "$(now_ms)" -lt "$end" ] || fail "Miravel did not end within 60 s of SIGTERM"
  sleep 0.1
done
echo "SIGTERM to the end: $(($(now_ms) - signalled)) ms"
wait "$runner"
code=$?
runner=""
[ "$code" = 0 ] || fail "Miravel (under xvfb-run) ended with code $code"
log_text | grep -qF "[CMainFrame::OnEndSession] END" || fail "the close path was not traced after SIGTERM"
[ -f "$HOME/KRClientData/Miravel.ini" ] && fail "the user's own data root was touched"
echo "PASS"
