// End to end with the archivers Debian ships: real archives holding packets (and a file
// that must stay inside), the sample TAVISHEN.Cfg through the built tavconf, then the
// built tavishen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "platform/command.h"
#include "platform/shared_file.h"
#include "tests/test_support/scratch_dir.h"

namespace {
using ftn_test::ScratchDir;

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string sh(const std::string& s) { return platform::shell_quote(s); }

struct Archiver {
    const char* label;
    std::vector<const char*> needs;  // programs that must be on PATH
    const char* create;              // shell command that packs the files of ./src into ./made
    const char* mail_name;           // the name the mailer received it under
};

void PrintTo(const Archiver& a, std::ostream* os) { *os << a.label; }

// Packets of each kind the unpacker asks for, in the letter cases mailers and packers use.
const std::map<std::string, std::string>& packets() {
    static const std::map<std::string, std::string> files = [] {
        std::map<std::string, std::string> m;
        std::string body;
        for (int i = 0; i < 3000; ++i) body.push_back(char(i * 7 % 256));
        m["4a2b0001.PKT"] = "\x02\x00" + body;
        m["4a2b0002.pkt"] = "\x02\x00" + body.substr(100);
        m["NEWS0001.BAG"] = "Path: a!b\nNewsgroups: alt.test\n\nbody\n";
        m["ab12cd34.3kt"] = "type 3 " + body.substr(0, 500);
        // arj and lhasa match case-sensitively: the sample asks for every spelling.
        m["news0002.bag"] = "Path: c!d\nNewsgroups: alt.test\n\nbody 2\n";
        m["NeWs0003.bAg"] = "Path: e!f\nNewsgroups: alt.test\n\nbody 3\n";
        m["ab12cd35.3KT"] = "type 3 " + body.substr(500, 200);
        m["ab12cd36.3kT"] = "type 3 " + body.substr(700, 200);
        m["4a2b0007.pKt"] = "\x02\x00" + body.substr(900);
        return m;
    }();
    return files;
}

// The sample configuration through the built tavconf into dir/cfg. The sample is copied
// first: tavconf holds its input exclusively, and other tests read the same sample.
void configure(const ScratchDir& dir) {
    std::string sample;
    ASSERT_TRUE(platform::read_whole_file(std::string(FTN_SOURCE_DIR) + "/sample/TAVISHEN.Cfg", sample));
    dir.write("cfg/TAVISHEN.Cfg", sample);
    auto r = ftn_test::run_in(dir / "cfg", sh(ftn_test::built_program("tavconf")) + " -v");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_EQ(r.out, "Archiver ZIP configed.\nArchiver ARJ configed.\nArchiver LHA configed.\n");
}

class RealArchiver : public ::testing::TestWithParam<Archiver> {
protected:
    void SetUp() override {
        for (const char* program : GetParam().needs) {
            if (platform::find_program(program).empty())
                GTEST_SKIP() << program << " is not installed (Debian packages: see .ci/packages)";
        }
        for (const char* d : {"src", "cfg", "in", "pkt"}) dir_.make_dir(d);
        configure(dir_);
    }

    // Packs the files in ./src with the archiver and puts the result into in/ as `name`.
    void make_archive(const std::string& name) {
        auto r = ftn_test::run_in(dir_.path(), GetParam().create);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        ASSERT_EQ(std::rename((dir_ / "made").c_str(), (dir_ / ("in/" + name)).c_str()), 0);
    }

    ftn_test::ProgramResult unpack() {
        return ftn_test::run_in(dir_.path(), sh(ftn_test::built_program("tavishen")) + " cfg in pkt");
    }

    // The packet directory by lower-cased name (an archiver may change the letter case).
    std::map<std::string, std::string> arrived() {
        std::map<std::string, std::string> m;
        for (const auto& n : dir_.names("pkt")) m[lower(n)] = dir_.read("pkt/" + n);
        return m;
    }

