#!/bin/sh
# The head-office commands against the stand-in head office: ho-stub serves a
# data folder; check, forced, download and upload talk to it as a terminal.
# Run by CTest: head_office_end_to_end.sh <mvtool> <scratch folder>
set -eu
MVTOOL=$1
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK/ho/features" "$WORK/ho/images"
printf 'C001\nsecret\n' >"$WORK/ho/company.txt"
printf '1001\n' >"$WORK/ho/forced.txt"
features=$(for i in $(seq 111); do printf ',"Feature%d":%d.5' "$i" "$i"; done)
printf '[{"TerminalCode":"T9","RecogdateTime":"20240301-101010","RecogNumber":1,"RecogItemNumber":1,"DataType":1,"RecogSubNumber":0,"ItemCode":"1001","Rank":1,"Similarity":3.5%s}]' \
  "$features" >"$WORK/ho/features/1001.json"
"$MVTOOL" synth-tray --out "$WORK/tray" --breads 1 >/dev/null
cp "$WORK/tray/tray.png" "$WORK/ho/images/Item_1001.jpg"

"$MVTOOL" ho-stub "$WORK/ho" >"$WORK/stub.log" &
stub=$!
trap 'kill $stub 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^listening on' "$WORK/stub.log" && break; sleep 0.1; done
url="$(sed -n 's/^listening on //p' "$WORK/stub.log")/webapi"

export MV_HO_PASSWORD=secret
"$MVTOOL" ho check 1001 --url "$url" --company C001 | grep -q '^count 1$'
"$MVTOOL" ho check 9999 --url "$url" --company C001 | grep -q '^count -1$'
"$MVTOOL" ho forced --since 20240301-000000 --url "$url" --company C001 | grep -q '^1001$'
"$MVTOOL" ho download 1001 --out "$WORK/dl" --url "$url" --company C001 | grep -q '^1 samples of 1 items, 1 pictures$'
test -s "$WORK/dl/LearningData/RecogItem_T9_20240301.csv"
cmp -s "$WORK/dl/ItemImages/Item_1001.jpg" "$WORK/ho/images/Item_1001.jpg"
# A folder that holds anything is refused (the samples would join its day
# files); an empty one is filled.
cp "$WORK/dl/LearningData/RecogItem_T9_20240301.csv" "$WORK/day.csv"
if "$MVTOOL" ho download 1001 --out "$WORK/dl" --url "$url" --company C001 >/dev/null 2>"$WORK/err"; then exit 1; fi
grep -q 'not an empty folder' "$WORK/err"
cmp -s "$WORK/dl/LearningData/RecogItem_T9_20240301.csv" "$WORK/day.csv"
mkdir "$WORK/empty"
"$MVTOOL" ho download 1001 --out "$WORK/empty" --url "$url" --company C001 | grep -q '^1 samples of 1 items, 1 pictures$'
cmp -s "$WORK/empty/LearningData/RecogItem_T9_20240301.csv" "$WORK/day.csv"
# A picture that does not decode fails the download and leaves no folder.
sed 's/"ItemCode":"1001"/"ItemCode":"1002"/' "$WORK/ho/features/1001.json" >"$WORK/ho/features/1002.json"
printf 'not a picture' >"$WORK/ho/images/Item_1002.jpg"
if "$MVTOOL" ho download 1001 1002 --out "$WORK/dl2" --url "$url" --company C001 >/dev/null 2>&1; then exit 1; fi
test ! -e "$WORK/dl2"
if ls -A "$WORK" | grep -q partial; then exit 1; fi
# A download stopped by SIGINT, SIGTERM or SIGHUP leaves nothing either
# (neither its partial folder beside --out nor --out), and ends by that
# signal. The slow head office keeps it under way until it is signalled.
"$MVTOOL" ho-stub "$WORK/ho" --delay 20000 >"$WORK/slow.log" &
slow=$!
trap 'kill $stub $slow 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^listening on' "$WORK/slow.log" && break; sleep 0.1; done
slow_url="$(sed -n 's/^listening on //p' "$WORK/slow.log")/webapi"
for run in INT:2 TERM:15 HUP:1; do
  sig=${run%%:*}
  # A shell starts background commands with SIGINT ignored: the command gets
  # the default a terminal's command has.
  env --default-signal=INT,HUP "$MVTOOL" ho download 1001 --out "$WORK/sig$sig" --url "$slow_url" --company C001 \
    >/dev/null 2>&1 &
  dl=$!
  for _ in $(seq 100); do ls -A "$WORK" | grep -q "^\.sig$sig\.partial-" && break; sleep 0.1; done
  ls -A "$WORK" | grep -q "^\.sig$sig\.partial-"
  kill -s "$sig" $dl
  status=0
  wait $dl || status=$?
  test "$status" -eq $((128 + ${run#*:}))
  test ! -e "$WORK/sig$sig"
  if ls -A "$WORK" | grep -q partial; then exit 1; fi
done
kill $slow
"$MVTOOL" ho upload 1001 bread "$WORK/dl/LearningData/RecogItem_T9_20240301.csv" --picture "$WORK/ho/images/Item_1001.jpg" \
  --url "$url" --company C001 | grep -q '^uploaded$'
cmp -s "$WORK/ho/uploads/1001/RecogItem_T9_20240301.csv" "$WORK/dl/LearningData/RecogItem_T9_20240301.csv"
test -s "$WORK/ho/uploads/1001/Item_1001.jpg"

# A wrong password is the service's refusal; a password argument is refused.
if MV_HO_PASSWORD=wrong "$MVTOOL" ho check 1001 --url "$url" --company C001 2>"$WORK/err"; then exit 1; fi
grep -q '^\[1\] ' "$WORK/err"
if "$MVTOOL" ho check --url "$url" --password secret 2>/dev/null; then exit 1; fi
# The stub prints paths only: no password reaches its output.
if grep -q secret "$WORK/stub.log"; then exit 1; fi
echo "head-office commands: ok"
