#!/bin/sh
# yarp: pack each outbound packet qir left into an archive of its own and name the
# archive in the flow file of the system it is routed to, for the mailer to send.
set -eu
[ -x "$BIN/yarp" ] || exit 0

if [ ! -d out ]; then
  echo
  echo "== yarp: qir made no outbound directory (out/) in this run, so there is nothing to pack"
  exit 0
fi

echo
echo "== The outbound tree before yarp (packets end in .out, .3ut or .but)"
packets=$(find out out.* -type f -iname '*.?ut' 2>/dev/null | sort || true)
if [ -z "$packets" ]; then
  echo "(no outbound packets: qir wrote none in this run, so yarp has nothing to pack)"
else
  echo "$packets"
fi

if ! command -v zip >/dev/null 2>&1; then
  echo "(zip is not installed, the compressor of yarp.cfg; install Debian's zip to pack)"
  exit 0
fi

echo
echo "== yarp -v yarp.cfg"
rc=0
"$BIN/yarp" -v yarp.cfg || rc=$?   # -v: the progress lines, also when the demo is not on a terminal
echo "exit code $rc (0: normal run, 1: usage or configuration error, 2: a packet could not be packed)"

echo
echo "== The log yarp wrote (yarp.log)"
if [ -s yarp.log ]; then tr -d '\r' <yarp.log; else echo "(empty: nothing was packed)"; fi

echo
echo "== Flow files: one line per archive; # tells the mailer to truncate it once sent"
found=no
for flow in $(find out out.* -type f -iname '*.?lo' 2>/dev/null | sort); do
  found=yes
  echo "-- $flow"
  tr -d '\r' <"$flow" | sed 's/^/   | /'
done
[ "$found" = yes ] || echo "(none)"

echo
echo "== Archives: one packet each, named by the counter and the weekday (mo1 ... su1)"
found=no
for archive in $(find out out.* -type f -iname '????????.[mtwfs][ouehra][1-9]' 2>/dev/null | sort); do
  found=yes
  echo "-- $archive"
  if command -v unzip >/dev/null 2>&1; then
    unzip -l "$archive" | sed 's/^/   /'
  else
    ls -l "$archive"
  fi
done
[ "$found" = yes ] || echo "(none)"
