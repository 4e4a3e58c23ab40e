#!/usr/bin/env bash
# The end of the session while a question or a message is open:
#  - the technician presses the maintenance menu's close button, and while
#    "Miravelを終了します。" waits for an answer the system ends the session
#    (SIGTERM). The question is answered as declined (no shut-down
#    housekeeping runs), and the program ends cleanly once the button's
#    handler has returned;
#  - the model is damaged, and while the start-up's message about it waits
#    for a person the system ends the session: the program ends at once with
#    code 0, the rest of the start-up skipped; at the next start with the
#    same message, a tap on its OK lets the start-up go on to the main screen;
#  - the system sends SIGTERM again and again while the session ends: the
#    end goes on to its last write and the program ends with code 0.
source "$(dirname "$0")/lib.sh"
start_x
prepare_root
ini_set "$root/Miravel.ini" CONTROL SHOW_MAINTENANCE_BUTTON 1
ini_set "$root/Miravel.ini" CONTROL SHOW_CLOSE_BUTTON 1

step "start, the maintenance menu, its close question"
start_miravel
wait_log "Miravel start" 1 120 || fail "no start-up"
# The start-up's model learning ends first: what is judged here is the open
# question, not how long a learning that a loaded machine starves (it runs
# below normal priority) takes to stop.
if [ "$(count_log "realtime learning start.")" -ge 1 ]; then
  wait_log "[CKRCreateLearningThread::CreateLearning] END" 1 300 || fail "the start-up's learning did not end"
fi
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

model_failed=学習結果ファイルの読み込みに失敗しました。
# A model that does not load, and no earlier failure noted (the start-up
# would set it aside and start without a message).
damage_model() {
  printf '<?xml version="1.0"?>\n<opencv_storage><broken' >"$root/LearningResult.xml"
  ini_set "$root/Miravel.ini" LEARNING DELETE_LEARNING 0
}

step "a damaged model: SIGTERM while the start-up's message is open"
damage_model
starts=$(count_log "Miravel start")
loaded=$(count_log "init data done.")
failed=$(count_log "$model_failed")
start_miravel
wait_log "$model_failed" $((failed + 1)) 120 || fail "the damaged model was not reported"
wait_picture maintenance/ok 60 >/dev/null || fail "no message box on the screen"
lines=$(log_text | wc -l)
t0=$(now_ms)
kill -TERM "$miravel_pid"
wait_end "$miravel_pid" 10 || fail "Miravel did not end within 10 s of SIGTERM under the start-up's message"
echo "   ended $(($(now_ms) - t0)) ms after SIGTERM"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code: $(tail -5 "$tmp/miravel.out")"
after=$(log_text | tail -n +$((lines + 1)))
grep -qF "the rest of the start-up is skipped" <<<"$after" || fail "the start-up did not stop at the end of the session"
[ "$(count_log "init data done.")" = "$loaded" ] || fail "the start-up went on after its message"
[ "$(count_log "Miravel start")" = "$starts" ] || fail "the program started after SIGTERM"
[ "$(count_log "[CKRClientDoc::ExitDoc] START")" = 0 ] || fail "the shut-down housekeeping ran"
errors=$(grep -E "^[0-9-]+ [0-9:]+ Error" <<<"$after")
[ -z "$errors" ] || fail "error lines after SIGTERM: $(echo "$errors" | head -3)"
# What the failed load wrote before its message is whole: the next start
# sets the model aside.
text_of "$root/Miravel.ini" | grep -x "DELETE_LEARNING=1" >/dev/null || fail "the failed model is not noted in the settings"

step "the same message answered by a tap on OK: the start-up goes on"
damage_model
start_miravel
wait_log "$model_failed" $((failed + 2)) 120 || fail "the damaged model was not reported at the second start"
tap_picture maintenance/ok 60
wait_log "Miravel start" $((starts + 1)) 120 || fail "the start-up did not go on after OK"
wait_picture recognise 60 >/dev/null || fail "no main screen after the start-up"

step "SIGTERM, and SIGTERM again and again while the session ends: it ends all the same"
kill -TERM "$miravel_pid"
more=0
# Every 10 ms or so, for a minute at most.
for ((i = 0; i < 6000 * scale; i++)); do
  kill -0 "$miravel_pid" 2>/dev/null || break
  sleep 0.01
  kill -TERM "$miravel_pid" 2>/dev/null && more=$((more + 1))
done
wait_end "$miravel_pid" 1 || fail "Miravel did not end within a minute of SIGTERM"
echo "   $more more SIGTERM while it ended"
[ "$ended_code" = 0 ] || fail "Miravel ended with code $ended_code: a SIGTERM during the end ended it half way"
! grep -q -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out" ||
  fail "sanitizer report: $(grep -m3 -e "AddressSanitizer" -e "runtime error" "$tmp/miravel.out")"
echo "PASS"
