# Prints a Type 2 packet for a reader: its header, then each packed message with its text
# (CR as a line end, kludge lines shown with @). Input: the bytes as `od -An -v -tu1` gives
# them, one decimal number per byte. Run with LC_ALL=C.
function u16(i) { return b[i] + 256 * b[i + 1] }
# The NUL-terminated string at `at`; `next_at` is set past its NUL.
function str(at,    s) {
  s = ""
  while (at < n && b[at] != 0) { s = s sprintf("%c", b[at]); at++ }
  next_at = at + 1
  return s
}
{ for (i = 1; i <= NF; i++) b[n++] = $i + 0 }
END {
  if (n < 58) { print "   (not a packet: " n " bytes)"; exit }
  if (u16(16) == 2 || u16(16) == 3) {
    kind = u16(16) == 2 ? "Type 2.2" : "Type 2.3"
    from = u16(34) ":" u16(20) "/" u16(0) "." u16(4) " (" str(38) ")"
    to = u16(36) ":" u16(22) "/" u16(2) "." u16(6) " (" str(46) ")"
  } else if (u16(44) % 2 == 1) {
    kind = "Type 2+"
    from = u16(46) ":" u16(20) "/" u16(0) "." u16(50)
    to = u16(48) ":" u16(22) "/" u16(2) "." u16(52)
  } else {
    kind = "Type 2.0"
    from = u16(34) ":" u16(20) "/" u16(0)
    to = u16(36) ":" u16(22) "/" u16(2)
  }
  pw = str(26)
  printf "   packet header: %s, from %s to %s, password %s\n", kind, from, to, pw == "" ? "none" : "set"
  at = 58
  count = 0
  while (at + 2 <= n) {
    if (u16(at) == 0) { printf "   end of packet (two zero bytes) after %d message(s)\n", count; exit }
    fixed = b[at + 1] == 3 ? 40 : 14
    count++
    printf "   message %d: net/node %d/%d -> %d/%d, attributes 0x%04x, date \"%s\"\n", count,
           u16(at + 6), u16(at + 2), u16(at + 8), u16(at + 4), u16(at + 10), str(at + fixed)
    at += fixed + 20
    to_name = str(at); at = next_at
    from_name = str(at); at = next_at
    subject = str(at); at = next_at
    text = str(at); at = next_at
    printf "     From: %s  To: %s  Subj: %s\n", from_name, to_name, subject
    gsub(/\001/, "@", text)
    lines = split(text, line, "\r")
    for (i = 1; i <= lines; i++) if (i < lines || line[i] != "") printf "       | %s\n", line[i]
  }
  print "   (the packet ends without its terminator)"
}
