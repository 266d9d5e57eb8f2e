#!/usr/bin/env bash
# clang's thread-safety analysis over every source file of the program's own
# libraries, without building them: a clang configuration gives each file's
# compile command, which runs with -fsyntax-only and warnings as errors. Much
# cheaper than a second full build. Usage: scripts/thread-safety-check.sh
# [folder ...] (default: every product folder). JOBS bounds the parallel runs.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${TSA_BUILD_DIR:-$ROOT/build-tsa}"
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(platform core capture media audio mainwin options app setup)

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF -DORVANTA_PCH=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

python3 - "$ROOT" "$BUILD_DIR" "${folders[@]}" >"$BUILD_DIR/tsa-commands.txt" <<'PY'
import json, os, shlex, sys
root, build, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.relpath(entry["file"], root)
    if path.startswith("..") or path.split(os.sep)[0] not in folders:
        continue
    args = shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD"):
            continue
        out.append(a)
    out += ["-fsyntax-only", "-Werror"]
    print(entry["directory"] + "\t" + shlex.join(out))
PY

count=$(wc -l <"$BUILD_DIR/tsa-commands.txt")
echo "thread-safety: $count files"
# Each line: the folder to run in, a tab, the command.
failed=0
while IFS=$'\t' read -r dir cmd; do
  printf '%s\0%s\0' "$dir" "$cmd"
done <"$BUILD_DIR/tsa-commands.txt" |
  xargs -0 -n 2 -P "${JOBS:-$(nproc)}" sh -c 'cd "$0" && eval "$1"' || failed=1
[ "$failed" -eq 0 ] || { echo "thread-safety: warnings (above)"; exit 1; }
echo "thread-safety: clean"
