#!/usr/bin/env bash
# mvtool recogtest against its golden files (two parameter sets on two
# workers over a fixed sample file), its refusals, and end to end on a
# synthetic data set: synth-dataset -> samples-from-images -> recogtest with
# the top-1 gate met and missed.
#   recogtest_end_to_end.sh MVTOOL TESTDATA WORK
# With RECORD=1 the golden files are written from this run instead.
set -euo pipefail
mvtool=$1
data=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# An output file as UTF-8: output times masked, distances to 6 significant
# digits (the last digits may differ between processors).
text() {
  iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r' | sed -E 's/^[0-9]{8}-[0-9]{6},/*,/' |
    awk 'BEGIN { FS = OFS = "," }
         { for (i = 1; i <= NF; i++) if ($i ~ /^"-?[0-9]+\.[0-9]+"$/) $i = sprintf("\"%.6g\"", substr($i, 2, length($i) - 2)); print }'
}
json() { sed -E 's/"seconds": [0-9.e+-]+/"seconds": 0/'; }

# ----- golden files -----
out="$work/golden"
"$mvtool" recogtest "$data/samples" --items "$data/items.csv" --set 11111111111111 --set 11100000011111 \
  --workers 2 --out "$out" --json | json >"$work/recogtest.json"
if [ "${RECORD:-0}" = 1 ]; then
  rm -f "$data"/golden/*
  cp "$work/recogtest.json" "$data/golden/recogtest.json"
  for f in "$out"/Recog*.csv; do text "$f" >"$data/golden/$(basename "$f")"; done
  echo "golden files recorded"
  exit 0
fi
diff -u "$data/golden/recogtest.json" "$work/recogtest.json" || fail "recogtest --json differs"
[ "$(cd "$out" && ls)" = "$(cd "$data/golden" && ls | grep -v '\.json$')" ] || fail "other files: $(ls "$out")"
for f in "$out"/Recog*.csv; do
  diff -u "$data/golden/$(basename "$f")" <(text "$f") || fail "$(basename "$f") differs"
done
# The same files from one worker, written into the data folder itself.
cp -r "$data/samples" "$work/one"
"$mvtool" recogtest "$work/one" --items "$data/items.csv" --set 11111111111111 --set 11100000011111 >/dev/null
for f in "$out"/Recog*.csv; do
  diff -q <(text "$f") <(text "$work/one/$(basename "$f")") >/dev/null || fail "$(basename "$f") differs with one worker"
done

# ----- refusals and errors: exit 2 -----
expect_exit() {  # code, arguments...
  local want=$1 got=0
  shift
  "$mvtool" recogtest "$@" >/dev/null 2>"$work/err" || got=$?
  [ "$got" = "$want" ] || fail "recogtest $* exited $got, not $want: $(cat "$work/err")"
}
expect_exit 2 "$data/samples" --set 00000000000000 --out "$work/refused"
expect_exit 2 "$data/samples" --set 1111 --out "$work/refused"
expect_exit 2 "$work/refused-none" 2>/dev/null
mkdir -p "$work/empty"
expect_exit 2 "$work/empty"

# ----- end to end: 10 kinds x 30 samples -----
printf '[REGION]\r\nMIN_CONTOUR_AREA=1250\r\nMIN_HOLE_AREA=200\r\n' >"$work/half.ini"
"$mvtool" synth-dataset --out "$work/images" --kinds 10 --per-kind 10 --breads 3 --seed 7 --size 800x600 >/dev/null
"$mvtool" samples-from-images "$work/images" "$work/samples" --ini "$work/half.ini" >/dev/null
"$mvtool" recogtest "$work/samples" --workers 4 --json --min-top1 95 >"$work/e2e.json" ||
  fail "recogtest --min-top1 95 failed: $(cat "$work/e2e.json")"
grep -q '"tested": 300' "$work/e2e.json" || fail "not 300 samples tested: $(cat "$work/e2e.json")"
strict=$(sed -nE 's/.*"strict_top1": ([0-9.]+).*/\1/p' "$work/e2e.json")
above=$(awk -v s="$strict" 'BEGIN { printf "%.2f", s + 0.01 }')
if awk -v a="$above" 'BEGIN { exit !(a <= 100) }'; then
  expect_exit 1 "$work/samples" --workers 4 --out "$work/gate" --min-top1 "$above"
fi
echo "recogtest end to end: ok (strict top-1 $strict %)"
