#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a while. Usage: scripts/fuzz.sh [seconds-per-target] [target ...]
# Targets are the executables named *Fuzz; seeds come from fuzz/seeds/<target>/,
# the growing corpus stays in <build>/corpus/<target>/. Stops at the first crash
# or the first target that does not build. FUZZ_JOBS bounds the build's jobs.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET="${1:-60}"
shift || true

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTA_FUZZ=ON -DORVANTA_TESTS=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cmake --build "$BUILD_DIR" --target help | sed -n 's/^\([A-Za-z0-9_]*Fuzz\):.*/\1/p' | sort)
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets"; exit 1; }
cmake --build "$BUILD_DIR" --parallel "${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}"

for t in "${targets[@]}"; do
  corpus="$BUILD_DIR/corpus/$t"
  mkdir -p "$corpus" "$BUILD_DIR/crashes"
  seeds=()
  [ -d "$ROOT/fuzz/seeds/$t" ] && seeds=("$ROOT/fuzz/seeds/$t")
  echo "fuzz: $t for ${SECONDS_PER_TARGET}s"
  "$BUILD_DIR/bin/$t" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
    -artifact_prefix="$BUILD_DIR/crashes/$t-" "$corpus" "${seeds[@]}"
done
echo "fuzz: all targets ran clean"
