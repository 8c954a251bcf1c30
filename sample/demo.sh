#!/bin/sh
# The demo: runs the suite on the bundled sample in a scratch copy under the build
# directory and shows what happened.
set -eu
BUILD=${1:-build}
BIN=$(cd "$BUILD/bin" && pwd)
SRC=$(cd "$(dirname "$0")" && pwd)
WORK="$BUILD/demo"
rm -rf "$WORK"
mkdir -p "$WORK"
cp -R "$SRC"/. "$WORK"/
cd "$WORK"

if [ -x "$BIN/qir" ]; then
  echo "== qir I qir.cfg"
  "$BIN/qir" I qir.cfg || echo "(qir exit code $?)"
  echo "== the log qir wrote (qir.log)"
  cat qir.log 2>/dev/null || echo "(no log)"
fi
