#!/usr/bin/env bash
# Speed of the real program on a shop-sized data root, each against its floor
# measured in the same run:
#  - start-up, from the process's start to the first live picture painted on
#    the main screen (the program's own figure in capture-test mode), against
#    loading the sample archive and the model alone (mvtool archive-load,
#    mvtool recognize's model load); aim: the floor plus 1.5 s at this size,
#    1.3 x the floor at full size;
#  - tray latency, from the recognise press to the result (the log's
#    stopwatch lines), against the engine's whole-tray time for the same
#    picture (mvtool recognize); aim: plus 150 ms with the dual shot, plus
#    60 ms without, for the median of several trays in one process (one
#    tray's figure moves by tens of milliseconds from run to run). A
#    process's first tray is set against the engine's first pass in a fresh
#    process, the trays after it against its passes after the first (the
#    first pass pays for memory new to the process).
# The figures are printed; the run fails only on a gross miss (a margin that
# holds on a loaded machine), so it guards against regressions.
# E2E_FULL=1: 200 items x 500 samples; otherwise a smaller root, same checks.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_edges.sh"
start_x
if [ -n "$full" ]; then
  items=200 samples=500
  prepare_root --items $items --samples $samples
else
  items=40 samples=100
  prepare_root --kinds 4 --per-kind 4 --trays 3 --items $items --samples $samples
