#!/usr/bin/env bash
# Every test program of build/ (or $BUILD_DIR) run whole in one process,
# shuffled and three times over, so that a test that leans on what another
# left behind in the process fails. Programs run four at a time, with the
# environment and the working folder CTest gives them; those CTest runs
# alone (the shipped program on the real clock) run one after the other
# once the rest are done. SHUFFLE_SERIAL=0 leaves those out. Arguments, when
# given, are the programs to run instead of all of them. Logs go to
# $BUILD_DIR/shuffle-logs; the failing programs are printed at the end.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
LOG_DIR="$BUILD_DIR/shuffle-logs"
REPEAT="${SHUFFLE_REPEAT:-3}"
mkdir -p "$LOG_DIR"

# One line per program: serial flag, working folder, environment (its
# settings joined by commas, "-" for none), path. CTest knows them once it has listed its tests.
list=$(cd "$BUILD_DIR" && ctest --show-only=json-v1 | python3 -c '
import json, sys
seen = {}
for t in json.load(sys.stdin)["tests"]:
    if not any(a.startswith("--gtest_filter=") for a in t.get("command", [])):
        continue  # not a GoogleTest program
    exe = t["command"][0]
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if exe not in seen:
        seen[exe] = (int(bool(props.get("RUN_SERIAL")) or bool(props.get("RESOURCE_LOCK"))), props.get("WORKING_DIRECTORY", "."),
                     ",".join(props.get("ENVIRONMENT", [])) or "-")
for exe, (serial, wd, env) in sorted(seen.items()):
    print(serial, wd, env, exe)
') || { echo "ctest could not list the tests of $BUILD_DIR"; exit 1; }

run_one() { # serial wd env exe
  local wd=$2 env=$3 exe=$4 name log started rc
  name=$(basename "$exe")
  log="$LOG_DIR/$name.log"
  started=$SECONDS
  local vars=()
  [ "$env" = - ] || IFS=, read -r -a vars <<<"$env"
  (cd "$wd" && env "${vars[@]}" timeout 3600 "$exe" --gtest_shuffle --gtest_repeat="$REPEAT" >"$log" 2>&1)
  rc=$?
  echo "$name: exit $rc, $((SECONDS - started)) s"
  [ "$rc" -eq 0 ] || echo "$name" >>"$LOG_DIR/failed"
}
export -f run_one
export LOG_DIR REPEAT

rm -f "$LOG_DIR/failed"
wanted() { [ $# -eq 1 ] && return 0; local n; for n in "${@:2}"; do [ "$n" = "$(basename "$1")" ] && return 0; done; return 1; }
parallel_lines=() serial_lines=()
while read -r serial wd env exe; do
  wanted "$exe" "$@" || continue
  if [ "$serial" = 1 ]; then
    [ "${SHUFFLE_SERIAL:-1}" = 0 ] || serial_lines+=("$serial $wd $env $exe")
  else
    parallel_lines+=("$serial $wd $env $exe")
  fi
done <<<"$list"

if [ ${#parallel_lines[@]} -gt 0 ]; then
  printf '%s\n' "${parallel_lines[@]}" | xargs -d '\n' -P 4 -n 1 bash -c 'run_one $1' _
fi
for line in "${serial_lines[@]}"; do
  # shellcheck disable=SC2086
  run_one $line
done

total=$((${#parallel_lines[@]} + ${#serial_lines[@]}))
if [ -s "$LOG_DIR/failed" ]; then
  echo "failed (logs in $LOG_DIR): $(sort "$LOG_DIR/failed" | tr '\n' ' ')"
  exit 1
fi
echo "all $total programs passed shuffled, $REPEAT times each"
