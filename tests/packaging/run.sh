#!/bin/sh
# The packaging test. Installs the built program into a temporary prefix and checks the installed
# tree, the installed program and the .deb and .rpm (packages.test.mjs); then plays the main
# videos from the installed resource directory with the end-to-end check, through the test
# launcher installed beside the program for this run only and started through a link.
# Usage, under an X server: run.sh <build dir>
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

cmake --install "$build" --prefix "$work/prefix" >/dev/null || exit 1
# The .deb is installed on this machine: one such run at a time, whichever work tree it is from.
BUILD_DIR=$build PREFIX=$work/prefix WORK=$work \
  flock /run/lock/quillorentv1-packaging-test.lock \
  node --test --test-reporter=spec "$here/packages.test.mjs"
packages=$?

cmake --install "$build" --prefix "$work/prefix" --component e2e_launcher >/dev/null || exit 1
mkdir "$work/links"
ln -s "$work/prefix/lib/quillorentv1/quillorent-launcher" "$work/links/quillorent-launcher"
APP_LAUNCHER=$work/links/quillorent-launcher \
  node --test --test-reporter=spec "$here/../e2e/pages_video.test.mjs"
video=$?

[ "$packages" -eq 0 ] && [ "$video" -eq 0 ]
