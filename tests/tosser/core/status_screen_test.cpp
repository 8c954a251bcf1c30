/*
 * Checks the tosser's text-mode status display by drawing into an in-memory screen and reading
 * cells back by one-based column and row. Each test starts from a frame already drawn with a long
 * configuration name. The tests then change the colours, counters or clock held by the shared
 * context, call a display function and compare characters and attributes at fixed positions. Since
 * the display shows what the context held at the time of the call, a changed setting needs another
 * draw, and a changed counter another update, before it can be seen.
 */
#include "tosser/core/status_screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/test_support/core_fixture.h"

namespace qir {
namespace {

class StatusScreen : public testing::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ctx().settings.config_name = "/etc/ftn/a-rather-long-config-name.cfg";
        draw_frame(ctx());
    }
    // The end column is inclusive, hence the minus one: text(49, 6, 5) reads columns 49 to 53.
    std::string text(int col, int row, int len) const {
        return screen_->row_text(row, col, col + len - 1);
    }
    void advance(int seconds) { clock_->set(clock_->now() + seconds); }
};

TEST_F(StatusScreen, TheFrameHasItsBoxesLabelsAndColours) {
    const Colors& c = ctx().settings.colors;
    // Left box in color_borright, right box's top and bottom in color_borleft.
    EXPECT_EQ(screen().cell(2, 2).ch, 0xD5);
    EXPECT_EQ(screen().cell(3, 2).ch, 0xCD);
    EXPECT_EQ(screen().cell(39, 2).ch, 0xB8);
    EXPECT_EQ(screen().cell(2, 23).ch, 0xD4);
    EXPECT_EQ(screen().cell(39, 23).ch, 0xBE);
    EXPECT_EQ(screen().cell(41, 2).ch, 0xD5);
    EXPECT_EQ(screen().cell(78, 23).ch, 0xBE);
    // The boxes span columns 2-39 and 41-78 on rows 2-23, so rows 3 and 22 are the first and last
    // with plain side walls.
    for (int col : {2, 39, 41, 78}) {
        EXPECT_EQ(screen().cell(col, 3).ch, 0xB3);
        EXPECT_EQ(screen().cell(col, 22).ch, 0xB3);
    }
    // Five distinct values, so that a part drawn in another part's colour is noticed. They take
    // effect with the second draw_frame.
    ctx().settings.colors.borright = 0x0A;
    ctx().settings.colors.borleft = 0x0C;
    ctx().settings.colors.info = 0x1B;
    ctx().settings.colors.infohigh = 0x1E;
    ctx().settings.colors.config = 0x02;
    draw_frame(ctx());
    EXPECT_EQ(screen().cell(2, 2).attr, 0x0A);
    // The right box's side wall shares the left box's colour; its corners and its top and bottom
    // lines do not.
    EXPECT_EQ(screen().cell(78, 10).attr, 0x0A);
    EXPECT_EQ(screen().cell(41, 2).attr, 0x0C);
    EXPECT_EQ(screen().cell(60, 23).attr, 0x0C);
    EXPECT_EQ(screen().cell(43, 3).attr, 0x1B);
    EXPECT_EQ(screen().cell(77, 21).attr, 0x1B);
    // "Config :" fills columns 43-50 and column 51 is blank, so the value and its highlight begin
    // at 52.
    EXPECT_EQ(screen().cell(52, 3).attr, 0x1E);
    EXPECT_EQ(screen().cell(3, 3).attr, 0x02);
    (void)c;

    const struct {
        int row;
        const char* label;
    } labels[] = {{3, "Config :"},     {5, "Area:"},        {6, "Msg#:"},
                  {7, "From:"},        {8, "To  :"},        {9, "Subj:"},
                  {10, "Date:"},       {11, "From Addr:"},  {12, "To Addr  :"},
                  {13, "Packet:"},     {14, "Packet Type:"}, {15, "Packet Addr:"},
                  {16, "Passworded :"}, {17, "Total Bytes:"}, {18, "This Area :"},
                  {19, "Total     :    0 Bad:"}, {20, "Msg/Sec   :"},
                  {22, "Time:      mins    secs"}};
    // Compares as many columns as the label has, so what follows a label is not looked at here.
    // The "Total" entry includes its starting zero: 11 label characters and 4 blanks after column
    // 43 put it at column 58.
    for (const auto& l : labels)
        EXPECT_EQ(text(43, l.row, int(std::strlen(l.label))), l.label) << l.row;
    EXPECT_EQ(text(43, 4, 35), std::string(35, ' '));
    EXPECT_EQ(text(52, 3, 20), "/etc/ftn/a-rather-lo");  // %-20.20s
    for (auto [col, row] : {std::pair{62, 17}, {58, 18}, {58, 19}, {68, 19}, {58, 20}}) {
        EXPECT_EQ(screen().cell(col, row).ch, '0');
        EXPECT_EQ(screen().cell(col, row).attr, 0x1E);
    }
}

