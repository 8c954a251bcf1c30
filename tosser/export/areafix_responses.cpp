#include "tosser/export/areafix_responses.h"

#include "tosser/core/held_writes.h"

#include "common/stored_message_format.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "tosser/areas/address_list.h"
#include "tosser/areas/run_context.h"
#include "tosser/core/held_writes.h"
#include "tosser/core/run_log.h"
#include "tosser/core/status_screen.h"
#include "tosser/core/text_format.h"
#include "tosser/core/token_reader.h"
#include "tosser/export/export_scan.h"
#include "tosser/export/forward.h"

namespace qir {

namespace {

constexpr std::uint16_t kResponseAttributes =
    ftn::stored_msg::kAttrLocal | ftn::stored_msg::kAttrSent | ftn::stored_msg::kAttrCrash;

// One item of the file's head: a CR before the line end belongs to the line end.
std::string read_item(TokenReader& reader) {
    std::string item = reader.read_token('\n');
    if (!item.empty() && item.back() == '\r') item.pop_back();
    return item;
}

bool starts_with_in(std::string_view item) {
    return item.size() >= 2 && (item[0] == 'i' || item[0] == 'I') && (item[1] == 'n' || item[1] == 'N');
}

// Everything after the head, to the first NUL or the end of the file, at most what the
// message buffer holds.
std::string read_rest(platform::SharedFile& f) {
    std::string text;
    char buf[8192];
    for (std::size_t n; text.size() < kTextMaxChars && (n = f.read(buf, sizeof buf)) > 0;)
        text.append(buf, std::min(n, kTextMaxChars - text.size()));
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Posts the echomail in hand into every area of its tag; only the first forwards it,
// to all of its links.
void post_echomail(RunContext& ctx) {
    CurrentMessage& m = ctx.current;
    bool first = true;
    for (AreaRecord* area = first_area(ctx); area; area = next_area(ctx)) {
        if (!equal_ignoring_case(area->tag, m.area_tag)) continue;
        ++area->count;
        ++ctx.counters.total_msgs;
        m.current_area = area;
        show_message_fields(ctx);
        if (first) {
            // As a news area for this one call: no approval test and no link left out.
            const std::uint8_t kept_flags = area->area_flags;
            area->area_flags |= area_flag::kNews;
            forward_echomail(ctx);
            area->area_flags = kept_flags;
            first = false;
        }
        store_in_area(ctx, *area);
    }
    m.current_area = nullptr;  // the iteration's record is not valid past its end
}

// Sends the answer read into the message in hand to the first of `links`.
void send_response(RunContext& ctx, LinkList& links, const std::string& from, const std::string& to,
                   const std::string& subject, const std::string& date_text, bool echomail);

// Deletes an answer that has gone out, and the mark that says so.
void settle_response_file(RunContext& ctx, const std::string& name, const std::string& sent_mark) {
    if (ctx.fs.file_exists(name) && !ctx.fs.delete_file(name)) log_line(ctx, "Unable to delete %s", name.c_str());
    if (ctx.fs.file_exists(sent_mark)) ctx.fs.delete_file(sent_mark);
}

void send_response_file(RunContext& ctx, const std::string& name, const std::string& date_text) {
    // Made with the answer's packet, as one change of the journal: a run that stops before
    // the answer is whole has neither, one that stops after it has both, and the answer is
    // then only deleted, so it goes out exactly once.
    const std::string sent_mark = name + ".sent";
    if (ctx.fs.file_exists(sent_mark)) {
        settle_response_file(ctx, name, sent_mark);
        return;
    }
    File f = share_open(ctx, name, "rb");
    if (!f) return;

    CurrentMessage& m = ctx.current;
    MessageHeader& h = m.header;
    std::string from = "QIR Response", to = "SysOp", subject = "Misc";
    LinkList links;

    TokenReader reader(*f);
    const std::string kind = read_item(reader);
    const bool echomail = starts_with_in(kind);
    m.area_tag = echomail ? (kind.size() > 3 ? kind.substr(3) : std::string()) : std::string();
    h.kind_flags = echomail ? kind_flag::kEchomail : kind_flag::kNetmail;

    const std::string addresses = read_item(reader);
    parse_addresses(ctx, reader, addresses, AddressMode::link_list, &links);
    if (!links.empty()) {
        if (std::string s = read_item(reader); !s.empty()) from = s.substr(0, 35);
        if (std::string s = read_item(reader); !s.empty()) to = s.substr(0, 35);
        if (std::string s = read_item(reader); !s.empty()) subject = s.substr(0, 71);
        m.text = read_rest(*f);
    }
    f->close();
    f.reset();
    show_packet_name(ctx, format_text("%-27.27s", platform::base_name(name).c_str()));
    if (links.empty()) {
        settle_response_file(ctx, name, sent_mark);
        log_line(ctx, "No address in %s, nothing sent", name.c_str());
        return;
    }
    ctx.journal.begin();
    ctx.journal.will_create(ctx, sent_mark);
    if (!share_open(ctx, sent_mark, "w+b")) end_run(ctx, format_text("Can't create %s", sent_mark.c_str()));
    send_response(ctx, links, from, to, subject, date_text, echomail);
    commit_message(ctx);
    settle_response_file(ctx, name, sent_mark);
}

void send_response(RunContext& ctx, LinkList& links, const std::string& from, const std::string& to,
                   const std::string& subject, const std::string& date_text, bool echomail) {
    CurrentMessage& m = ctx.current;
    MessageHeader& h = m.header;

    m.from_name = h.hdr_from = from;
    m.to_name = h.hdr_to = to;
    m.subject = subject;
    h.hdr_subject = subject.substr(0, 61);
    h.attributes = kResponseAttributes;
    h.date_text = date_text;
    h.text_length = static_cast<std::uint16_t>(m.text.size());
    const LinkRecord& destination = *links.front();
    set_dest_address(h, destination.address);
    if (const OwnAddress* own = choose_own_address(ctx, destination.address, destination.domain))
        set_orig_address(h, own->address);
    else
        set_orig_address(h, {});

    if (!echomail) {
        log_line(ctx, "RES OUT: %s", log_safe(m.subject).c_str());
        AreaRecord response;
        response.tag = std::string(kNetmailTag);
        response.area_flags = area_flag::kLog;
        response.area_type = area_type::kSquish;
        response.links = &links;
        export_message(ctx, response);
        m.current_area = nullptr;  // the response area ends here
        return;
    }
    log_line(ctx, "RES IN-%s: \"%s\"", log_safe(m.area_tag).c_str(),
             log_safe(m.subject).c_str());
    // The file's CR LF line ends would reach the links and the bases as they are; the
    // netmail road drops the LF in export_message, so echomail gets the same.
    if (!ctx.settings.flags.no_strip_junk) {
        std::erase_if(m.text, [](char c) { return c == '\x8D' || c == '\n'; });
        h.text_length = static_cast<std::uint16_t>(m.text.size());
    }
    post_echomail(ctx);
}

}  // namespace

void send_areafix_responses(RunContext& ctx) {
    ctx.counters.total_msgs = 0;
    window_print(ctx, ctx.settings.colors.text, "Scanning for Areafix Responses\n\r");
    const std::string date_text = fts_date_text(ctx.clock.local(ctx.clock.now()));
    if (ctx.settings.fixpath.empty()) ctx.settings.fixpath = ctx.settings.inbound;
    for (const platform::DirEntry& e : ctx.fs.find_files(ctx.settings.fixpath, "*.res"))
        send_response_file(ctx, platform::join_path(ctx.settings.fixpath, e.name), date_text);
    for (AreaRecord* area = first_area(ctx); area; area = next_area(ctx))
        if (area->count != 0)
            log_line(ctx, "Exported %u msgs from %s", unsigned(area->count),
                     log_safe(area->tag).c_str());
}

}  // namespace qir
