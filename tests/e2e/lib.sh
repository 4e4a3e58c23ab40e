# Shared helpers of the end-to-end runs: the X server, the data root, the
# log, the screen and real X input. Sourced by every tests/e2e/*.sh run;
# E2E_BUILD names the build directory (scripts/e2e sets it).
set -uo pipefail
# With pipefail a `... | grep -q` fails when grep, done early, leaves the
# writer to die of SIGPIPE: the runs write `grep ... >/dev/null`, which reads
# to the end.
build=${E2E_BUILD:?E2E_BUILD is not set}
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
miravel=$build/src/app/Miravel
mvtool=$build/tools/mvtool/mvtool
xshot=$build/tools/xshot/xshot
pictures=$e2e_dir/pictures
for f in "$miravel" "$mvtool" "$xshot"; do
  [ -x "$f" ] || { echo "e2e: $f is not built" >&2; exit 2; }
done
command -v xdotool >/dev/null || { echo "e2e: xdotool is missing (scripts/install-deps)" >&2; exit 2; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "${E2E_KEEP:-}" ]; then echo "e2e: kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
# Sanitizer builds and loaded machines are slower: every bound grows alike.
scale=${MV_TIMEOUT_SCALE:-1}
# --full runs the long measurements in full; CI runs them shorter.
full=${E2E_FULL:-}
# scripts/e2e gives its runs one work folder (E2E_WORK): the default
# demonstration root is made there once and each run starts on a fresh copy
# at the same place, so the absolute paths in its settings hold.
root=${E2E_WORK:-$tmp}/root
shot=$tmp/shot.png

fail() {
  echo "FAIL: $*" >&2
  "$xshot" grab "$tmp/failure.png" 2>/dev/null && echo "screenshot: $tmp/failure.png" >&2
  echo "--- the end of the log:" >&2
  log_text | grep -v "CapCamera" | tail -30 >&2
  # A lane's next run starts on a fresh copy of the root: its log and
  # settings are kept with the run's own files.
  [ -n "${root:-}" ] && mkdir -p "$tmp/root" && cp -r "$root/Log" "$root"/*.ini "$tmp/root/" 2>/dev/null || true
  E2E_KEEP=1
  exit 1
}
step() { echo "e2e: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
log_text() { cat "$root"/Log/*.log 2>/dev/null | iconv -f UTF-16 -t UTF-8 2>/dev/null | tr -d '\r'; }
count_log() { log_text | grep -cF -- "$1"; }
# Waits until the log holds the text at least n times.
wait_log() {
  local text=$1 n=$2 end=$(($(now_ms) + $3 * 1000 * scale))
  while [ "$(now_ms)" -lt "$end" ]; do
    [ "$(count_log "$text")" -ge "$n" ] && return 0
    sleep 0.1
  done
  return 1
}
# Where a picture shows on the screen now: "x y" of its centre.
find_picture() {
  "$xshot" grab "$shot" || return 2
  local found
  found=$("$xshot" find "$shot" "$pictures/$1.png" 0.98) || return 1
  echo "${found% *}"
}
wait_picture() {
  local end=$(($(now_ms) + $2 * 1000 * scale)) at
  while [ "$(now_ms)" -lt "$end" ]; do
    at=$(find_picture "$1") && { echo "$at"; return 0; }
    sleep 0.2
  done
  return 1
}
tap() {
  xdotool mousemove "$1" "$2" click 1
}
tap_picture() {
  local at
  at=$(wait_picture "$1" "$2") || fail "no \"$1\" on the screen within $2 s"
  # shellcheck disable=SC2086
  tap $at
}
wait_end() {
  local pid=$1 end=$(($(now_ms) + $2 * 1000 * scale))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.1
  done
  wait "$pid"
  ended_code=$?
  return 0
}
start_miravel() {
  MIRAVEL_SYSTEM_INI=$root/KRData.ini "$miravel" "$@" >>"$tmp/miravel.out" 2>&1 &
  miravel_pid=$!
  pids+=("$miravel_pid")
}
# In link mode the terminal ends every other process of its user that runs a
# program of its own name (its single-instance rule). On a machine shared
# with other runs it starts here under a name of this run's own, beside links
# to the resources it finds next to itself.
private_program() {
  local src app=$tmp/app f name
  src=$(dirname "$miravel")
  name=Miravel-$(basename "$tmp")
  mkdir -p "$app"
  for f in "$src"/*; do
    [ "$(basename "$f")" = Miravel ] || ln -s "$f" "$app/"
  done
  ln "$miravel" "$app/$name" 2>/dev/null || cp "$miravel" "$app/$name" || fail "cannot place the program under $app"
  miravel=$app/$name
}
# Reads one UTF-16 or UTF-8 text file as UTF-8 without a BOM.
text_of() {
  if [ "$(head -c2 "$1" | od -An -tx1 | tr -d ' ')" = "fffe" ]; then
    iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'
  else
    sed '1s/^\xEF\xBB\xBF//' "$1" | tr -d '\r'
  fi
}
# No error line in the log but those of the simulated camera's start.
check_no_errors() {
  log_text | grep -E "^[0-9-]+ [0-9:]+ Error" | grep -v -e "CapCamera" -e "InitCamera" "$@" >"$tmp/errors" &&
    fail "error lines in the log: $(head -5 "$tmp/errors")"
  return 0
}

# Sets KEY=VALUE in SECTION of a UTF-16 ini file (the program's own
# "KRData.ini" or "Miravel.ini"), the section made when missing. The file
# stays UTF-16LE with a byte-order mark and CR LF, as the program writes it.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4
  text_of "$file" | awk -v s="[$section]" -v k="$key" -v v="$value" '
    BEGIN { done = 0 }
    /^\[/ { if (in_s && !done) { print k "=" v; done = 1 } in_s = (toupper($0) == toupper(s)) }
    in_s && !done && toupper(substr($0, 1, length(k) + 1)) == toupper(k "=") { print k "=" v; done = 1; next }
    { print }
    END { if (!done) { if (!in_s) print s; print k "=" v } }' |
    sed 's/$/\r/' | { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$file.new" && mv "$file.new" "$file"
}

# A private X server of 1600x1200 and a private home. -noreset: the server
# stays as it is when its last client ends (a run starts and ends programs
# one after another), rather than resetting while the next one connects.
start_x() {
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
  done
  [ -s "$tmp/display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  export DISPLAY=:$(tr -d '\n' <"$tmp/display")
  export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
}
# A fresh demonstration data root in $root.
prepare_root() {
  rm -rf "$root"
  local template=${E2E_WORK:+$E2E_WORK/template}
  if [ $# -eq 0 ] && [ -n "$template" ] && [ -d "$template" ]; then
    step "a fresh copy of the demonstration data root"
    cp -a "$template" "$root" || fail "cannot copy the demonstration root"
    return 0
  fi
  step "preparing a demonstration data root"
  "$mvtool" demo-root "$root" "$@" >"$tmp/demo-root.out" 2>&1 ||
    fail "mvtool demo-root: $(tail -3 "$tmp/demo-root.out")"
  if [ $# -eq 0 ] && [ -n "$template" ]; then
    cp -a "$root" "$template" || fail "cannot keep the demonstration root"
  fi
}
