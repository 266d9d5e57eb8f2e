#!/usr/bin/env bash
# ThreadSanitizer run of the threaded code, one area at a time:
#   scripts/tsan-check.sh AREA...        capture engine sound media mainwin app (or all)
#   scripts/tsan-check.sh Program...     the named test programs only
# Configures build-tsan/ (or $BUILD_DIR), builds what the chosen programs need
# ($TSAN_JOBS jobs; the cores, at most 4, unless told) and runs each program
# shuffled; a race report makes a program end with 66, so any report fails
# the run. Programs whose registration says SERIAL (recordings on the real
# clock, and every end-to-end test of the shipped program) run alone; the
# others run side by side, $TSAN_RUN_JOBS at a time (4 unless told), the long
# ones split into shards (SHARDS below) that start first.
# "app" is the shipped program built the same way, driven by its end-to-end
# tests (a race the program reports fails the test through the rig):
# TSAN_APP_TESTS names them (the whole folder is too slow for a routine run).
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-tsan}"
LOG_DIR="$BUILD_DIR/tsan-logs"
cores=$(nproc)
JOBS="${TSAN_JOBS:-$((cores < 4 ? cores : 4))}"
RUN_JOBS="${TSAN_RUN_JOBS:-4}"
# Under the sanitizer on a busy machine (load 60 on 8 cores) these took 96 s,
# 31 s and 32 s.
APP_TESTS=(${TSAN_APP_TESTS-ProgramEndToEndTest OptionsEndToEndTest MovFaultsTest})
# Side-by-side programs that take minutes under the sanitizer, in GoogleTest
# shards of their own: X11EngineGlxTest took 269 s whole (load 55), the rest
# of the engine area 34 s at most.
declare -A SHARDS=([X11EngineGlxTest]=3)

area_dirs() {
  case "$1" in
    capture) echo "capture" ;;
    engine) echo "platform/engine" ;;
    sound) echo "audio platform/wave platform/mixer" ;;
    media) echo "media" ;;
    mainwin|main-window|"main window") echo "mainwin" ;;
    *) return 1 ;;
  esac
}

# "<name> <serial>" for every test program registered in a tests/ folder.
registrations() {
  python3 - "$ROOT/tests/$1/CMakeLists.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for m in re.finditer(r'^\s*orvanta_(program_)?test\(\s*([A-Za-z0-9_]+)([^)]*)\)', text, re.M):
    serial = m.group(1) is not None or re.search(r'\bSERIAL\b', m.group(3)) is not None
    print(m.group(2), 1 if serial else 0)
PY
}

[ $# -gt 0 ] || { echo "usage: $0 capture|engine|sound|media|mainwin|app|all ... or test programs" >&2; exit 2; }
args=("$@")
if [ "${args[*]}" = "all" ]; then args=(capture engine sound media mainwin app); fi
programs=()
declare -A serial=()
for a in "${args[@]}"; do
  if [ "$a" = "app" ]; then
    for p in "${APP_TESTS[@]}"; do programs+=("$p"); serial[$p]=1; done
  elif dirs=$(area_dirs "$a"); then
    for d in $dirs; do
      while read -r name s; do programs+=("$name"); serial[$name]=$s; done < <(registrations "$d")
    done
  else
    # A test program by name: serial when its folder says so.
    programs+=("$a")
    s=$(grep -rlE "orvanta_program_test\($a |orvanta_test\($a .*SERIAL" "$ROOT/tests" | head -n 1)
    serial[$a]=$([ -n "$s" ] && echo 1 || echo 0)
  fi
done
[ ${#programs[@]} -gt 0 ] || { echo "tsan-check: no test programs"; exit 1; }

targets=("${programs[@]}")
for p in "${programs[@]}"; do
  if grep -q "orvanta_program_test($p " "$ROOT/tests/app/CMakeLists.txt"; then
    targets+=(OrvantaZq)
    break
  fi
done

started=$SECONDS
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTA_TESTS=ON -DORVANTA_SANITIZE=thread >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j"$JOBS" --target "${targets[@]}" || exit 1
echo "tsan-check: built ${#programs[@]} programs in $((SECONDS - started)) s"

mkdir -p "$LOG_DIR"
rm -f "$LOG_DIR"/*.result
# run_one <program> [<shard> <shards>]
run_one() {
  local p=$1 i=${2:-0} n=${3:-1} t0=$SECONDS rc races name=$1
  [ "$n" -gt 1 ] && name="$p.$i"
  # What CTest gives every test program.
  QT_QPA_PLATFORM=offscreen ORVANTA_SOURCE_DIR="$ROOT" ORVANTA_BIN_DIR="$BUILD_DIR/bin" \
    GTEST_TOTAL_SHARDS=$n GTEST_SHARD_INDEX=$i \
    timeout 3600 "./$p" --gtest_shuffle >"$LOG_DIR/$name.log" 2>&1
  rc=$?
  races=$(grep -c 'WARNING: ThreadSanitizer' "$LOG_DIR/$name.log")
  echo "$name: exit $rc, $races ThreadSanitizer reports, $((SECONDS - t0)) s" | tee "$LOG_DIR/$name.result"
  [ "$rc" -eq 0 ] || echo failed >>"$LOG_DIR/$name.result"
}
export -f run_one
export ROOT BUILD_DIR LOG_DIR
cd "$BUILD_DIR/bin" || exit 1
# "<program> <shard> <shards>", the sharded programs first.
items=()
results=()
for p in "${programs[@]}"; do
  n=${SHARDS[$p]:-1}
  if [ "${serial[$p]}" != 1 ] && [ "$n" -gt 1 ]; then
    for ((i = 0; i < n; i++)); do items+=("$p $i $n"); results+=("$p.$i"); done
  fi
done
for p in "${programs[@]}"; do
  if [ "${serial[$p]}" != 1 ] && [ "${SHARDS[$p]:-1}" -le 1 ]; then items+=("$p 0 1"); results+=("$p"); fi
done
if [ ${#items[@]} -gt 0 ]; then
  printf '%s\n' "${items[@]}" | xargs -P "$RUN_JOBS" -L 1 bash -c 'run_one "$@"' _
fi
for p in "${programs[@]}"; do
  if [ "${serial[$p]}" = 1 ]; then run_one "$p"; results+=("$p"); fi
done

failed=()
for r in "${results[@]}"; do
  if [ ! -f "$LOG_DIR/$r.result" ] || grep -q '^failed$' "$LOG_DIR/$r.result"; then failed+=("$r"); fi
done
echo "tsan-check: $((SECONDS - started)) s in all"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed (logs in $LOG_DIR): ${failed[*]}"
  exit 1
fi
echo "all ${#programs[@]} programs passed without a ThreadSanitizer report"
