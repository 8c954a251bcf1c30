/*
 * Puts the configuration, as the run understood it, into one text: the addresses, directories and
 * files, then a line for each dupe area and message area, and the counts at the end. It reads the
 * settings and tables that the configuration reader fills, so that reader has to run first. The
 * small functions turn type codes and addresses into words. The walk over the areas keeps its
 * place outside this code, in what first_area and next_area share, so no second walk may start
 * inside it.
 */
#include "tosser/startup/configuration_summary.h"

#include "common/ftn_address.h"
#include "tosser/areas/area_types.h"
#include "tosser/startup/recovery.h"

namespace qir {

namespace {

// A code without a case here reads as "no base", so a new area type needs its own line.
const char* base_name_of(std::uint8_t type) {
    switch (type) {
        case area_type::kXbbs: return "XBBS board";
        case area_type::kSquish: return "Squish base";
        case area_type::kHudson: return "Hudson board";
        case area_type::kStoredMsg: return "*.MSG directory";
        case area_type::kJam: return "JAM base";
        case area_type::kGoldBase: return "GoldBase board";
        case area_type::kTelegard: return "Telegard base";
        case area_type::kRenegade: return "Renegade base";
        case area_type::kPassthrough: return "passthrough, no base";
        case area_type::kWildCat: return "WildCat board";
        case area_type::kEzyCom: return "EzyCom board";
        case area_type::kSynchronet: return "Synchronet base";
        case area_type::kNx: return "NX board";
        default: return "no base";
    }
}

// The names are for links, not areas; an unlisted code shows as "?".
const char* packet_kind(std::uint8_t link_type) {
    switch (link_type) {
        case link_type::kType20: return "Type 2.0";
        case link_type::kType22: return "Type 2.2";
        case link_type::kType2Plus: return "Type 2+";
        case link_type::kType3: return "Type 3";
        case link_type::kType23: return "Type 2.3";
        case link_type::kNews: return "news batch";
        default: return "?";
    }
}

// An address as the configuration wrote it, with its domain; a password only as "!*".
std::string shown_address(const ftn::FtnAddress& a, const std::string& domain,
                          const std::string& password) {
    std::string s = ftn::format_address(a);
    if (!domain.empty()) s += "@" + domain;
    // The password itself does not go into the text, just the fact that there is one.
    if (!password.empty()) s += " (packet password set)";
    return s;
}

std::string or_none(const std::string& s, const char* none) { return s.empty() ? none : s; }

}  // namespace

std::string configuration_summary(RunContext& ctx) {
    const Settings& s = ctx.settings;
    std::string out;
    // Holds `out` by reference and adds the line end, so callers pass their text without one.
    auto line = [&](const std::string& text) { out += text + "\n"; };
    line("configuration " + s.config_name);
    for (const OwnAddress& a : ctx.tables.own_addresses)
        line("address     " + shown_address(a.address, a.domain, a.password));
    if (ctx.tables.own_addresses.empty()) line("address     none");
    for (const ftn::FtnAddress& a : s.accept_packets_for)
        line("packets for " + ftn::format_address(a));
    line("inbound     " + or_none(s.inbound, "none (the current directory)"));
    line("outbound    " + or_none(s.outbound, "none (the current directory)"));
    // The reader gives an unset badmaildir the value of inbound, so "none" appears here when both
    // are empty.
    line("badmaildir  " + or_none(s.badmaildir, "none (the current directory)"));
    line("fixpath     " + or_none(s.fixpath, "the inbound directory"));
    line("logfile     " + or_none(s.logfile, "none: no log is written"));
    // Asks journal_path instead of printing the setting as it stands.
    line("journal     " + journal_path(ctx));
    for (const DupeArea& d : ctx.tables.dupe_areas)
        line("dupe        " + d.tag + ": the newest " + std::to_string(d.max_entries) +
             " keys in " + d.file_name);
    std::size_t areas = 0;
    for (AreaRecord* a = first_area(ctx); a; a = next_area(ctx)) {
        ++areas;
        std::string text = "area        " + a->tag + ": " + base_name_of(a->area_type);
        const AreaTypeInfo& type = area_type_info(a->area_type);
        if (type.location == BaseLocation::board) text += " " + std::to_string(a->board);
        if (a->has_path) text += " " + a->path;
        if (a->is_news()) text += ", news area " + a->alt_name;
        if (a->is_qwk()) text += ", QWK conference " + a->alt_name;
        // An area whose line had "]" has no list at all, so the pointer is tested before the list.
        if (a->links && !a->links->empty()) {
            text += "; links";
            for (const LinkRecord* l : *a->links)
                text += " " + shown_address(l->address, l->domain, l->password) + " (" +
                        packet_kind(l->link_type) + ")";
        } else {
            text += "; no links";
        }
        line(text);
    }
    line(std::to_string(areas) + " area(s), " + std::to_string(ctx.tables.dupe_areas.size()) +
         " dupe file(s)");
    return out;
}

}  // namespace qir