TEST_F(StatusScreen, TheBackgroundCharacterFillsTheMarginsOnlyWhenGiven) {
    // SetUp has already drawn a frame without a background character, and the margins stayed
    // blank.
    EXPECT_EQ(screen().row_text(1), std::string(80, ' '));
    EXPECT_EQ(screen().row_text(25), std::string(80, ' '));
    ctx().settings.colors.background_char = static_cast<char>(0xB0);
    ctx().settings.colors.background = 0x71;
    draw_frame(ctx());
    for (int row : {1, 24, 25}) EXPECT_EQ(screen().row_text(row), std::string(80, '\xB0')) << row;
    EXPECT_EQ(screen().cell(80, 25).attr, 0x71);
    // Column 40 is the gap between the boxes; 79 and 80 lie right of the second one.
    for (int row = 2; row <= 23; ++row)
        for (int col : {1, 40, 79, 80}) EXPECT_EQ(screen().cell(col, row).ch, 0xB0);
    EXPECT_EQ(screen().cell(2, 2).ch, 0xD5);  // the boxes are drawn over it
}

TEST_F(StatusScreen, TheLogWindowKeepsItsCursorBetweenPrints) {
    window_print(ctx(), 3, "Scanning ");
    window_printf(ctx(), 11, "%-20.20s ", "GENERAL");
    // The pair moves the cursor down a row and back to the window's left edge, column 3, not to
    // the screen's.
    window_print(ctx(), 3, "\n\rnext");
    EXPECT_EQ(text(3, 3, 30), "Scanning GENERAL              ");
    // "Scanning " takes columns 3-11, so the second print and its colour start at 12.
    EXPECT_EQ(screen().cell(12, 3).attr, 11);
    EXPECT_EQ(text(3, 4, 4), "next");
    EXPECT_EQ(screen().current_window().left, 1);  // the whole screen again
    // The window scrolls within columns 3-38 and rows 3-22.
    for (int i = 0; i < 30; ++i) window_printf(ctx(), 3, "line %d\n\r", i);
    // The last "\n\r" leaves the cursor on an empty row 22, which puts the final line on row 21.
    EXPECT_EQ(text(3, 21, 7), "line 29");
    // The wall beside the window must survive the scrolling.
    EXPECT_EQ(screen().cell(2, 10).ch, 0xB3);
}

