// What fenwax writes is a configuration qir reads: its own configuration reader finds one
// news area per newsgroup, in the base type asked for.
#include <gtest/gtest.h>

#include "arealist/fenwax.h"
#include "platform/clock.h"
#include "platform/text_screen.h"
#include "tests/test_support/scratch_dir.h"
#include "tosser/areas/run_context.h"
#include "tosser/startup/configuration.h"

namespace {

struct QirType {
    const char* letter;
    std::uint8_t area_type;
    bool numbered;  // located by board number, else by path (passthrough: neither)
};

void PrintTo(const QirType& t, std::ostream* os) { *os << t.letter; }

class QirReadsFenwax : public ::testing::TestWithParam<QirType> {};

TEST_P(QirReadsFenwax, OneNewsAreaPerNewsgroup) {
    ftn_test::ScratchDir dir;
    ftn_test::CurrentDirectory here(dir.path());
    const std::string long_group(60, 'g');
    // Of these five lines the blank and the indented one give no area, which leaves the three tags
    // expected below.
    dir.write("morvalis.txt", "comp.lang.c  Discussion of C\r\n\r\n indented\r\nalt.test\r\n" + long_group + "\r\n");
    ftn_test::CapturedStream out, err;
    ASSERT_EQ(arealist::run_fenwax({GetParam().letter, dir / "msgs", dir / "out", dir / "in", dir / "qir.log"},
                                   {out.stream(), err.stream(), false}),
              0);

    platform::TextScreen screen;
    platform::FixedClock clock(0);
    qir::RunContext ctx(screen, clock);
    qir::read_configuration(ctx, "vozar.cfg");
    EXPECT_EQ(ctx.settings.outbound, dir / "out");
    EXPECT_EQ(ctx.settings.inbound, dir / "in");
    EXPECT_EQ(ctx.settings.logfile, dir / "qir.log");
    EXPECT_TRUE(ctx.settings.flags.internotscanned);
    EXPECT_TRUE(ctx.settings.flags.fastlogs);
    EXPECT_TRUE(ctx.settings.flags.find_once);

    // The 60-character name comes back as its first 50, since fenwax cuts it when writing.
    const std::vector<std::string> tags = {"comp.lang.c", "alt.test", long_group.substr(0, 50)};
    std::size_t n = 0;
    for (qir::AreaRecord* a = qir::first_area(ctx); a; a = qir::next_area(ctx), ++n) {
        // Stops the test before tags[n] could be read past the end if the reader finds too many
        // areas; the check after the loop catches too few.
        ASSERT_LT(n, tags.size());
        SCOPED_TRACE(tags[n]);
        EXPECT_EQ(a->tag, tags[n]);
        EXPECT_EQ(a->area_type, GetParam().area_type);
        EXPECT_TRUE(a->is_news());
        EXPECT_EQ(a->alt_name, tags[n]);
        EXPECT_FALSE(a->has_links());
        if (GetParam().numbered) {
            // Boards count from 1 and n from 0: alt.test, at n = 1, is on board 2.
            EXPECT_EQ(a->board, n + 1);
        } else if (GetParam().area_type != qir::area_type::kPassthrough) {
            // Decimal works here because there are only three areas; fenwax writes path numbers in
            // hexadecimal, so from the tenth on this would differ.
            EXPECT_EQ(a->path, dir / ("msgs/" + std::to_string(n + 1)));
        }
    }
    EXPECT_EQ(n, tags.size());
}

// Hudson, GoldBase and EzyCom open their base when their first area is read, so they are
// left to those drivers' tests.
INSTANTIATE_TEST_SUITE_P(
    Types, QirReadsFenwax,
    ::testing::Values(QirType{"X", qir::area_type::kXbbs, true}, QirType{"W", qir::area_type::kWildCat, true},
                      QirType{"N", qir::area_type::kNx, true}, QirType{"S", qir::area_type::kSquish, false},
                      QirType{"J", qir::area_type::kJam, false}, QirType{"*", qir::area_type::kStoredMsg, false},
                      QirType{"T", qir::area_type::kTelegard, false}, QirType{"R", qir::area_type::kRenegade, false},
                      QirType{"P", qir::area_type::kPassthrough, false}),
    [](const ::testing::TestParamInfo<QirType>& info) {
        return info.param.letter[0] == '*' ? std::string("Star") : std::string(info.param.letter);
    });

}  // namespace
