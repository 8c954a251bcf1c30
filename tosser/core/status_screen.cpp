/*
 * Paints the run's status display into ctx.screen, whose columns and rows count from 1. Panel
 * values go to absolute cells through put_field and put_fitted, while log text goes through a text
 * window whose cursor is kept in ctx.log_col and ctx.log_row between calls. Code that narrows the
 * window sets it back to the full screen before returning. Values overwrite the old ones in place
 * with no clearing first, which is why so many are padded to a fixed width.
 */
#include "tosser/core/status_screen.h"

#include <algorithm>
#include <cstdarg>

#include "tosser/core/core_context.h"
#include "tosser/core/text_format.h"

namespace qir {

using namespace screen_layout;
using platform::TextScreen;

namespace {

// The text cut or blank-padded on the right to exactly `width` characters ("%-W.Ws").
std::string fit(std::string_view s, std::size_t width) {
    // With width 5, "abcdefg" becomes "abcde", and "ab" gains three blanks.
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}


// A box line: left corner, 36 double lines, right corner.
void box_line(TextScreen& s, int col, int row, unsigned char left, unsigned char right,
              std::uint8_t attr) {
    // The corners stand at col and col + 37, so a box at column 2 ends at 39 and one at 41 ends at
    // 78, the columns where draw_frame puts the sides.
    s.poke(col, row, left, attr);
    for (int i = 1; i <= 36; ++i) s.poke(col + i, row, 0xCD, attr);
    s.poke(col + 37, row, right, attr);
}

// draw_frame puts entry i on row 3 + i, so the order here must agree with the row constants of
// screen_layout: "Time:" is entry 19 and lands on row 22, which is kMinutesRow. An entry added or
// removed shifts all later labels off their values.
constexpr const char* kLabels[] = {
    "Config :",     "",           "Area:",        "Msg#:",        "From:",
    "To  :",        "Subj:",      "Date:",        "From Addr:",   "To Addr  :",
    "Packet:",      "Packet Type:", "Packet Addr:", "Passworded :", "Total Bytes:",
    "This Area :",  "Total     :      Bad:", "Msg/Sec   :", "",  "Time:      mins    secs",
};

}  // namespace

void draw_frame(CoreContext& ctx) {
    auto& s = ctx.screen;
    TextScreen::Batch batch(s);
    const Colors& c = ctx.settings.colors;
    s.window(1, 1, TextScreen::kCols, TextScreen::kRows);
    // With a background_char of 0 the cells around and between the two boxes are left as they
    // were.
    if (c.background_char != 0) {
        for (int row : {1, 24, 25})
            for (int col = 1; col <= TextScreen::kCols; ++col)
                s.poke(col, row, c.background_char, c.background);
        for (int row = 1; row <= 23; ++row)
            for (int col : {1, 40, 79, 80}) s.poke(col, row, c.background_char, c.background);
    }
    box_line(s, 2, 23, 0xD4, 0xBE, c.borright);
    for (int row = 3; row <= 22; ++row)
        for (int col : {2, 39, 41, 78}) s.poke(col, row, 0xB3, c.borright);
    box_line(s, 2, 2, 0xD5, 0xB8, c.borright);
    box_line(s, 41, 23, 0xD4, 0xBE, c.borleft);
    box_line(s, 41, 2, 0xD5, 0xB8, c.borleft);

    // The window lies just inside the right box (sides at 41 and 78, top and bottom at 2 and 23),
    // so clrscr does not wipe its border.
    s.window(42, 3, 77, 22);
    s.textattr(c.info);
    s.clrscr();
    s.window(1, 1, TextScreen::kCols, TextScreen::kRows);
    int row = 3;
    for (const char* label : kLabels) s.poke_text(43, row++, label, c.info);

    // The zeros on rows 18 to 20 stand where a four-wide number has its last digit: kThisAreaCol
    // 55 + 3 is 58, kBadCol 65 + 3 is 68. The first real number therefore covers them.
    for (auto [col, r] : {std::pair{62, 17}, {58, 18}, {58, 19}, {68, 19}, {58, 20}})
        s.poke_text(col, r, "0", c.infohigh);
    s.poke_text(kConfigCol, kConfigRow, fit(ctx.settings.config_name, 20), c.infohigh);
    clear_log_window(ctx, c.config);
}

void clear_log_window(CoreContext& ctx, std::uint8_t attr) {
    auto& s = ctx.screen;
    s.window(kLogLeft, kLogTop, kLogRight, kLogBottom);
    s.textattr(attr);
    s.clrscr();
    s.window(1, 1, TextScreen::kCols, TextScreen::kRows);
    // Relative to the log window: 1, 1 is the screen cell at kLogLeft, kLogTop.
    ctx.log_col = 1;
    ctx.log_row = 1;
}

void window_print(CoreContext& ctx, std::uint8_t attr, std::string_view text) {
    auto& s = ctx.screen;
    // The window must be set before gotoxy, since the kept position counts from its corner, and
    // the position must be read back before the full screen is selected again. This lets a later
    // call continue the same line.
    s.window(kLogLeft, kLogTop, kLogRight, kLogBottom);
    s.gotoxy(ctx.log_col, ctx.log_row);
    s.textattr(attr);
    s.cputs(text);
    ctx.log_col = s.wherex();
    ctx.log_row = s.wherey();
    s.window(1, 1, TextScreen::kCols, TextScreen::kRows);
}

void window_printf(CoreContext& ctx, std::uint8_t attr, const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::string text = vformat_text(fmt, ap);
    va_end(ap);
    window_print(ctx, attr, text);
}

// Neither cuts nor pads, so a text shorter than the one before it leaves the old tail on the
// screen.
void put_field(CoreContext& ctx, int col, int row, std::string_view text) {
    ctx.screen.poke_text(col, row, text, ctx.settings.colors.infohigh);
}

namespace {

// put_field of the text cut or blank-padded to `width`, as fit() makes it, without a copy:
// it is written for every message.
void put_fitted(CoreContext& ctx, int col, int row, std::string_view text, std::size_t width) {
    // A 6-character text in a field of 20 is written at col, then 14 blanks from col + 6; a text
    // of 20 or more fills the field and needs no blanks.
    text = text.substr(0, width);
    static constexpr char kBlanks[] = "                                                                ";
    TextScreen& s = ctx.screen;
    s.poke_text(col, row, text, ctx.settings.colors.infohigh);
    // std::min keeps the view inside kBlanks, and the - 1 leaves out its terminating NUL.
    if (text.size() < width)
        s.poke_text(col + int(text.size()), row, std::string_view(kBlanks, std::min(width - text.size(), sizeof kBlanks - 1)),
                    ctx.settings.colors.infohigh);
}

}  // namespace

void show_message_fields(CoreContext& ctx, const MessageFields& m) {
    TextScreen::Batch batch(ctx.screen);
    clock_tick(ctx);
    put_fitted(ctx, kAreaCol, kAreaRow, m.area_tag, 20);
    put_fitted(ctx, kFromCol, kFromRow, m.from_name, 28);
    put_fitted(ctx, kToCol, kToRow, m.to_name, 28);
    put_fitted(ctx, kSubjCol, kSubjRow, m.subject, 28);
    put_fitted(ctx, kDateCol, kDateRow, m.date_text, 20);
    put_fitted(ctx, kFromAddrCol, kFromAddrRow, ftn::format_address(m.from_address), 20);
    put_fitted(ctx, kToAddrCol, kToAddrRow, ftn::format_address(m.to_address), 20);
    // This makes the call more than a repaint: calling it twice for one message counts its bytes
    // twice.
    ctx.counters.total_bytes += m.text_length;
    put_field(ctx, kTotalBytesCol, kTotalBytesRow,
              padded_number(static_cast<unsigned long>(ctx.counters.total_bytes), 8));
    put_field(ctx, kThisAreaCol, kThisAreaRow, padded_number(m.area_count, 4));
    put_field(ctx, kTotalCol, kTotalRow, padded_number(static_cast<unsigned long>(ctx.counters.total_msgs), 4));
}

void clock_tick(CoreContext& ctx) {
    const auto elapsed = static_cast<std::uint16_t>(ctx.clock.now() - ctx.counters.start_time);
    // Besides limiting the repaint to once a second, this keeps the division below from a zero
    // divisor: as long as last_elapsed_shown is not negative, elapsed is at least 1 from here on.
    if (elapsed <= ctx.counters.last_elapsed_shown) return;
    put_field(ctx, kMinutesCol, kMinutesRow, format_text("%4u", unsigned(elapsed / 60)));
    put_field(ctx, kSecondsCol, kSecondsRow, format_text("%2u", unsigned(elapsed % 60)));
    // The rate is a whole-number average since start_time, bad messages included: 250 messages
    // after 65 seconds show as 3. When calls come at seconds 14 and 16 but not 15, the old rate
    // stays until a later multiple of five.
    if (elapsed % 5 == 0) {
        const auto rate = static_cast<std::uint16_t>(
            (ctx.counters.total_msgs + ctx.counters.bad_msgs) / elapsed);
        put_field(ctx, kRateCol, kRateRow, format_text("%4u", unsigned(rate)));
    }
    ctx.counters.last_elapsed_shown = elapsed;
}

void show_message_number(CoreContext& ctx, std::string_view text) {
    put_field(ctx, kMsgNumCol, kMsgNumRow, text);
}

void show_packet_name(CoreContext& ctx, std::string_view name) {
    // A width of 27 from column 51 ends at 77, the last column inside the box.
    put_field(ctx, kPacketCol, kPacketRow, fit(name, 27));
}

// Each text is seven characters long, the blank default too, so it fully covers the one shown
// before.
std::string_view packet_type_text(std::uint8_t link_type) {
    switch (link_type) {
        case 0: return "FTN 2.0";
        case 1: return "FTN 2.2";
        case 2: return "FTN 2+ ";
        case 3: return "FTN 3  ";
        case 4: return "FTN 2.3";
        case 5: return "RFC-822";
        default: return "       ";
    }
}

void show_packet_type(CoreContext& ctx, std::uint8_t link_type) {
    put_field(ctx, kPacketTypeCol, kPacketTypeRow, packet_type_text(link_type));
}

void show_packet_address(CoreContext& ctx, const ftn::FtnAddress& a) {
    put_field(ctx, kPacketAddrCol, kPacketAddrRow, fit(ftn::format_address(a), 20));
}

void show_passworded(CoreContext& ctx, bool passworded) {
    // The blank after "No" covers the "s" of an earlier "Yes".
    put_field(ctx, kPasswordedCol, kPasswordedRow, passworded ? "Yes" : "No ");
}

void show_bad_count(CoreContext& ctx) {
    put_field(ctx, kBadCol, kBadRow,
              format_text("%4lu", static_cast<unsigned long>(ctx.counters.bad_msgs)));
}

}  // namespace qir
