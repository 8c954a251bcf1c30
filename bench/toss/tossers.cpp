#include "bench/toss/tossers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bench/toss/arrival.h"

namespace fs = std::filesystem;

namespace toss_bench {

namespace {

constexpr BaseInfo kBases[] = {
    {Base::msg, "msg", "*.MSG", "*echo", "MSG"},
    {Base::squish, "squish", "Squish", "secho", nullptr},
    {Base::jam, "jam", "JAM", "jecho", "JAM"},
};

// Enough dupe keys that neither program forgets one during a run of up to a million messages
// over 100 areas: the check itself is what is measured, not the trimming.
constexpr std::size_t kDupeKeysPerArea = 20000;

bool make_dirs(const std::string& run_dir, const Workload& w,
               std::initializer_list<const char*> extra) {
    std::error_code ec;
    for (const char* d : extra) fs::create_directories(run_dir + "/" + d, ec);
    for (std::size_t a = 0; a < w.shape.areas; ++a)
        fs::create_directories(run_dir + "/bases/" + area_dir_name(a), ec);
    return !ec;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

std::string at(const ftn::FtnAddress& a) { return ftn::format_address(a); }

constexpr const char* kQirOutbound = "out";
constexpr const char* kQirBadMail = "bad";      // one-message packets
constexpr const char* kCrashmailOutbound = "outbound";
constexpr const char* kCrashmailBadArea = "bases/bad";  // a *.MSG area

}  // namespace

const BaseInfo& base_info(Base b) {
    for (const BaseInfo& i : kBases)
        if (i.base == b) return i;
    return kBases[0];
}

std::optional<Base> base_of_option(const std::string& option) {
    for (const BaseInfo& i : kBases)
        if (option == i.option) return i.base;
    return std::nullopt;
}

std::string area_base_path(Base b, std::size_t area) {
    std::string dir = "bases/" + area_dir_name(area);
    return b == Base::msg ? dir : dir + "/" + area_dir_name(area);
}

namespace {

std::vector<std::string> prepare_qir(const Workload& w, Base b, const std::string& qir_binary,
                                     const std::string& run_dir) {
    if (!make_dirs(run_dir, w, {"inbound", kQirOutbound, kQirBadMail, "dupes"})) return {};
    std::string cfg = "address " + at(kOurs) + "@fidonet\nlogfile qir.log\ninbound inbound\n"
                      "outbound " + std::string(kQirOutbound) + "\nbadmaildir " + kQirBadMail + "\n";
    // The uplink is listed as a link so its echomail is accepted; the '+' downlink gets
    // every message in a Type 2+ packet.
    std::string links = " ";
    links += at(kUplink) + "@fidonet +" + at(kDownlink) + "@fidonet\n";
    std::vector<std::size_t> order(w.shape.areas);
    for (std::size_t a = 0; a < order.size(); ++a) order[a] = a;
    if (w.shape.fast_search) {
        cfg += "diskbuftag areas.tag\ndiskbufecho areas.rec\nuse_xms\nfast_search\n";
        // The binary search needs the area lines in the order of their tags; for tags that
        // differ only in their digits that is the order of the texts.
        std::sort(order.begin(), order.end(), [](std::size_t x, std::size_t y) { return area_tag(x) < area_tag(y); });
    }
    for (std::size_t a : order) {
        cfg += "dupe " + area_tag(a) + " " + std::to_string(kDupeKeysPerArea) + " dupes/" +
               area_dir_name(a) + ".dup\n";
        cfg += std::string(base_info(b).qir_word) + " " + area_tag(a) + " " + area_base_path(b, a) + links;
    }
    if (!write_text(run_dir + "/qir.cfg", cfg) || !copy_packets(w, run_dir + "/inbound")) return {};
    return {qir_binary, "I", "qir.cfg"};
}

std::vector<std::string> prepare_crashmail(const Workload& w, Base b,
                                           const std::string& crashmail_binary,
                                           const std::string& run_dir) {
    const char* format = base_info(b).crashmail;
    if (!format) return {};
    if (!make_dirs(run_dir, w, {"inbound", kCrashmailOutbound, "tmp", "createpkt", kCrashmailBadArea,
                                "bases/netmail"}))
        return {};
    auto path = [&](const std::string& p) { return "\"" + run_dir + "/" + p + "\""; };
    // Its one dupe file holds as many keys as qir's dupe files together; log level 2 keeps
    // its log about as short as qir's (a line or two per packet, none per message).
    std::string cfg = "SYSOP \"Bench Sysop\"\n"
                      "LOGFILE " + path("crashmail.log") + "\nLOGLEVEL 2\n"
                      "DUPEFILE " + path("crashmail.dupes") + " " +
                      std::to_string(kDupeKeysPerArea * w.shape.areas) + "\nDUPEMODE BAD\n"
                      "STATSFILE " + path("crashmail.stats") + "\nDEFAULTZONE 2\n"
                      "INBOUND " + path("inbound") + "\n"
                      "OUTBOUND " + path(kCrashmailOutbound) + "\n"
                      "PACKETDIR " + path(kCrashmailOutbound) + "\n"
                      "TEMPDIR " + path("tmp") + "\n"
                      "CREATEPKTDIR " + path("createpkt") + "\n"
                      "MAXPKTSIZE 100000\nMAXBUNDLESIZE 100000\n"
                      // All bases open at once, as qir keeps its areas' files.
                      "JAM_MAXOPEN " + std::to_string(w.shape.areas) + "\n"
                      "AKA " + at(kOurs) + "\nDOMAIN \"FidoNet\"\n"
                      // No packer: what it sends on stays a plain packet, as qir's does.
                      "NODE " + at(kUplink) + " \"\" \"\"\n"
                      "NODE " + at(kDownlink) + " \"\" \"\"\n"
                      "NETMAIL \"NETMAIL\" " + at(kOurs) + " MSG " + path("bases/netmail") + "\n"
                      "AREA \"BAD\" " + at(kOurs) + " MSG " + path(kCrashmailBadArea) + "\n";
    for (std::size_t a = 0; a < w.shape.areas; ++a) {
        cfg += "AREA \"" + area_tag(a) + "\" " + at(kOurs) + " " + format + " " +
               path(area_base_path(b, a)) + "\n";
        cfg += "EXPORT %" + at(kUplink) + " " + at(kDownlink) + "\n";
    }
    if (!write_text(run_dir + "/crashmail.prefs", cfg) || !copy_packets(w, run_dir + "/inbound"))
        return {};
    return {crashmail_binary, "SETTINGS", run_dir + "/crashmail.prefs", "TOSS"};
}

std::size_t qir_bad_mail(const std::string& run_dir) {
    return count_packed_echomail(run_dir + "/" + kQirBadMail);
}

std::size_t crashmail_bad_mail(const std::string& run_dir) {
    return count_msg_files(run_dir + "/" + kCrashmailBadArea);
}

}  // namespace

const Tosser kQir = {"qir I", "qir", prepare_qir, kQirOutbound, "qir.log", qir_bad_mail};
const Tosser kCrashmail = {"crashmail TOSS", "crashmail", prepare_crashmail, kCrashmailOutbound,
                           "crashmail.log", crashmail_bad_mail};

std::vector<std::string> prepare_floor(const Workload& w, const std::string& floor_binary,
                                       const std::string& run_dir) {
    if (!make_dirs(run_dir, w, {}) || !write_floor_plan(w, run_dir + "/floor.plan")) return {};
    return {floor_binary, "floor.plan"};
}

}  // namespace toss_bench
