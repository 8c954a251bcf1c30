#!/bin/sh
# qir I: toss the inbound packets into the message bases.
set -eu
[ -x "$BIN/qir" ] || exit 0
echo "== qir I qir.cfg"
"$BIN/qir" I qir.cfg || echo "(qir exit code $?)"
echo "== the log qir wrote (qir.log)"
cat qir.log 2>/dev/null || echo "(no log)"