TEST_F(StatusScreen, MessageFieldsAndCounters) {
    ctx().counters.total_msgs = 7;
    MessageFields m;
    m.area_tag = "A.VERY.LONG.AREA.TAG.NAME";
    m.from_name = "Somebody With A Name Longer Than Fits";
    m.to_name = "All";
    m.subject = "Re: test";
    m.date_text = "03 Mar 25  09:15:42";
    m.from_address = {2, 250, 1, 0};
    m.to_address = {65535, 65535, 65535, 65535};
    m.text_length = 1234;
    m.area_count = 3;
    show_message_fields(ctx(), m);
    // The second call tells added values from replaced ones: the byte total becomes 2 x 1234 =
    // 2468, while the area count stays 3.
    show_message_fields(ctx(), m);
    EXPECT_EQ(text(49, 5, 21), "A.VERY.LONG.AREA.TAG ");
    EXPECT_EQ(text(49, 7, 28), "Somebody With A Name Longer ");
    // The padding wipes what a longer earlier name left behind.
    EXPECT_EQ(text(49, 8, 28), "All" + std::string(25, ' '));
    EXPECT_EQ(text(49, 10, 20), "03 Mar 25  09:15:42 ");
    EXPECT_EQ(text(54, 11, 20), "2:250/1.0           ");
    // The full address has 23 characters and is cut at 20, inside the point number.
    EXPECT_EQ(text(54, 12, 20), "65535:65535/65535.65");
    EXPECT_EQ(text(56, 17, 8), "    2468");
    EXPECT_EQ(ctx().counters.total_bytes, 2468u);
    EXPECT_EQ(text(55, 18, 4), "   3");
    EXPECT_EQ(text(55, 19, 4), "   7");
    EXPECT_EQ(screen().cell(49, 5).attr, ctx().settings.colors.infohigh);
}

TEST_F(StatusScreen, PacketFields) {
    show_packet_name(ctx(), "00000001.pkt");
    show_packet_type(ctx(), 2);
    show_packet_address(ctx(), {2, 250, 1, 0});
    show_passworded(ctx(), true);
    show_message_number(ctx(), "----P");
    ctx().counters.bad_msgs = 12;
    show_bad_count(ctx());
    EXPECT_EQ(text(51, 13, 27), "00000001.pkt" + std::string(15, ' '));
    EXPECT_EQ(text(56, 14, 7), "FTN 2+ ");
    EXPECT_EQ(text(56, 15, 9), "2:250/1.0");
    EXPECT_EQ(text(56, 16, 3), "Yes");
    EXPECT_EQ(text(49, 6, 5), "----P");
    EXPECT_EQ(text(65, 19, 4), "  12");
    show_passworded(ctx(), false);
    EXPECT_EQ(text(56, 16, 3), "No ");
    // Each text is seven characters wide, so a shorter type covers a longer one shown before it.
    const char* kinds[] = {"FTN 2.0", "FTN 2.2", "FTN 2+ ", "FTN 3  ", "FTN 2.3", "RFC-822"};
    for (std::uint8_t k = 0; k < 6; ++k) EXPECT_EQ(packet_type_text(k), kinds[k]);
}

TEST_F(StatusScreen, TheClockShowsEachNewSecondAndTheRateEveryFifth) {
    ctx().counters.total_msgs = 40;
    ctx().counters.bad_msgs = 10;
    clock_tick(ctx());  // second 0: nothing to show
    EXPECT_EQ(text(49, 22, 4), "    ");
    advance(4);
    clock_tick(ctx());
    EXPECT_EQ(text(49, 22, 4), "   0");
    EXPECT_EQ(text(59, 22, 2), " 4");
    // Four seconds have passed, so the rate still shows the zero drawn with the frame.
    EXPECT_EQ(text(55, 20, 4), "   0");  // as drawn: not a multiple of 5
    advance(1);
    clock_tick(ctx());
    EXPECT_EQ(text(55, 20, 4), "  10");  // (40 + 10) / 5
    // A recalculation now would give (1000 + 10) / 5 = 202, so the unchanged 10 shows that a
    // repeated second is skipped.
    ctx().counters.total_msgs = 1000;
    clock_tick(ctx());  // the same second: unchanged
    EXPECT_EQ(text(55, 20, 4), "  10");
    advance(120);
    clock_tick(ctx());
    EXPECT_EQ(text(49, 22, 4), "   2");
    EXPECT_EQ(text(59, 22, 2), " 5");
    // The rate is an average over the whole run, cut to a whole number: 125 seconds make 2 minutes
    // 5 seconds, and 1010 / 125 = 8.08 shows as 8.
    EXPECT_EQ(text(55, 20, 4), "   8");  // 1010 / 125
}

}  // namespace
}  // namespace qir
