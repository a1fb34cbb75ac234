#!/usr/bin/env bash
# The main job: build the engine and its command-line host, then run it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target voxmira
./build/tools/voxmira --build-info
