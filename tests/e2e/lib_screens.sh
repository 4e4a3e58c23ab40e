# Helpers of scripts/screenshots on top of lib.sh: the frame window, its
# full-screen and window modes, the menu bar by its keys, and pictures of
# the whole screen and of single dialogs. Sourced after lib.sh; $out is the
# folder the pictures go to.

# Pictures are scaled down to this width.
shot_width=1024
missed=()
miss() {
  missed+=("$1")
  echo "   not reached: $1" >&2
}
report_missed() {
  if [ ${#missed[@]} -eq 0 ]; then
    echo "screenshots: every picture written to $out"
    return 0
  fi
  echo "screenshots: not reached:" >&2
  printf '  %s\n' "${missed[@]}" >&2
  exit 1
}

screen_w=

# Miravel under a name of its own, beside the built one (it finds its
# pictures there): a start in link mode ends every other Miravel of the user
# (the single-instance rule), and these runs should neither end a Miravel
# the developer has open nor be ended by one.
own_miravel=$(dirname "$miravel")/Miravel-screenshots
ln -f "$miravel" "$own_miravel" 2>/dev/null || cp -f "$miravel" "$own_miravel" || fail "cannot place $own_miravel"
miravel=$own_miravel
trap 'rm -f "$own_miravel"; cleanup' EXIT

# Starts Miravel and waits for its window with the live picture.
start_screens() {
  local starts cameras
  read -r screen_w _ < <(xdotool getdisplaygeometry)
  starts=$(count_log "Miravel start")
  cameras=$(count_log "camera available.")
  start_miravel "$@"
  wait_log "Miravel start" $((starts + 1)) 120 || fail "Miravel did not start"
  wait_log "camera available." $((cameras + 1)) 60 || fail "the simulated camera did not open"
  wait_frame 60 || fail "no Miravel window"
  # The first frames are painted a moment after the camera opens.
  "$xshot" grab "$tmp/first.png"
  poll 10 screen_changed "$tmp/first.png" || true
}
screen_changed() {
  "$xshot" grab "$shot" && "$xshot" differs "$1" "$shot" $((screen_w / 4)) 100 $((screen_w / 2)) 600
}
# Sets a key of the bootstrap ini's SYSTEM section, as a technician would
# before a start.
set_system_key() { ini_set "$root/KRData.ini" SYSTEM "$1" "$2"; }
alive() { kill -0 "$miravel_pid" 2>/dev/null || fail "Miravel ended unexpectedly"; }
stop_screens() {
  kill -TERM "$miravel_pid"
  wait_end "$miravel_pid" 30 || fail "Miravel did not end within 30 s of SIGTERM"
}

# The visible top-level windows of Miravel.
windows() { xdotool search --onlyvisible --pid "$miravel_pid" 2>/dev/null | sort; }
# The frame: its title is the screen's title and the data file in brackets.
frame() { xdotool search --onlyvisible --pid "$miravel_pid" --name '\]$' 2>/dev/null | head -1; }
frame_title() {
  local w
  w=$(frame)
  [ -n "$w" ] && xdotool getwindowname "$w" 2>/dev/null
}
frame_width() {
  local w
  w=$(frame)
  [ -n "$w" ] && xdotool getwindowgeometry --shell "$w" 2>/dev/null | sed -n 's/^WIDTH=//p'
}
# Polls a command until it succeeds, for at most $1 seconds (scaled).
poll() {
  local end=$(($(now_ms) + $1 * 1000 * scale))
  shift
  while [ "$(now_ms)" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
wait_frame() { poll "$1" frame_shown; }
frame_shown() { [ -n "$(frame)" ]; }
title_starts() { case $(frame_title) in "$1"*) return 0 ;; esac; return 1; }
# Waits until the frame's title starts with the text.
wait_title() { poll "$2" title_starts "$1"; }
focus_frame() {
  local w
  w=$(frame)
  [ -n "$w" ] && xdotool windowfocus --sync "$w" 2>/dev/null
}

# Full screen (alt+Return) and the framed window (Esc), the View menu's keys.
is_full() { [ "$(frame_width)" = "$screen_w" ]; }
is_windowed() {
  local w
  w=$(frame_width)
  [ -n "$w" ] && [ "$w" != "$screen_w" ]
}
press_mode_key() {
  "$1" && return 0
  focus_frame && xdotool key "$2"
  sleep 0.3
  "$1"
}
full_screen() { poll 10 press_mode_key is_full alt+Return || { miss "the frame did not go full screen"; return 1; }; }
windowed() { poll 10 press_mode_key is_windowed Escape || { miss "the frame did not leave full screen"; return 1; }; }

# A command of the menu bar by its keys: alt and the menu's letter, then the
# item's letter (a letter shared by several items moves among them, and
# Return chooses). The menu bar shows only while the frame is a window.
popup_open() { [ "$(windows | wc -l)" -gt "$1" ]; }
menu() {
  alive
  windowed || return 1
  local n letter=$1
  shift
  n=$(windows | wc -l)
  focus_frame || return 1
  xdotool key "alt+$letter"
  if ! poll 5 popup_open "$n"; then
    # The first key after a change of mode can go astray: once more.
    focus_frame && xdotool key "alt+$letter"
    poll 5 popup_open "$n" || return 1
  fi
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.2
  done
  return 0
}

# The screen through the View menu's two screen commands.
to_main() { menu v s && wait_title 識別画像取込 20; }
to_maintenance() {
  title_starts メンテナンス && { full_screen; return; }
  title_starts 識別画像取込 || to_main || return 1
  menu v m && wait_title メンテナンス 20 && full_screen
}
to_camera_setting() { to_maintenance && press_screen screens/camera-setting カメラ設定; }

# Taps a picture on the screen; 1 when it does not show within $2 s.
press() {
  local at
  alive
  at=$(wait_picture "$1" "$2") || { miss "no \"$1\" button on the screen"; return 1; }
  # shellcheck disable=SC2086
  tap $at
}
# Taps a picture and waits for the screen whose title starts with $2 (any
# other screen when $2 is empty).
press_screen() {
  local before
  before=$(frame_title)
  press "$1" 10 || return 1
  if [ -n "$2" ]; then
    wait_title "$2" 20 && return 0
  else
    poll 20 title_differs "$before" && return 0
  fi
  miss "\"$1\" did not open its screen"
  return 1
}
title_differs() { [ "$(frame_title)" != "$1" ]; }

# A bread on the recognition screen: its outline (yellow or green).
tap_bread() {
  local box bx by bw bh
  "$xshot" grab "$shot" || return 1
  box=$("$xshot" blob "$shot" 255 255 0) || box=$("$xshot" blob "$shot" 0 255 0) || return 1
  read -r bx by bw bh <<<"$box"
  tap $((bx + bw / 2)) $((by + bh / 2))
}
# On the correction screen the chosen candidate has a green heading; its
# right-hand neighbour is the second candidate.
tap_second_candidate() {
  local cx cy cw ch
  "$xshot" grab "$shot" || return 1
  read -r cx cy cw ch <<<"$("$xshot" blob "$shot" 0 255 0)" || return 1
  tap $((cx + cw + cw / 2)) $((cy + ch + 100))
}

# Waits until the area stops changing (at most 3 s: a live picture never
# does), leaving the last grab in $1.
settle_area() {
  local file=$1 prev=$tmp/settle-prev.png end=$(($(now_ms) + 3000 * scale))
  shift
  rm -f "$file"
  grab_area "$prev" "$@" || return 1
  while [ "$(now_ms)" -lt "$end" ]; do
    sleep 0.3
    grab_area "$file" "$@" || return 1
    cmp -s "$file" "$prev" && return 0
    cp "$file" "$prev"
  done
  # A slow machine may not have grabbed twice within the bound.
  [ -f "$file" ] || cp "$prev" "$file"
}
grab_area() {
  local file=$1
  shift
  "$xshot" grab "$tmp/whole.png" || return 1
  if [ $# -eq 4 ]; then "$xshot" cut "$tmp/whole.png" "$@" "$file"; else cp "$tmp/whole.png" "$file"; fi
}
settle() { settle_area "$tmp/settled.png"; }
# Writes a picture under $out, scaled and compressed.
save_picture() {
  "$xshot" shrink "$1" "$shot_width" "$out/$2.png" || { miss "$2: could not write the picture"; return 1; }
  if command -v optipng >/dev/null; then optipng -quiet -o2 "$out/$2.png" 2>/dev/null; fi
  echo "   $2.png"
}
# The whole screen at once, for a screen that shows only for a moment.
shoot_now() {
  "$xshot" grab "$tmp/now.png" || { miss "$1: no screenshot"; return 1; }
  save_picture "$tmp/now.png" "$1"
}
# A screen that shows only for a moment, saved as $1: runs the command
# $3..., then grabs every 0.3 s for 8 s (scaled), each grab in a process of
# its own (on a loaded machine one grab can take longer than the screen
# stays); the first grab that shows the picture $2 is saved.
shoot_moment() {
  local name=$1 picture=$2 i n pids=()
  shift 2
  "$@" || return 1
  n=$((8 * scale * 10 / 3))
  for i in $(seq "$n"); do
    "$xshot" grab "$tmp/moment-$i.png" 2>/dev/null &
    pids+=($!)
    sleep 0.3
  done
  wait "${pids[@]}"
  for i in $(seq "$n"); do
    [ -f "$tmp/moment-$i.png" ] || continue
    if "$xshot" find "$tmp/moment-$i.png" "$pictures/$picture.png" 0.98 >/dev/null; then
      save_picture "$tmp/moment-$i.png" "$name"
      rm -f "$tmp"/moment-*.png
      return 0
    fi
  done
  rm -f "$tmp"/moment-*.png
  miss "$name: \"$picture\" did not show"
  return 1
}
# The whole screen once it stops changing.
shoot() {
  settle_area "$tmp/settled.png" || { miss "$1: no screenshot"; return 1; }
  save_picture "$tmp/settled.png" "$1"
}

# A window of Miravel that was not there before and stays (a menu's popup
# closes when its item is chosen).
new_window() {
  local w
  for w in $(comm -13 <(echo "$1") <(windows)); do
    sleep 0.3
    windows | grep -qx "$w" && { echo "$w"; return 0; }
  done
  return 1
}
wait_new_window() {
  local end=$(($(now_ms) + $2 * 1000 * scale)) w
  while [ "$(now_ms)" -lt "$end" ]; do
    w=$(new_window "$1") && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
window_gone() { ! windows | grep -qx "$1"; }
# Shoots one window as dialog-NAME and closes it with Esc.
shoot_window() {
  local win=$1 name=$2 X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$win" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  # Clipped to the screen.
  [ "$X" -ge 0 ] || { WIDTH=$((WIDTH + X)); X=0; }
  [ "$Y" -ge 0 ] || { HEIGHT=$((HEIGHT + Y)); Y=0; }
  settle_area "$tmp/window.png" "$X" "$Y" "$WIDTH" "$HEIGHT" || { miss "$name: no screenshot"; return 1; }
  save_picture "$tmp/window.png" "$name"
}
close_window() {
  local k
  for k in 1 2 3; do
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key Escape
    poll 5 window_gone "$1" && return 0
  done
  miss "$2: Esc did not close the window"
  return 1
}
# Runs a menu command and shoots the dialog it opens.
menu_dialog() {
  local name=dialog-$1 before win
  shift
  before=$(windows)
  if ! menu "$@"; then
    miss "$name: the menu did not open"
    return 1
  fi
  win=$(wait_new_window "$before" 20) || { miss "$name: no dialog appeared"; return 1; }
  shoot_window "$win" "$name"
  close_window "$win" "$name"
}
