#!/bin/sh
# qir E: a message written locally into a *.MSG area (no Sent bit) goes out to the
# area's downlink, and qir marks it Sent so that it never goes out twice.
set -eu
[ -x "$BIN/qir" ] || exit 0

# Binary fields of a stored-message header: a NUL-padded text, a little-endian word.
text_field() {
  printf '%s' "$1" | head -c "$2"
  head -c $(($2 - $(printf '%s' "$1" | head -c "$2" | wc -c))) /dev/zero
}
word_field() {
  printf "\\$(printf %03o $(($1 % 256)))\\$(printf %03o $(($1 / 256)))"
}
word() {
  od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '
}
# A short decode of an outbound packet.
show_packet() {
  echo "-- $1 ($(wc -c <"$1") bytes)"
  od -An -v -tu1 "$1" | LC_ALL=C awk -f show/packet.awk
}

area=msg/local.chat
mkdir -p "$area"
msg="$area/1.msg"
echo
echo "== A message editor writes $msg into LOCAL.CHAT (as a BBS would): attribute 0x0100"
echo "   (Local), no Sent bit (0x0008), so qir takes it as new local mail"
{
  text_field "Dee Sysop" 36
  text_field "All" 36
  text_field "Hello from the sysop" 72
  text_field "23 Dec 26  09:15:00" 20
  word_field 0                                                    # times read
  word_field 0; word_field 10; word_field 0; word_field 250         # dest node, orig node, cost, orig net
  word_field 250; word_field 2; word_field 2; word_field 0; word_field 0  # dest net, zones, points
  word_field 0; word_field 256; word_field 0                         # reply to, attributes, next reply
  printf 'Welcome to LOCAL.CHAT, our own echo.\r\r--- hand-typed\r * Origin: The demo node (2:250/10)\r\000'
} >"$msg"
echo "   $msg: $(wc -c <"$msg") bytes, attributes $(word "$msg" 186)"

echo
echo "== qir E qir.cfg"
lines=$(cat qir.log 2>/dev/null | wc -l)
rc=0
"$BIN/qir" E qir.cfg >/dev/null || rc=$?
echo "exit code $rc (20: messages were exported, 10: nothing new)"
echo
echo "== What qir E added to qir.log"
tail -n +$((lines + 1)) qir.log | tr -d '\r'

echo
echo "== $msg afterwards: attributes $(word "$msg" 186) (256 Local + 8 Sent: not exported again)"

echo
echo "== The outbound tree: one packet per system, named by net and node in hex"
find out -type f | sort | sed 's/^/   /'
echo "   00fa0014.out is for 2:250/20, the downlink of LOCAL.CHAT (the others came from the"
echo "   toss); qir added the AREA line, SEEN-BY and PATH to the text:"
show_packet out/00fa0014.out
