#pragma once
// The writer of news batches: the message in hand as one RFC-822 article, appended to the
// link's batch after a "#! rnews" line that counts its bytes. Its header lines come from
// the kludges of the text (a news article's own headers travel as "\x01RFC-" kludges, so
// they go out as they came in) and, where no kludge gives one, from the message's fields.
// Plugged into the packet writer as the kind writer of news links.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ftn_address.h"
#include "tosser/export/packet_writer.h"

namespace qir {

// The name of an FTN system on the news side: the name of the translation record whose
// first address is `a` with `domain` (case ignored), otherwise
// "p<point>.f<node>.n<net>.z<zone>.<domain>.org" (without the "p" part for point 0, the
// domain's first letter in lower case). An empty domain is taken as "fidonet", as a MSGID
// without a domain is.
std::string news_name(const RunContext& ctx, const ftn::FtnAddress& a, std::string_view domain);

// Is `id` a Message-ID a news server takes: "<left@right>" in printable ASCII, no blank,
// no further '<' or '>', neither side empty?
bool is_valid_message_id(std::string_view id);

// Numbers the Message-IDs of the run's messages that carry no MSGID: set from the clock at
// the first article, then one more for every article.
struct NewsSerial {
    bool started = false;
    std::uint32_t next = 0;
};

// The article for the message in hand, from its "#! rnews" line to the line end of its
// last body line. `our_name` is our news name towards the link; `area` is the area it goes
// out of (a news area names its newsgroup by its alternate name). Takes a number from
// `serial`.
std::string news_article(RunContext& ctx, std::string_view our_name, const AreaRecord* area,
                         NewsSerial& serial);

// Appends the article for the message in hand to the open batch of the current link.
void write_news_article(RunContext& ctx, PacketWriter& packets, const AreaRecord* area,
                        NewsSerial& serial);

// The kind writer of news links: no header, one article per message; its serial number
// lives as long as the kind writer.
KindWriter news_writer();

}  // namespace qir
