#!/usr/bin/env bash
# The end of the session while a screen's question is open: the technician
# presses the maintenance menu's close button, and while "Miravelを終了します。"
# waits for an answer the system ends the session (SIGTERM). The question is
# answered as declined (no shut-down housekeeping runs), and the program
# ends cleanly once the button's handler has returned.
source "$(dirname "$0")/lib.sh"
start_x
prepare_root
ini_set "$root/Miravel.ini" CONTROL SHOW_MAINTENANCE_BUTTON 1
ini_set "$root/Miravel.ini" CONTROL SHOW_CLOSE_BUTTON 1

step "start, the maintenance menu, its close question"
start_miravel
wait_log "Miravel start" 1 120 || fail "no start-up"
tap_picture maintenance/maintenance 60
tap_picture maintenance/close 30
wait_picture maintenance/yes 30 >/dev/null || fail "the close question did not open"

step "SIGTERM while the question is open"
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 60 || fail "Miravel did not end within 60 s of SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code: $(tail -5 "$tmp/miravel.out")"
[ "$(count_log "Ending")" -ge 1 ] || fail "the end of the session is not in the log"
[ "$(count_log "the open dialogs are answered")" -ge 1 ] || fail "the close did not wait for the open question"
[ "$(count_log "[CKRClientDoc::ExitDoc] START")" = 0 ] || fail "the open question was taken as a yes"
! grep -q -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out" ||
  fail "sanitizer report: $(grep -m3 -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out")"
errors=$(log_text | sed -n '/OnEndSession\] signal 15/,$p' | grep -E "^[0-9-]+ [0-9:]+ Error")
[ -z "$errors" ] || fail "error lines after SIGTERM: $(echo "$errors" | head -3)"
echo "PASS"