    ScratchDir dir_;
};

TEST_P(RealArchiver, ExactlyThePacketsArriveAndTheArchiveGoes) {
    // Every kind asked for beside a file that must stay inside; and what a mailer most
    // often sends, packets of one kind only, so the other masks match nothing.
    const std::map<std::string, std::string> only_packets = {{"4a2b0003.pkt", "\x02\x00 one kind only"}};
    for (const auto* contents : {&packets(), &only_packets}) {
        std::filesystem::remove_all(dir_ / "src");
        std::filesystem::remove_all(dir_ / "pkt");
        for (const char* d : {"src", "pkt"}) dir_.make_dir(d);
        for (const auto& [name, bytes] : *contents) dir_.write("src/" + name, bytes);
        dir_.write("src/README.TXT", "not mail\n");
        make_archive(GetParam().mail_name);

        auto r = unpack();
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        // As from cron: nothing said on success, not even the archiver's chatter
        // (unzip's "caution: filename not matched" for a mask without members).
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        std::map<std::string, std::string> expected;
        for (const auto& [name, bytes] : *contents) expected[lower(name)] = bytes;
        EXPECT_EQ(arrived(), expected);
        EXPECT_TRUE(dir_.names("in").empty());
        EXPECT_FALSE(dir_.exists("PWNED"));
    }
}

TEST_P(RealArchiver, ArchiveThatWouldOverwriteAPacketIsKeptUnderItsBName) {
    dir_.write("src/4a2b0009.pkt", "the new packet");
    make_archive("0000FFFF.MO0");
    dir_.write("pkt/4a2b0009.pkt", "a packet not yet tossed");

    auto r = unpack();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The archiver extracts it whole into the private directory; tavishen will not move it
    // onto the packet there.
    EXPECT_NE(r.err.find("4a2b0009.pkt is in pkt/ already; nothing of the archive is moved"), std::string::npos)
        << r.err;
    EXPECT_EQ(dir_.read("pkt/4a2b0009.pkt"), "a packet not yet tossed");
    EXPECT_EQ(dir_.names("pkt"), std::vector<std::string>{"4a2b0009.pkt"});
    EXPECT_EQ(dir_.names("in"), std::vector<std::string>{"0000FFFF.BO0"});
}

TEST_P(RealArchiver, WhatAKilledExtractionLeftGivesWayToTheWholePackets) {
    for (const auto& [name, bytes] : packets()) dir_.write("src/" + name, bytes);
    make_archive("0000FFFF.MO0");
    // tavishen was killed while the archiver wrote into its private directory.
    dir_.make_dir("pkt/.tavishen.tmp");
    dir_.write("pkt/.tavishen.tmp/4a2b0001.PKT", packets().at("4a2b0001.PKT").substr(0, 100));
    dir_.write("pkt/.tavishen.tmp/4a2b0005.pkt", "of another archive, cut short");

    auto r = unpack();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : packets()) expected[lower(name)] = bytes;
    EXPECT_EQ(arrived(), expected);
    EXPECT_TRUE(dir_.names("in").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RealArchiver,
    ::testing::Values(
        Archiver{"zip", {"zip", "unzip"}, "cd src && zip -q -j ../made.zip * && mv ../made.zip ../made",
                 "x;touch PWNED;.MO1"},
        Archiver{"arj", {"arj"}, "cd src && arj a -e ../made.arj * >/dev/null && mv ../made.arj ../made",
                 "0000fffe.tu1"},
        Archiver{"lha", {"jlha", "lhasa"}, "cd src && jlha a ../made.lzh * >/dev/null && mv ../made.lzh ../made",
                 "a b $(touch PWNED).SU9"}),
    [](const ::testing::TestParamInfo<Archiver>& info) { return std::string(info.param.label); });

// A zip archive that its archiver cannot read: the signature matches, unzip fails, the
// archive is renamed out of the way and nothing arrives.
TEST(RealArchiverFailure, DamagedZipIsRenamed) {
    for (const char* program : {"zip", "unzip"}) {
        if (platform::find_program(program).empty()) GTEST_SKIP() << program << " is not installed";
    }
    ScratchDir dir;
    for (const char* d : {"src", "cfg", "in", "pkt"}) dir.make_dir(d);
    configure(dir);
    dir.write("src/4a2b0001.pkt", std::string(5000, 'p'));
    ASSERT_EQ(ftn_test::run_in(dir.path(), "cd src && zip -q ../good.zip 4a2b0001.pkt").exit_code, 0);
    std::string zip = dir.read("good.zip");
    dir.write("in/0000ffff.we2", zip.substr(0, zip.size() / 2));  // cut in half: no central directory

    auto r = ftn_test::run_in(dir.path(), sh(ftn_test::built_program("tavishen")) + " cfg in pkt");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // A failure is told on the error stream, with what the archiver said about it.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("'in/0000ffff.we2' 'pkt/.tavishen.tmp/' yeilds 0:9\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unzip"), std::string::npos) << r.err;
    EXPECT_EQ(dir.names("in"), std::vector<std::string>{"0000ffff.be2"});
    EXPECT_TRUE(dir.names("pkt").empty());
}

}  // namespace
