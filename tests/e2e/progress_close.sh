#!/usr/bin/env bash
# The end of the session during an operation under the progress dialog: the
# technician checks the head office's address on the settings screen, and
# the head office (a listener on 127.0.0.1 that never answers) keeps the
# check waiting. The progress dialog stands above the full-screen frame with
# its cancel (キャンセル) in reach, with and without a window manager, and
# the system ending the session (SIGTERM; SIGHUP under the window manager)
# ends the program with code 0 once the check's handler has returned.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_technician.sh"
command -v socat >/dev/null || { echo "e2e: socat is missing (scripts/install-deps)" >&2; exit 2; }
command -v openbox >/dev/null || { echo "e2e: openbox is missing (scripts/install-deps)" >&2; exit 2; }
start_x
prepare_root
set_setting CONTROL SHOW_MAINTENANCE_BUTTON 1

# The head office that takes the request and never answers.
head_office_port=
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 20000))
  socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" OPEN:/dev/null 2>>"$tmp/socat.log" &
  pids+=($!)
  sleep 0.3
  if kill -0 "$!" 2>/dev/null; then
    head_office_port=$port
    break
  fi
done
[ -n "$head_office_port" ] || fail "no listener for the head office: $(cat "$tmp/socat.log")"
set_setting PROVIDE_SERVICE CORP_CODE C001
set_setting PROVIDE_SERVICE PASSWORD e2e-password
set_setting PROVIDE_SERVICE URL "http://127.0.0.1:$head_office_port/api"

# Starts Miravel, opens the settings screen's head-office group and presses
# its address check; returns once the progress dialog shows on the screen.
check_the_address() {
  local starts
  starts=$(count_log "Miravel start")
  start_miravel
  wait_log "Miravel start" $((starts + 1)) 120 || fail "no start-up"
  tap_picture maintenance/maintenance 60
  tap_picture screens/environment 30
  tap_picture settings/head-office 30
  tap_picture settings/check 30
  wait_log "[CKREnvironmentSettingView::OnBnClickBtnCheckProvideServiceURL] START" 1 30 ||
    fail "the address check did not start"
  # The dialog with its cancel above the frame, not behind it.
  wait_picture settings/progress-cancel 30 >/dev/null || fail "no progress dialog with its cancel on the screen"
}

# Ends the program with the signal during the check: it ends by itself with
# code 0, after the check's handler has returned.
end_during_the_check() {
  local signal=$1 lines after
  lines=$(log_text | wc -l)
  kill "-$signal" "$miravel_pid"
  wait_end "$miravel_pid" 30 || fail "Miravel still runs 30 s after $signal during the address check"
  [ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code after $signal: $(tail -5 "$tmp/miravel.out")"
  after=$(log_text | tail -n +$((lines + 1)))
  grep -qF "Ending" <<<"$after" || fail "the end of the session is not in the log"
  grep -qF "[CDlgProgress::PressCancel] cancel" <<<"$after" || fail "the check was not cancelled"
  grep -qF "[CKREnvironmentSettingView::OnBnClickBtnCheckProvideServiceURL] END" <<<"$after" ||
    fail "the check's handler did not return"
  ! grep -q -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out" ||
    fail "sanitizer report: $(grep -m3 -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out")"
}

step "without a window manager: the address check, SIGTERM while it waits"
check_the_address
end_during_the_check TERM

step "under a window manager (openbox): the address check, SIGHUP while it waits"
openbox --sm-disable >>"$tmp/openbox.log" 2>&1 &
pids+=($!)
end=$(($(now_ms) + 30000 * scale))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  [ "$(now_ms)" -lt "$end" ] || fail "openbox did not start: $(cat "$tmp/openbox.log")"
  sleep 0.1
done
check_the_address
end_during_the_check HUP
echo "PASS"
