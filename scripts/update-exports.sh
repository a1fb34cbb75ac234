#!/usr/bin/env bash
# Writes src/pyVoxmira.version, the list of symbols the host library exports,
# anew: the symbols that a compile with hidden visibility leaves visible
# (those marked VOXMIRA_API, with what they bring along). Run it after
# adding or removing a mark; the build itself compiles the engine once, with
# default visibility for the tests, and links the host library from the same
# objects through this list. Builds in build-exports/ (the engine and the
# host library only, with the main build's optimisation and no debug
# information, which changes no symbol).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-exports}
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DVOXMIRA_BUILD_TESTS=OFF -DVOXMIRA_EXPORTS_FROM_VISIBILITY=ON >/dev/null
cmake --build "$tree" --target pyVoxmira -j "$(nproc)"
library=$(find "$tree/src" -maxdepth 1 -name 'libpyVoxmira.so.*.*' | head -n 1)
/usr/bin/python3 scripts/write-version-script.py "$library" src/pyVoxmira.version tests/generated/csharp_exports.tsv
echo "update-exports: wrote src/pyVoxmira.version from $library"
