#!/bin/sh
# The demo: runs the suite on the bundled sample in a scratch copy under the build
# directory and shows what happened. Each step of the mail road is one script in
# demo.d/, run in name order in the scratch copy with BIN set to the built programs.
set -eu
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
SRC=$(cd "$(dirname "$0")" && pwd)
WORK="$BUILD/demo"
rm -rf "$WORK"
mkdir -p "$WORK"
cp -R "$SRC"/. "$WORK"/
cd "$WORK"
export BIN

for step in demo.d/*.sh; do
  [ -f "$step" ] || continue
  sh "$step"
done
