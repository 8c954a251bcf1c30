#!/bin/sh
# qir and news: a news batch from our news server is tossed into the news area FIDO.NEWS and
# goes on to the area's links; a message written there goes out to the news server as an
# article of a news batch.
set -eu
[ -x "$BIN/qir" ] || exit 0

field() {
  dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr -d '\000'
}
word() {
  od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '
}
text_field() {
  printf '%s' "$1" | head -c "$2"
  head -c $(($2 - $(printf '%s' "$1" | head -c "$2" | wc -c))) /dev/zero
}
word_field() {
  printf "\\$(printf %03o $(($1 % 256)))\\$(printf %03o $(($1 / 256)))"
}
show_packet() {
  echo "-- $1 ($(wc -c <"$1") bytes)"
  od -An -v -tu1 "$1" | LC_ALL=C awk -f show/packet.awk
}
new_log_lines() {
  tail -n +$(($1 + 1)) qir.log | tr -d '\r'
}

echo
echo "== Our news server news.example (the news link i2:250/99 of FIDO.NEWS) sends a news batch:"
echo "   two articles, each after a \"#! rnews\" line that counts its bytes; the second is"
echo "   cross-posted to a group that is not carried here"
cp news/00000001.bag inbound/
sed 's/^/   | /' inbound/00000001.bag

echo
echo "== qir I qir.cfg"
lines=$(wc -l <qir.log)
rc=0
"$BIN/qir" I qir.cfg >/dev/null || rc=$?
echo "exit code $rc (the batch is deleted once read: $(ls inbound | grep -ci '\.bag$' || true) left)"
new_log_lines "$lines"

echo
echo "== FIDO.NEWS (msg/fido.news): one message per article, its header lines kept as RFC-"
echo "   kludges (shown with @) so that they go out again as they came"
for msg in msg/fido.news/*.msg; do
  echo "   $msg"
  echo "     From: $(field "$msg" 0 36)  ($(word "$msg" 178):$(word "$msg" 172)/$(word "$msg" 168), from the trans line)"
  echo "     Subj: $(field "$msg" 72 72)"
  echo "     Date: $(field "$msg" 144 20)"
  dd if="$msg" bs=1 skip=190 2>/dev/null | tr -d '\000' | tr '\001\r' '@\n' | sed 's/^/       | /'
done

echo
echo "== The cross-post's other group went to bad mail, as a packet that can be tossed again"
echo "   once the area exists (the article came from a system the trans lines know)"
grep "alt.not.carried.here\|Area doesn't exist" qir.log | tail -n 1 | tr -d '\r' | sed 's/^/   /'

echo
echo "== In a news area every link gets what is placed there: the FTN downlink 2:250/20 as"
echo "   echomail, and the news server its own articles back (it drops them by Message-ID),"
echo "   the Path header begun with our news name"
show_packet out/00fa0014.out
echo "-- out/00fa0063.but ($(wc -c <out/00fa0063.but) bytes)"
sed 's/^/   | /' out/00fa0063.but

area=msg/fido.news
last=$(ls "$area" | sed 's/\.msg$//' | sort -n | tail -n 1)
msg="$area/$((last + 1)).msg"
echo
echo "== A message editor writes $msg into FIDO.NEWS (Local, no Sent bit)"
{
  text_field "Dee Sysop" 36
  text_field "All" 36
  text_field "Re: Hello from Usenet" 72
  text_field "23 Dec 26  09:15:00" 20
  word_field 0
  word_field 0; word_field 10; word_field 0; word_field 250
  word_field 250; word_field 2; word_field 2; word_field 0; word_field 0
  word_field 0; word_field 256; word_field 0
  printf '\001MSGID: 2:250/10 6a1f0100\r\001PID: hand-typed\rHello Una, and welcome to FidoNet.\r\r--- hand-typed\r * Origin: The demo node (2:250/10)\r\000'
} >"$msg"

echo
echo "== qir E qir.cfg"
lines=$(wc -l <qir.log)
size=$(wc -c <out/00fa0063.but)
rc=0
"$BIN/qir" E qir.cfg >/dev/null || rc=$?
echo "exit code $rc"
new_log_lines "$lines"

echo
echo "== The article it became, appended to out/00fa0063.but: headers made from the message"
echo "   (our news name f10.n250.z2.fidonet.org, Message-ID from the MSGID), kludges as X- headers"
tail -c +$((size + 1)) out/00fa0063.but | sed 's/^/   | /'