fi
# The stopwatch lines of the recognise path (milliseconds in the log).
ini_set "$root/KRData.ini" SYSTEM IS_CAPTURE_TEST 1
model=$root/LearningResult.xml
[ -f "$model" ] || fail "no model in the data root"
# Trays timed per mode, one after the other in the same process.
trays_per_mode=3
# The simulated camera shows the scene's pictures in name order, the next
# after each tray capture, from the first again at every start.
scene_dir=$root/Demo/scene
mapfile -t scene < <(find "$scene_dir" -maxdepth 1 -type f \( -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' \
  -o -iname '*.bmp' \) -printf '%f\n' | LC_ALL=C sort)
[ ${#scene[@]} -gt 0 ] || fail "no tray pictures in $scene_dir"
# The picture of a process's k-th tray (from 0).
scene_picture() { echo "${scene[$(($1 % ${#scene[@]}))]}"; }

step "the floor: the sample archive and the model loaded alone"
archive_json=$("$mvtool" archive-load "$root/RecogData" --json) || fail "mvtool archive-load failed"
archive_ms=$(jq -r .time_ms <<<"$archive_json")
[ "$(jq -r .samples <<<"$archive_json")" -ge $((items * samples)) ] ||
  fail "the archive holds fewer samples than asked: $archive_json"
# The engine's whole-tray time per picture the trays will show: its first
# pass in a fresh process and the median of the passes after it.
declare -A engine_ms engine_warm_ms engine_regions
model_ms=
for ((k = 0; k < trays_per_mode && k < ${#scene[@]}; k++)); do
  picture=$(scene_picture $k)
  engine_json=$("$mvtool" recognize "$model" "$scene_dir/$picture" --json --repeat 5 --ini "$root/Miravel.ini") ||
    fail "mvtool recognize $picture failed"
  [ -n "$model_ms" ] || model_ms=$(jq -r .model_load_ms <<<"$engine_json")
  engine_ms[$picture]=$(jq -r .tray_ms <<<"$engine_json")
  engine_warm_ms[$picture]=$(jq -r .warm_tray_ms <<<"$engine_json")
  engine_regions[$picture]=$(jq -r '.regions | length' <<<"$engine_json")
done
floor_ms=$((archive_ms + model_ms))
echo "   archive $(jq -r .items <<<"$archive_json") items, $(jq -r .samples <<<"$archive_json") samples:" \
  "$archive_ms ms; model: $model_ms ms; floor $floor_ms ms"
for ((k = 0; k < trays_per_mode && k < ${#scene[@]}; k++)); do
  picture=$(scene_picture $k)
  echo "   engine: ${engine_regions[$picture]} regions of $picture in ${engine_ms[$picture]} ms" \
    "(first pass), ${engine_warm_ms[$picture]} ms (passes after it)"
done

step "start-up to the main screen with the live picture"
# The start-up learning ends once per process start; the log keeps the
# lines of every start.
learning_end="[CKRCreateLearningThread::CreateLearning] END"
learned=$(count_log "$learning_end")
t0=$(now_ms)
start_miravel
wait_picture recognise 120 >/dev/null || fail "no main screen with its recognise button"
live=$(wait_live_picture 120) || fail "no live picture on the main screen"
seen_ms=$((live - t0))
wait_log "Miravel start" 1 60 || fail "no start-up line in the log"
# The program's own figure: from the process's start (as the system counts
# it) to the first live picture painted. The screen polling above sees it
# later, by as much as its own grabs and comparisons take.
wait_log "起動からライブ画像表示まで" 1 60 || fail "no line of the first live picture in the log"
startup_ms=$(log_text | grep -F "起動からライブ画像表示まで" | head -1 | grep -oE '[0-9]+ ms' | cut -d' ' -f1)
[ -n "$startup_ms" ] || fail "no time in the line of the first live picture"
limit_ms=$((floor_ms * 3 / 2 + 1000))
aim_ms=$((floor_ms + 1500))
echo "   start-up $startup_ms ms to the first live picture painted (program's own figure); aim $aim_ms ms" \
  "(floor + 1.5 s); ratio to the floor $(awk -v a=$startup_ms -v b=$floor_ms 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }');" \
  "seen on the screen within $seen_ms ms (screen polling)"

step "tray latency, with the dual shot and without, $trays_per_mode trays each"
# The stopwatch lines of the n-th tray in the log: from the press to the
# result, and from the captured picture on (the program's own work on it,
# the share the engine's time stands for).
tray_laps() {
  log_text | awk -v n="$1" -v from="${2:-}" '/----- trace start -----/ { s = 0; on = 0; if (++t == n) on = 1; counting = (from == ""); next }
    on && from != "" && index($0, from) { counting = 1; next }
    on && counting && /\[s\] : / { match($0, /[0-9.]+\[s\]/); s += substr($0, RSTART, RLENGTH - 3) }
    on && /特徴量抽出 終了/ { printf "%d", s * 1000; exit }'
}
# The UI thread's longest pause of the n-th tray (written after its result,
# before the next tray's trace starts).
ui_pause() {
  log_text | awk -v n="$1" '/----- trace start -----/ { if (++t > n) exit; next }
    t == n && /UI thread longest pause/ { match($0, /[0-9]+ ms/); print substr($0, RSTART, RLENGTH - 3); exit }'
}
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%d", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
largest() { printf '%s\n' "$@" | sort -n | tail -1; }
# The n-th tray of the log: pressed, waited for until the account button
# shows its result, then dropped with the back button. Settling would add
# the tray to the samples and start learning work that loads the machine
# during the next tray.
time_tray() {
  local n=$1 at press
  at=$(wait_picture recognise 10) || fail "the recognise button went away"
  press=$(now_ms)
  # shellcheck disable=SC2086
  tap $at
  wait_log "特徴量抽出 終了" "$n" 60 || fail "no result after the recognise press"
  wait_picture account 60 >/dev/null || fail "no account button after recognising"
  shown_ms=$(($(now_ms) - press))
  tray_ms=$(tray_laps "$n")
  [ -n "$tray_ms" ] || fail "no stopwatch lines of the tray in the log"
  work_ms=$(tray_laps "$n" "領域抽出 開始")
  pause_ms=$(ui_pause "$n")
  tap_picture maintenance/correct-back 10
  wait_picture recognise 30 >/dev/null || fail "no main screen after the back button"
  wait_live_picture 30 >/dev/null || fail "no live picture after the back button"
}
# The laps of the n-th tray, for where the time went.
print_laps() {
  log_text | awk -v n="$1" '/----- trace start -----/ { on = (++t == n); next }
    on && /\[s\] : / { match($0, /[0-9.]+\[s\] : .*/); print "     lap " substr($0, RSTART) }
    on && /特徴量抽出 終了/ { exit }'
}
# The trays of one process, the first once the start-up learning (which
# works on the whole archive) has finished, as a clerk's first tray after
# opening would be. time_mode LABEL AIM_MS: the trays after the first
# $trays_done of the log. Leaves the slowest tray in slow_ms / slow_engine_ms.
trays_done=0 slow_ms=0 slow_engine_ms=0
time_mode() {
  local label=$1 aim=$2 k n picture engine pass own owns=() pauses=() longest='?'
  wait_log "$learning_end" $((learned + 1)) 300 || fail "the start-up learning did not end"
  for ((k = 0; k < trays_per_mode; k++)); do
    n=$((trays_done + k + 1))
    picture=$(scene_picture $k)
    if [ "$k" -eq 0 ]; then
      engine=${engine_ms[$picture]} pass="first pass"
    else
      engine=${engine_warm_ms[$picture]} pass="a later pass"
    fi
    time_tray "$n"
    own=$((tray_ms - engine))
    owns+=("$own")
    [ -z "$pause_ms" ] || pauses+=("$pause_ms")
    echo "   $label, tray $((k + 1)) ($picture): press to result $tray_ms ms (log); engine $engine ms ($pass);" \
      "program's own $own ms; the UI thread's longest pause ${pause_ms:-?} ms"
    echo "     of it, from the captured picture to the result: ${work_ms:-?} ms;" \
      "on the screen within $shown_ms ms of the press (screen polling)"
    print_laps "$n"
    if [ "$tray_ms" -gt "$slow_ms" ]; then slow_ms=$tray_ms slow_engine_ms=$engine; fi
  done
  trays_done=$((trays_done + trays_per_mode))
  [ ${#pauses[@]} -eq 0 ] || longest=$(largest "${pauses[@]}")
  echo "   $label: median of the program's own share $(median "${owns[@]}") ms (aim $aim) over $trays_per_mode trays;" \
    "the UI thread's longest pause ${longest} ms (aim 50)"
}
time_mode "dual shot on" 150

kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"
ini_set "$root/Miravel.ini" IMAGE IS_DUAL_SHOT 0
learned=$(count_log "$learning_end")
start_miravel
wait_live_picture 120 >/dev/null || fail "no live picture after the restart"
time_mode "dual shot off" 60

echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# Gross misses only. The program's own fixed start (libraries, the screens,
# the camera) takes several seconds on a loaded machine whatever the archive,
# and the tray shares the machine with the live camera and the learning
# workers, so the bounds are wide: they catch a start-up or a tray that has
# become many times slower, not a miss of the aim.
[ "$startup_ms" -le $(((limit_ms * 3 + 30000) * scale)) ] || fail "start-up $startup_ms ms is far above its aim $limit_ms ms"
[ "$slow_ms" -le $(((slow_engine_ms * 5 + 10000) * scale)) ] ||
  fail "the slowest tray took $slow_ms ms, the engine $slow_engine_ms ms"
check_no_errors
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"
echo "PASS"
