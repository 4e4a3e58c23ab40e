#!/usr/bin/env bash
# mvtool pos-import on every golden link folder leaves the expected tree
# (item master, generations, import archive, link folder; no "Tmp/Comp"),
# and mvtool plu-export writes the golden PLU file.
#   pos_import_end_to_end.sh MVTOOL TESTDATA WORK
set -euo pipefail
mvtool=$1
data=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files an import may leave, relative to the case folder's layout.
tree() {
  (cd "$1" && find root link -type f 2>/dev/null |
     grep -E '^(root/ItemMaster\.csv|root/#ItemMaster_[0-9]+\.csv|root/Log/Import/.*|link/.*)$' | LC_ALL=C sort)
}

for case_dir in "$data"/import/*/; do
  name=$(basename "$case_dir")
  out="$work/$name"
  mkdir -p "$out/root" "$out/link"
  [ -d "$case_dir/given/root" ] && cp -R "$case_dir/given/root/." "$out/root/"
  [ -d "$case_dir/given/link" ] && cp -R "$case_dir/given/link/." "$out/link/"
  # The golden roots were never started (no "Miravel.ini"): Japanese terminals.
  "$mvtool" pos-import --root "$out/root" --link "$out/link" --link-type "$(cat "$case_dir/link-type")" \
    --language 0 >"$out.txt" || fail "$name: pos-import failed: $(cat "$out.txt")"
  grep -q '^result: 1' "$out.txt" || fail "$name: no result line"
  [ -e "$out/root/Tmp/Comp" ] && fail "$name: Tmp/Comp was left"
  [ "$(tree "$out")" = "$(tree "$case_dir/expected")" ] ||
    fail "$name: other files than expected: $(diff <(tree "$case_dir/expected") <(tree "$out") || true)"
  while read -r f; do
    cmp -s "$out/$f" "$case_dir/expected/$f" || fail "$name: $f differs"
  done < <(tree "$out")
done

# A change list prints its count line; a second run finds no file.
grep -q 'update' "$work/standard_cp932.txt" || fail "no count line printed"
if "$mvtool" pos-import --root "$work/standard_cp932/root" --link "$work/standard_cp932/link" \
     --link-type STANDARD >"$work/again.txt"; then
  fail "a second import without a file succeeded"
fi

# An English MVPOS terminal's root (its first start wrote the dollar as the
# money unit): the POS's hundredths are read in the terminal's unit without
# --language; the flag still overrides the root's language.
en_case=$work/mvpos_english_files
mkdir -p "$en_case/link"
"$mvtool" init-root "$en_case/root" --language 1 >/dev/null
for run in "|1.20" "--language 0|120.00" "--language 1|1.20"; do
  flag=${run%%|*}
  price=${run#*|}
  printf '%s\r\n' '00001 0000' '1,100,Bagel,,120' >"$en_case/link/PLUFUPDT20240501090000.csv"
  # shellcheck disable=SC2086
  "$mvtool" pos-import --root "$en_case/root" --link "$en_case/link" --link-type MVPOS $flag >"$en_case.txt" 2>&1 ||
    fail "English MVPOS import ($flag): $(cat "$en_case.txt")"
  master=$(iconv -f UTF-16 -t UTF-8 "$en_case/root/ItemMaster.csv")
  grep -q "^\"100\",\"Bagel\",\"Bagel\",\"$price\"," <<<"$master" ||
    fail "English MVPOS import (${flag:-no --language}): the price is not $price: $master"
done

# The language both commands take from the root's money unit: the units the
# program writes ("￥" Japanese or Korean, "＄" English); a root never started
# (no "Miravel.ini") or a unit the program never writes (edited by hand, or
# removed) is refused with a word on --language, and nothing is written. Each
# says on stderr which language it took and from what.
units=$work/units
settings_with_unit() {  # settings_with_unit FILE UNIT|(missing)
  { printf '\xff\xfe'
    if [ "$2" = "(missing)" ]; then printf '[MASTER]\r\nDECIMAL_PLACES=2\r\n'
    else printf '[MASTER]\r\nMONETARY_UNIT=%s\r\n' "$2"; fi | iconv -f UTF-8 -t UTF-16LE; } >"$1"
}
# unit | language taken (- refused) | --language given | price imported
n=0
for row in "￥|0||120.00" "\\|-||" "＄|1||1.20" "\$|-||" "£|-||" "US\$|-||" "(missing)|-||" "(no file)|-||" \
           "(no file)|0|--language 0|120.00" \
           "£|1|--language 1|1.20"; do
  IFS='|' read -r unit want flag price <<<"$row"
  for command in pos-import plu-export; do
    n=$((n + 1))
    case_dir=$units/$n-$command
    mkdir -p "$case_dir/root" "$case_dir/link" "$case_dir/out"
    [ "$unit" = "(no file)" ] || settings_with_unit "$case_dir/root/Miravel.ini" "$unit"
    echo "old" >"$case_dir/out/Plu.txt"
    if [ "$command" = pos-import ]; then
      printf '%s\r\n' '00001 0000' '1,100,Bagel,,120' >"$case_dir/link/PLUFUPDT20240501090000.csv"
      set -- pos-import --root "$case_dir/root" --link "$case_dir/link" --link-type MVPOS
    else
      cp "$data/plu_export_master.csv" "$case_dir/root/ItemMaster.csv"
      set -- plu-export --root "$case_dir/root" --out "$case_dir/out" --yes
    fi
    status=0
    # shellcheck disable=SC2086
    "$mvtool" "$@" $flag >"$case_dir/stdout" 2>"$case_dir/stderr" || status=$?
    said=$(cat "$case_dir/stderr")
    where="$command, unit $unit${flag:+ $flag}"
    if [ "$want" = - ]; then
      [ "$status" -eq 2 ] || fail "$where: exit $status, not refused: $said"
      grep -q -- '--language N' "$case_dir/stderr" || fail "$where: the refusal does not name --language: $said"
      case $unit in
        "(missing)") grep -qF "has no money unit" "$case_dir/stderr" ;;
        "(no file)") grep -qF "Miravel.ini is not there" "$case_dir/stderr" ;;
        *) grep -qF "$unit" "$case_dir/stderr" ;;
      esac || fail "$where: the refusal does not say what the root lacks: $said"
      [ "$unit" != "(no file)" ] || [ ! -e "$case_dir/root/Miravel.ini" ] || fail "$where: a Miravel.ini was written"
      [ ! -e "$case_dir/root/ItemMaster.csv" ] || [ "$command" = plu-export ] || fail "$where: an item master was written"
      [ "$(cat "$case_dir/out/Plu.txt")" = old ] || fail "$where: Plu.txt was written"
      continue
    fi
    [ "$status" -eq 0 ] || fail "$where: exit $status: $said $(cat "$case_dir/stdout")"
    name=$([ "$want" = 1 ] && echo English || echo Japanese)
    from=$(if [ -n "$flag" ]; then echo "from --language"; else echo "from the money unit \"$unit\" in"; fi)
    grep -qF "mvtool $command: language $want ($name), $from" "$case_dir/stderr" ||
      fail "$where: no word of the language taken: $said"
    if [ "$command" = pos-import ]; then
      grep -q "^\"100\",\"Bagel\",\"Bagel\",\"$price\"," <(iconv -f UTF-16 -t UTF-8 "$case_dir/root/ItemMaster.csv") ||
        fail "$where: the price is not $price"
    fi
  done
done

# An English MVPOS terminal in database mode: its item table keeps the POS's
# hundredths. A change list naming Bagel alone leaves Roll's price as the
# table had it, and the generation backup holds the terminal's unit.
db_case=$work/mvpos_english_database
mkdir -p "$db_case/root" "$db_case/link" "$db_case/lock"
export FIREBIRD_LOCK=$db_case/lock
{ printf '\xff\xfe'
  printf '[DATABASE]\r\nDB_USED=1\r\nSERVER_NAME=\r\n[MASTER]\r\nMONETARY_UNIT=＄\r\nDECIMAL_PLACES=2\r\n' |
    iconv -f UTF-8 -t UTF-16LE; } >"$db_case/root/Miravel.ini"
"$mvtool" create-db "$db_case/root/Miravel.fdb" --schema "$data/../../../db/schema.sql" >"$db_case.txt" 2>&1 || fail "create-db: $(cat "$db_case.txt")"
db_import() {
  printf '%s\r\n' "$2" "${@:3}" >"$db_case/link/$1"
  "$mvtool" pos-import --root "$db_case/root" --link "$db_case/link" --link-type MVPOS \
    >"$db_case.txt" 2>&1 || fail "English MVPOS database import of $1: $(cat "$db_case.txt")"
}
db_import PLUFUPDT20240501090000.csv '00002 0000' '1,100,Bagel,,120' '1,200,Roll,,5000'
db_import PLUDELTA20240501100000.csv '00001 0000' '1,100,Bagel,,15000'
table=$(printf "SET HEADING OFF;\nSELECT ITEM_CODE || '=' || CAST(UNIT_PRICE AS INTEGER) FROM MV_ITEM ORDER BY ITEM_CODE;\n" |
          isql-fb -q -user SYSDBA "$db_case/root/Miravel.fdb" | tr -d ' \r' | grep .)
[ "$table" = $'100=15000\n200=5000' ] || fail "English MVPOS database: the item table after a change list: $table"
grep -q '"200","Roll","Roll","50.00"' <(iconv -f UTF-16 -t UTF-8 "$db_case/root/#ItemMaster_01.csv") ||
  fail "English MVPOS database: the backup does not hold the terminal's unit: $(iconv -f UTF-16 -t UTF-8 "$db_case/root/#ItemMaster_01.csv")"
unset FIREBIRD_LOCK

# plu-export: refused without --yes (the old file stays), golden with it.
mkdir -p "$work/export/root" "$work/export/out"
cp "$data/plu_export_master.csv" "$work/export/root/ItemMaster.csv"
echo "old" >"$work/export/out/Plu.txt"
if "$mvtool" plu-export --root "$work/export/root" --out "$work/export/out" --language 0 >/dev/null 2>&1; then
  fail "plu-export without --yes cut a long name"
fi
[ "$(cat "$work/export/out/Plu.txt")" = "old" ] || fail "a refused export touched Plu.txt"
"$mvtool" plu-export --root "$work/export/root" --out "$work/export/out" --yes --language 0 >/dev/null
cmp -s "$work/export/out/Plu.txt" "$data/plu_export_golden.txt" || fail "Plu.txt differs from the golden file"
echo "pos import end to end: ok"
