#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build the
# plug-in and its command-line host, and render the demo phrase to
# out/demo.wav with its picture out/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
mkdir -p out
build/tools/kavo60-render --demo -o out/demo.wav --plot out/demo.png
echo "Rendered out/demo.wav and out/demo.png; the plug-in is build/Kavo60.so"
