#!/usr/bin/env bash
# Starts OrvantaZq from the build tree, building the two programs first when
# they are out of date (and nothing when they are not). The first run installs
# the dependencies and configures a build of the programs only; an existing
# build folder (with or without tests) is used as it is. Arguments go to the
# program.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# The recorder is an X11 program; started without a display it would be
# seen by nobody.
if [ -z "${DISPLAY:-}" ]; then
  echo "run: OrvantaZq needs an X display, and none is set (DISPLAY is empty)." >&2
  echo "run: start it from a desktop session, or give it a virtual one:  xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  "$ROOT/scripts/install-deps.sh"
  GENERATOR=()
  if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
  cmake -S "$ROOT" -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF
fi
# The build tool re-runs CMake by itself when a CMake file changed.
cmake --build "$BUILD_DIR" --parallel "${ORVANTA_JOBS:-$(nproc)}" --target OrvantaZq VT9ExeSetup
exec "$BUILD_DIR/bin/OrvantaZq" "$@"
