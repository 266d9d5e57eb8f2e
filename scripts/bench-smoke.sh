#!/usr/bin/env bash
# Runs every benchmark once in its smoke mode (a few seconds each, no figures
# judged), so that a bench that no longer builds or aborts is seen. Needs a
# build with -DORVANTA_BENCH=ON in build/ or $BUILD_DIR.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
# On the build's disk: the writers time direct I/O, which tmpfs refuses.
WORK="$BUILD_DIR/bench-smoke"
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
cd "$BUILD_DIR/bin" || exit 1
failed=()
for run in "avi_write --smoke $WORK" "capture_path --smoke $WORK" "e2e_capture --smoke"; do
  name=${run%% *}
  started=$SECONDS
  # shellcheck disable=SC2086 # the words are ours
  timeout 900 ./$run >"$WORK/$name.log" 2>&1
  rc=$?
  echo "bench-smoke: $name exit $rc, $((SECONDS - started)) s"
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$WORK/$name.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench-smoke: failed: ${failed[*]} (logs in $WORK)"
  exit 1
fi
echo "bench-smoke: every benchmark ran"
