#!/bin/sh
# qir I: toss the inbound packets into the message bases, then show what it wrote.
set -eu
[ -x "$BIN/qir" ] || exit 0

# The printable part of a fixed-width, NUL-padded field: field FILE OFFSET WIDTH.
field() {
  dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr -d '\000'
}
# A little-endian 16-bit word: word FILE OFFSET.
word() {
  od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '
}

echo "== The inbound directory: two Type 2.2 packets from our uplink 2:250/1"
echo "   00000001.pkt: a FIDO.TEST echo message, one for NO.SUCH.AREA (not carried"
echo "                 here) and a netmail to our sysop"
echo "   00000002.pkt: the same FIDO.TEST message again (a duplicate) and a reply"
ls -l inbound

echo
echo "== qir I qir.cfg"
rc=0
"$BIN/qir" I qir.cfg >/dev/null || rc=$?
echo "exit code $rc (20: messages were tossed, 10: nothing to do, 1: usage or configuration, 2: ended on an error)"

echo
echo "== The log qir wrote (qir.log)"
cat qir.log 2>/dev/null | tr -d '\r' || echo "(no log)"

echo
echo "== The inbound directory afterwards (tossed packets are deleted)"
ls inbound
echo "(end of list)"

echo
echo "== The *.MSG areas (numbering starts at 3.msg)"
for area in msg/*; do
  [ -d "$area" ] || continue
  echo "-- $area: $(ls "$area" | tr '\n' ' ')"
  for msg in "$area"/*.msg; do
    [ -f "$msg" ] || continue
    echo "   $msg"
    echo "     From: $(field "$msg" 0 36)  ($(word "$msg" 178):$(word "$msg" 172)/$(word "$msg" 168).$(word "$msg" 182))"
    echo "     To:   $(field "$msg" 36 36)  ($(word "$msg" 176):$(word "$msg" 174)/$(word "$msg" 166).$(word "$msg" 180))"
    echo "     Subj: $(field "$msg" 72 72)"
    echo "     Date: $(field "$msg" 144 20)   Attributes: $(word "$msg" 186) (8 = Sent: not exported again)"
    echo "     Text (kludge lines start with @):"
    dd if="$msg" bs=1 skip=190 2>/dev/null | tr -d '\000' | tr '\001\r' '@\n' | sed 's/^/       | /'
  done
done

echo
echo "== Bad mail (each file is a one-message packet that can be tossed again)"
for f in bad/*; do
  [ -f "$f" ] || continue
  echo "-- $f: $(wc -c <"$f") bytes, subject \"$(dd if="$f" bs=1 skip=72 2>/dev/null | tr '\000' '\n' | sed -n 4p)\""
done
echo "   .bkt: no area took the message; .dkt: a copy of a duplicate"

echo
echo "== The dupe file of FIDO.TEST: one 9-byte key per message seen"
od -An -tx1 -w9 fido_test.dup
