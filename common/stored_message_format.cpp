/*
 * Converts the 190-byte *.MSG header to and from StoredMessageHeader, one field at a time. The two
 * functions mirror each other, so a change of a field in one needs the same change in the other.
 */
#include "common/stored_message_format.h"

namespace ftn {
using namespace stored_msg;

StoredMessageHeader parse_stored_header(Bytes b) {
    StoredMessageHeader h;
    h.from = get_fixed(b, kFrom, kFromWidth);
    h.to = get_fixed(b, kTo, kToWidth);
    h.subject = get_fixed(b, kSubject, kSubjectWidth);
    h.date = get_fixed(b, kDate, kDateWidth);
    h.times_read = get_u16(b, kTimesRead);
    // Mind the order in the file: the destination comes before the origin for nodes, zones and
    // points, but after it for nets.
    h.dest_node = get_u16(b, kDestNode);
    h.orig_node = get_u16(b, kOrigNode);
    h.cost = get_u16(b, kCost);
    h.orig_net = get_u16(b, kOrigNet);
    h.dest_net = get_u16(b, kDestNet);
    h.dest_zone = get_u16(b, kDestZone);
    h.orig_zone = get_u16(b, kOrigZone);
    h.dest_point = get_u16(b, kDestPoint);
    h.orig_point = get_u16(b, kOrigPoint);
    h.reply_to = get_u16(b, kReplyTo);
    h.attributes = get_u16(b, kAttributes);
    h.next_reply = get_u16(b, kNextReply);
    return h;
}

StoredMessageBytes serialize_stored_header(const StoredMessageHeader& h) {
    // The four text fields fill bytes 0 to 163 and the thirteen words bytes 164 to 189, so the
    // fields leave no gap between them.
    StoredMessageBytes out{};
    MutableBytes b(out);
    put_fixed(b, kFrom, kFromWidth, h.from);
    put_fixed(b, kTo, kToWidth, h.to);
    put_fixed(b, kSubject, kSubjectWidth, h.subject);
    put_fixed(b, kDate, kDateWidth, h.date);
    put_u16(b, kTimesRead, h.times_read);
    put_u16(b, kDestNode, h.dest_node);
    put_u16(b, kOrigNode, h.orig_node);
    put_u16(b, kCost, h.cost);
    put_u16(b, kOrigNet, h.orig_net);
    put_u16(b, kDestNet, h.dest_net);
    put_u16(b, kDestZone, h.dest_zone);
    put_u16(b, kOrigZone, h.orig_zone);
    put_u16(b, kDestPoint, h.dest_point);
    put_u16(b, kOrigPoint, h.orig_point);
    put_u16(b, kReplyTo, h.reply_to);
    put_u16(b, kAttributes, h.attributes);
    put_u16(b, kNextReply, h.next_reply);
    return out;
}

}  // namespace ftn
