#!/bin/sh
# qir I and qir F: our downlink asks the area manager for an echo by netmail; qir saves the
# request for the area manager (another program), which leaves its answers as response
# files; qir F sends them: a netmail back to the downlink and a notice posted in LOCAL.CHAT.
set -eu
[ -x "$BIN/qir" ] || exit 0

show_packet() {
  echo "-- $1 ($(wc -c <"$1") bytes)"
  od -An -v -tu1 "$1" | LC_ALL=C awk -f show/packet.awk
}
new_log_lines() {
  tail -n +$(($1 + 1)) qir.log | tr -d '\r'
}

mkdir -p fix
echo
echo "== Our downlink 2:250/20 (Cai) sends a netmail to \"Areafix\": subject = its password,"
echo "   text \"+FIDO.TEST\" (connect me to FIDO.TEST)"
cp areafix/00000003.pkt inbound/
ls -l inbound

echo
echo "== qir I qir.cfg"
lines=$(wc -l <qir.log)
rc=0
"$BIN/qir" I qir.cfg >/dev/null || rc=$?
echo "exit code $rc"
new_log_lines "$lines"

echo
echo "== The request qir saved for the area manager in fix/ (to, from, origin, subject, text;"
echo "   the subject line holds the password and is not shown here)"
for f in fix/*.dat; do
  [ -f "$f" ] || continue
  echo "-- $f"
  tr -d '\n' <"$f" | tr '\001\r' '@\n' | sed '4s/.*/(password)/; s/^/   | /'
done

echo
echo "== The area manager answers with two response files in fix/ (items: IN <tag> for echomail"
echo "   or anything else for netmail; addresses; from; to; subject; then the text)"
printf 'OUT\r\n2:250/20.0@fidonet\r\nAreafix\r\nCai Downlink\r\nYour AreaFix request\r\nFIDO.TEST: connected.\r\n' >fix/00000001.res
printf 'IN LOCAL.CHAT\r\n2:250/20.0@fidonet\r\n\r\nAll\r\n\r\nCai Downlink (2:250/20) now reads FIDO.TEST.\r\n' >fix/00000002.res
for f in fix/*.res; do
  echo "-- $f"
  tr -d '\r' <"$f" | sed 's/^$/(empty: the default)/; s/^/   | /'
done

echo
echo "== qir F qir.cfg"
lines=$(wc -l <qir.log)
rc=0
"$BIN/qir" F qir.cfg >/dev/null || rc=$?
echo "exit code $rc"
new_log_lines "$lines"

echo
echo "== fix/ afterwards: the response files are gone, the request stays for the area manager"
ls fix

echo
echo "== The packet for 2:250/20: the exported LOCAL.CHAT message from qir E, then the"
echo "   netmail answer (Local+Sent+Crash, 0x010a) and the LOCAL.CHAT notice from qir F"
show_packet out/00fa0014.out

echo
echo "== The notice is also stored in LOCAL.CHAT: msg/local.chat holds $(ls msg/local.chat | tr '\n' ' ')"
