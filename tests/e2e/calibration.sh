#!/usr/bin/env bash
# Calibration: the simulated camera shows a real chessboard photograph
# between two showings of one bread tray. A tray is sold before the
# calibration; through the maintenance menu's camera setting the lens
# series finds the board on every shot and writes "Calibration.xml"; the
# recognise press then finds the board again, and the same bread tray,
# sold once more, is captured through the new lens model. Then the
# maintenance menu's close command ends Miravel with exit code 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_technician.sh"
board=/usr/share/doc/opencv-doc/examples/data/left01.jpg
[ -f "$board" ] || { echo "e2e: $board is missing (opencv-doc, scripts/install-deps)" >&2; exit 2; }
start_x
prepare_root

# The scene, in name order: a bread tray, the board, the same tray again.
scene=$tmp/scene
mkdir -p "$scene"
cp "$(ls "$root"/Demo/scene/*.png | head -1)" "$scene/1_tray.png"
cp "$board" "$scene/2_board.jpg"
cp "$scene/1_tray.png" "$scene/3_tray.png"
ini_set "$root/KRData.ini" SYSTEM SIM_SCENE_DIR "$scene" || fail "could not point the camera at the scene"
# What a technician sets: the menu's buttons on the main screen, the close
# command, and the board's 9 x 6 inner corners.
set_setting CONTROL SHOW_MAINTENANCE_BUTTON 1
set_setting CONTROL SHOW_CLOSE_BUTTON 1
set_setting IMAGE CHESSBOARD_COLUMN_COUNT 9
set_setting IMAGE CHESSBOARD_ROW_COUNT 6
shots=$(text_of "$root/Miravel.ini" | sed -n 's/^CHESSBOARD_IMAGE_COUNT=//p')
[ -n "$shots" ] || fail "no CHESSBOARD_IMAGE_COUNT in Miravel.ini"

day=$(date +%Y%m%d)
checkout=$root/RecogData/RecogCheckOut/$day
# Recognises the tray on show and settles it; sold_picture: its checkout
# picture.
sell_tray() {
  local before
  before=$(ls "$checkout"/Recog_*.jpg 2>/dev/null | wc -l)
  tap_picture recognise 30
  wait_picture account 120 >/dev/null || fail "no account button after recognising the $1 tray"
  tap_picture account 10
  wait_picture recognise 120 >/dev/null || fail "the main screen did not come back after the $1 tray"
  local end=$(($(now_ms) + 30000 * scale))
  while [ "$(ls "$checkout"/Recog_*.jpg 2>/dev/null | wc -l)" -le "$before" ]; do
    [ "$(now_ms)" -lt "$end" ] || fail "no checkout picture of the $1 tray"
    sleep 0.2
  done
  sold_picture=$(ls -t "$checkout"/Recog_*.jpg | head -1)
}

step "start-up, a tray sold before the calibration"
start_miravel
wait_log "Miravel start" 1 120 || fail "no start-up"
wait_picture recognise 60 >/dev/null || fail "no main screen"
sell_tray first
first=$sold_picture
[ ! -e "$root/Calibration.xml" ] || fail "a Calibration.xml before the calibration"

step "lens calibration through the maintenance menu, $shots shots of the board"
tap_picture maintenance/maintenance 30
tap_picture calibration/camera-setting 30
tap_picture calibration/lens 30
wait_picture calibration/shot 30 >/dev/null || fail "the lens screen did not open"
for n in $(seq "$shots"); do
  # The shot runs on the screen's shot worker; its outcome ends it.
  done_before=$(count_log "::EndShot] END")
  tap_picture calibration/shot 30
  wait_log "::EndShot] END" $((done_before + 1)) 60 || fail "shot $n was not handled"
done
wait_picture calibration/lens-done 30 >/dev/null || fail "the series did not complete after $shots shots"
[ -s "$root/Calibration.xml" ] || fail "no Calibration.xml in $root"
for node in intrinsic distortion; do
  grep -q "<$node type_id=\"opencv-matrix\">" "$root/Calibration.xml" || fail "Calibration.xml holds no $node matrix"
done
[ "$(count_log "the lens calibration failed")" = 0 ] || fail "the lens calibration failed"

step "back to the main screen; the recognise press finds the board"
for screen in "camera setting" maintenance main; do
  tap_picture maintenance/back 30
  case $screen in
    "camera setting") wait_picture calibration/lens 30 >/dev/null ;;
    maintenance) wait_picture calibration/camera-setting 30 >/dev/null ;;
    main) wait_picture recognise 30 >/dev/null ;;
  esac || fail "the $screen screen did not come back"
done
notices=$(count_log "CKRFindChessboardView::OnBnClickBtnBack] END")
tap_picture recognise 30
wait_log "CKRFindChessboardView::OnBnClickBtnBack] END" $((notices + 1)) 60 ||
  fail "the recognise press on the board did not show the chessboard notice"
wait_picture recognise 60 >/dev/null || fail "the main screen did not come back after the chessboard notice"

step "the same tray again, captured through the lens model"
sell_tray second
second=$sold_picture
# One scene picture, two captures: they differ this much only when the
# second went through the lens model.
score=$("$xshot" find "$first" "$second" 0 | cut -d' ' -f3) || fail "could not compare $first and $second"
echo "   likeness of the tray before and after the calibration: $score"
awk -v s="$score" 'BEGIN { exit !(s < 0.9) }' || fail "the tray after the calibration looks as before it (likeness $score)"

step "close through the maintenance menu"
tap_picture maintenance/maintenance 30
tap_picture maintenance/close 30
tap_picture maintenance/yes 30
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of the close command"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code"
check_no_errors
echo "PASS"
