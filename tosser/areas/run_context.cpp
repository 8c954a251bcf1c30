/*
 * Lets code that has just the run's context walk the areas, look one up, choose one of our
 * addresses or fill the status screen, by passing the context's own tables and current message to
 * the functions that do the work. The area functions share the iteration state of the one
 * AreaTable in ctx.tables. flag_bits and show_message_fields do more than forward: they combine
 * settings with driver state, and the message with its area.
 */
#include "tosser/areas/run_context.h"

#include "tosser/core/status_screen.h"

namespace qir {

RunContext::RunContext(platform::TextScreen& screen, const platform::Clock& clock,
                       platform::FileSystem& fs)
    : CoreContext(screen, clock, fs) {}

AreaRecord* first_area(RunContext& ctx) { return ctx.tables.areas.first_area(ctx); }
AreaRecord* next_area(RunContext& ctx) { return ctx.tables.areas.next_area(ctx); }
AreaRecord* first_area_tagged(RunContext& ctx, std::string_view tag) {
    return ctx.tables.areas.first_area_tagged(ctx, tag);
}
AreaRecord* next_area_tagged(RunContext& ctx, std::string_view tag) {
    return ctx.tables.areas.next_area_tagged(ctx, tag);
}
AreaRecord* find_area_fast(RunContext& ctx) {
    return ctx.tables.areas.find_area_fast(ctx, ctx.current.area_tag);
}

const OwnAddress* choose_own_address(const RunContext& ctx, const ftn::FtnAddress& target,
                                     std::string_view target_domain) {
    return choose_own_address(ctx.tables, target, target_domain);
}

std::array<std::uint8_t, 4> flag_bits(const RunContext& ctx) {
    std::array<std::uint8_t, 4> bits = flag_bits(ctx.settings.flags);
    // Bits are only ORed in, so a flag the settings have set stays set whatever the drivers
    // answer.
    for (int type = 0; type < area_type::kCount; ++type) {
        const FlagBit bit = area_type_info(std::uint8_t(type)).first_area_flag;
        if (ctx.drivers.opened_at_first_area(std::uint8_t(type))) bits[bit.byte] |= bit.mask;
    }
    return bits;
}

void show_message_fields(RunContext& ctx) {
    const CurrentMessage& m = ctx.current;
    const MessageHeader& h = m.header;
    MessageFields f;
    // A message may have no area yet: the tag is then empty and the count below 0.
    f.area_tag = m.current_area ? std::string_view(m.current_area->tag) : std::string_view();
    f.from_name = m.from_name;
    f.to_name = m.to_name;
    f.subject = m.subject;
    f.date_text = h.date_text;
    f.from_address = {h.orig_zone, h.orig_net, h.orig_node, h.orig_point};
    f.to_address = {h.dest_zone, h.dest_net, h.dest_node, h.dest_point};
    // Taken from the text in memory, not from a header field.
    f.text_length = static_cast<std::uint32_t>(m.text.size());
    f.area_count = m.current_area ? m.current_area->count : 0;
    show_message_fields(ctx, f);
}

}  // namespace qir
