#!/bin/sh
# tavconf and tavishen: one inbound packet arrives as a zip mail archive, as a mailer
# receives it, and tavishen extracts it into qir's inbound directory before the toss.
set -eu
if [ ! -x "$BIN/tavconf" ] || [ ! -x "$BIN/tavishen" ]; then
  echo "== tavishen: not built, skipping the unpack step"
  exit 0
fi
if ! command -v zip >/dev/null 2>&1 || ! command -v unzip >/dev/null 2>&1; then
  echo "== tavishen: zip and unzip are not installed (Debian packages zip, unzip), skipping the unpack step"
  exit 0
fi

# The directory qir.cfg names as inbound (keywords are case-blind, ';' starts a comment).
inbound=$(awk 'tolower($1) == "inbound" { print $2; exit }' qir.cfg 2>/dev/null || true)
packet=""
if [ -n "$inbound" ] && [ -d "$inbound" ]; then
  packet=$(find "$inbound" -maxdepth 1 -type f -iname '*.pkt' | sort | tail -n 1)
fi
if [ -z "$packet" ]; then
  echo "== tavishen: no packet in the inbound directory of qir.cfg to pack, skipping the unpack step"
  exit 0
fi
name=$(basename "$packet")

mkdir -p unpack/cfg unpack/mail
# Kept aside so the toss step has its packet whatever happens here.
cp "$packet" unpack/original.pkt

echo "== tavconf: the archiver table from TAVISHEN.Cfg (zip, arj and lha as Debian ships them)"
cp TAVISHEN.Cfg unpack/cfg/
(cd unpack/cfg && "$BIN/tavconf" -v)
echo "   unpack/cfg/$(cd unpack/cfg && ls | grep -i '^tavishen.bin$'): $(wc -c <unpack/cfg/tavishen.bin) bytes, 543 per archiver"

echo
echo "== The mailer received $name from our uplink packed in a zip archive"
echo "   (with a README.TXT beside it that must stay inside)"
echo "This is not mail." >unpack/README.TXT
archive=unpack/mail/0000fffe.mo1
zip -q -j "$archive" "$packet" unpack/README.TXT
rm -f "$packet" unpack/README.TXT
ls -l unpack/mail

echo
echo "== tavishen -v unpack/cfg unpack/mail $inbound"
echo "   (-v: each archiver run is shown; without it, as from cron, tavishen says nothing unless something failed,
   and the archiver's own chatter, such as unzip's \"caution: filename not matched\", only then)"
rc=0
"$BIN/tavishen" -v unpack/cfg unpack/mail "$inbound" || rc=$?
echo "exit code $rc"

echo
echo "== The archive directory afterwards (an extracted archive is deleted)"
ls unpack/mail
echo "(end of list)"

if cmp -s unpack/original.pkt "$inbound/$name"; then
  echo "== $name is back in $inbound, byte for byte"
  if find "$inbound" -maxdepth 1 -iname readme.txt | grep -q .; then
    echo "   but README.TXT came out too"
  else
    echo "   and README.TXT did not come out"
  fi
else
  echo "== $name did not come back as it was; putting the original back for the toss step"
  cp unpack/original.pkt "$inbound/$name"
fi
ls "$inbound"
echo
