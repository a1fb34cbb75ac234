#!/usr/bin/env bash
# The main job: build the engine and its command-line host, show the build
# information, convert a small real image series into a project, print the
# project's summary and render the project's volume to a PNG.
#
# The default series is a CT series of five 16 x 16 slices (reduced from a
# clinical scan) that python3-pydicom ships among its test files. Another
# series can be named: bash scripts/run-main.sh <image file> [parent folder]
#
# Rendering needs an X display with OpenGL 4.5 (Mesa's llvmpipe will do);
# without DISPLAY the render step runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target voxmira
echo "The command-line host is $PWD/build/tools/voxmira"
./build/tools/voxmira --build-info

name=
if (($# >= 1)); then
  image=$1
else
  name=CT5N
  series=$(/usr/bin/python3 -c 'import os, pydicom.data; print(os.path.join(os.path.dirname(pydicom.data.__file__), "test_files", "dicomdirtests", "98892001", "CT5N"))')
  # Any slice names the series; the engine finds the others beside it.
  image=$(find "$series" -maxdepth 1 -type f | sort | head -n 1)
fi
if [ -z "$name" ]; then
  # voxmira names the project after the file when no name is given.
  file=$(basename "$image")
  name=${file%.*}
fi
if (($# >= 2)); then
  parent=$2
  # A folder of the user's is never emptied: a project of that name from an
  # earlier run stays, and this run's project takes the next free name.
  if [ -e "$parent/$name" ] || [ -e "$parent/$name.png" ]; then
    base=$name
    number=2
    while [ -e "$parent/${base}_$number" ] || [ -e "$parent/${base}_$number.png" ]; do number=$((number + 1)); done
    name=${base}_$number
    echo "$parent/$base exists from an earlier run; this run's project is $parent/$name"
  fi
else
  # The job's own output folder holds only what the last run made.
  parent=build/main-job
  if [ -e "$parent" ]; then
    echo "Replacing $parent (the previous run's project and picture)"
    rm -rf "$parent"
  fi
  # voxmira refuses a parent folder that does not exist, as cp and mv do.
  mkdir -p "$parent"
fi

echo
./build/tools/voxmira convert "$image" "$parent" --name "$name"
echo
./build/tools/voxmira info "$parent/$name/$name.vxg"
echo
picture="$parent/$name.png"
render=(./build/tools/voxmira render "$parent/$name/$name.vxg" "$picture")
if [ -n "${DISPLAY:-}" ]; then
  "${render[@]}"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "${render[@]}"
fi
echo
echo "The project is $parent/$name/$name.vxg; its picture is $picture"
