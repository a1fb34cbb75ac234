#!/usr/bin/env bash
# Shows the OpenGL renderer that the GL tests will get under Xvfb, and fails
# loudly when its compatibility profile is below 4.5.
set -euo pipefail
info=$(xvfb-run -a -s "-screen 0 1280x1024x24" glxinfo -B)
echo "$info"
version=$(echo "$info" | sed -n 's/^ *Max compat profile version: *\([0-9.]*\).*/\1/p')
if [ -z "$version" ]; then
  version=$(echo "$info" | sed -n 's/^OpenGL version string: *\([0-9.]*\).*/\1/p')
fi
major=${version%%.*}; minor=${version#*.}; minor=${minor%%.*}
if [ -z "$version" ] || [ "$major" -lt 4 ] || { [ "$major" -eq 4 ] && [ "$minor" -lt 5 ]; }; then
  echo "check-gl: OpenGL compatibility profile ${version:-unknown} is below 4.5; the GL tests need 4.5" >&2
  exit 1
fi
echo "check-gl: OpenGL compatibility profile $version"
