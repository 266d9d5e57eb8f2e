#!/usr/bin/env bash
# ThreadSanitizer run of the threaded areas: capture, engine, sound, media and
# the main window, and then the shipped program itself, built the same way,
# driven by its end-to-end tests (a race the program reports fails the test
# through the rig). Configures build-tsan/, builds those programs (at most
# three jobs) and runs each one shuffled; a race report makes its program end
# with 66, so any report fails the run. Arguments, when given, are the test
# programs to run instead of all of them (e.g. FrameTickTest AviCaptureEndToEndTest).
# TSAN_APP_TESTS names the end-to-end programs of tests/app to run (empty:
# none); the whole folder is too slow for a routine run.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-tsan}"
LOG_DIR="$BUILD_DIR/tsan-logs"

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for dir in capture platform/engine audio media mainwin; do
    while read -r name; do
      programs+=("$name")
    done < <(sed -n 's/^ *orvanta_test(\([A-Za-z0-9_]*\).*/\1/p' "$ROOT/tests/$dir/CMakeLists.txt")
  done
fi

# Under the sanitizer on a busy machine (load 60 on 8 cores) these took 96 s,
# 31 s and 32 s.
app_programs=(${TSAN_APP_TESTS-ProgramEndToEndTest OptionsEndToEndTest MovFaultsTest})
if [ $# -eq 0 ]; then
  programs+=("${app_programs[@]}")
fi
targets=("${programs[@]}")
for p in "${programs[@]}"; do
  if grep -q "orvanta_program_test($p " "$ROOT/tests/app/CMakeLists.txt"; then
    targets+=(OrvantaZq)
    break
  fi
done

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTA_TESTS=ON -DORVANTA_SANITIZE=thread >/dev/null || exit 1
cmake --build "$BUILD_DIR" -j3 --target "${targets[@]}" || exit 1

mkdir -p "$LOG_DIR"
failed=()
cd "$BUILD_DIR/bin"
for p in "${programs[@]}"; do
  # What CTest gives every test program.
  started=$SECONDS
  QT_QPA_PLATFORM=offscreen ORVANTA_SOURCE_DIR="$ROOT" ORVANTA_BIN_DIR="$BUILD_DIR/bin" \
    timeout 3600 "./$p" --gtest_shuffle >"$LOG_DIR/$p.log" 2>&1
  rc=$?
  races=$(grep -c 'WARNING: ThreadSanitizer' "$LOG_DIR/$p.log")
  echo "$p: exit $rc, $races ThreadSanitizer reports, $((SECONDS - started)) s"
  [ "$rc" -eq 0 ] || failed+=("$p")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed (logs in $LOG_DIR): ${failed[*]}"
  exit 1
fi
echo "all ${#programs[@]} programs passed without a ThreadSanitizer report"
