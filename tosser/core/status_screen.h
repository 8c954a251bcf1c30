#pragma once
// The status screen: a scrolling log window on the left (columns 3-38, rows 3-22) where
// the phases print their progress, and the information panel on the right whose fields
// every phase updates. All of it is drawn into the run's virtual text screen.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ftn_address.h"

namespace qir {

struct CoreContext;

namespace screen_layout {
// The log window.
constexpr int kLogLeft = 3, kLogTop = 3, kLogRight = 38, kLogBottom = 22;
// Positions (column, row) of the panel's fields.
constexpr int kConfigCol = 52, kConfigRow = 3;
constexpr int kAreaCol = 49, kAreaRow = 5;
constexpr int kMsgNumCol = 49, kMsgNumRow = 6;
constexpr int kFromCol = 49, kFromRow = 7;
constexpr int kToCol = 49, kToRow = 8;
constexpr int kSubjCol = 49, kSubjRow = 9;
constexpr int kDateCol = 49, kDateRow = 10;
constexpr int kFromAddrCol = 54, kFromAddrRow = 11;
constexpr int kToAddrCol = 54, kToAddrRow = 12;
constexpr int kPacketCol = 51, kPacketRow = 13;
constexpr int kPacketTypeCol = 56, kPacketTypeRow = 14;
constexpr int kPacketAddrCol = 56, kPacketAddrRow = 15;
constexpr int kPasswordedCol = 56, kPasswordedRow = 16;
constexpr int kTotalBytesCol = 56, kTotalBytesRow = 17;
constexpr int kThisAreaCol = 55, kThisAreaRow = 18;
constexpr int kTotalCol = 55, kTotalRow = 19;
constexpr int kBadCol = 65, kBadRow = 19;
constexpr int kRateCol = 55, kRateRow = 20;
constexpr int kMinutesCol = 49, kMinutesRow = 22;
constexpr int kSecondsCol = 59, kSecondsRow = 22;
}  // namespace screen_layout

// Draws the whole frame with its labels and clears the log window (its cursor back to
// the top). Start-up and every color_ or background_char keyword call it.
void draw_frame(CoreContext& ctx);

// Prints into the log window at its kept cursor position, in the given attribute, and
// keeps the new position; the window is set back to the whole screen afterwards.
void window_print(CoreContext& ctx, std::uint8_t attr, std::string_view text);
void window_printf(CoreContext& ctx, std::uint8_t attr, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Clears the log window in the given attribute; its cursor goes back to the top.
void clear_log_window(CoreContext& ctx, std::uint8_t attr);

// Writes `text` at an absolute position in colour color_infohigh (the panel's values).
void put_field(CoreContext& ctx, int col, int row, std::string_view text);

// The fields of the message in hand that show_message_fields() writes.
struct MessageFields {
    std::string_view area_tag;
    std::string_view from_name;
    std::string_view to_name;
    std::string_view subject;
    std::string_view date_text;
    ftn::FtnAddress from_address;
    ftn::FtnAddress to_address;
    std::uint32_t text_length = 0;  // without the NUL
    std::uint16_t area_count = 0;   // the area's own count
};

// Runs clock_tick, writes the message's fields, adds its text length to total_bytes and
// shows the byte count, the area's count and total_msgs. Callers count the message first.
void show_message_fields(CoreContext& ctx, const MessageFields& m);

// Updates the elapsed time (and, at every fifth second, the message rate) when at least
// one second has passed since it last showed a value.
void clock_tick(CoreContext& ctx);

// The panel fields that the readers, the dispatcher and the packet writer fill.
void show_message_number(CoreContext& ctx, std::string_view text);  // such as "%4uS", "----P"
void show_packet_name(CoreContext& ctx, std::string_view name);
void show_packet_type(CoreContext& ctx, std::uint8_t link_type);
void show_packet_address(CoreContext& ctx, const ftn::FtnAddress& a);
void show_passworded(CoreContext& ctx, bool passworded);
void show_bad_count(CoreContext& ctx);  // bad_msgs

// "FTN 2.0", "FTN 2.2", "FTN 2+ ", "FTN 3  ", "FTN 2.3" or "RFC-822" for a link type /
// packet kind code; "       " for a code that names no packet kind.
std::string_view packet_type_text(std::uint8_t link_type);

}  // namespace qir
