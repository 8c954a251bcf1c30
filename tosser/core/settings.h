#pragma once
// The settings of one run, filled once by the configuration reader and read by every phase.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ftn_address.h"

namespace qir {

// Text attributes of the status screen and their defaults.
struct Colors {
    std::uint8_t config = 8;
    std::uint8_t borright = 7;
    std::uint8_t borleft = 7;
    std::uint8_t text = 3;
    std::uint8_t info = 3;
    std::uint8_t texthigh = 11;
    std::uint8_t infohigh = 11;
    std::uint8_t background = 7;
    unsigned char background_char = 0;  // 0: no background pattern
};

// One member per flag keyword, true when the keyword was given. Code reads as the
// behaviour is described ("unless no_delete" is `!flags.no_delete`); several of these
// keywords clear a bit that is on by default, which only flag_bits() needs to know.
struct Flags {
    bool internotscanned = false;
    bool noseenbys = false;
    bool no_tg_tearorigin = false;
    bool pvtechoasnet = false;
    bool fastlogs = false;
    bool debug = false;
    bool no_delete = false;
    bool qwknotscanned = false;
    bool no_badmail = false;
    bool shut_up = false;
    bool pcb_not_normal = false;
    bool no_dupemail = false;
    bool no_pcb_tearorigin = false;
    bool dont_use_real = false;  // the keyword "don't_use_real"
    bool fix_dupes_later = false;
    bool no_wc_tearorigin = false;
    bool wc_dirty = false;
    bool find_once = false;
    bool no_strip_junk = false;
    bool use_xms = false;
    bool diskbuftag = false;
    bool diskbufecho = false;
    bool fast_search = false;
};

// The four-byte flag set (bytes A, B, C, D) that these flags stand for; the bits that
// record a base type configured are the area-type table's (see flag_bits of the run).
std::array<std::uint8_t, 4> flag_bits(const Flags& f);

struct Settings {
    std::string config_name;  // the second argument, shown as "Config :"

    std::string pcboardext = "QIR";
    std::uint8_t routetype = 1;
    Colors colors;
    std::uint16_t shareretries = 60;
    std::uint16_t breaklen = 4000;
    std::string logfile;  // empty: no log
    std::string journal;  // empty: "qir.jnl" beside the configuration file
    std::string msgdir;
    std::string hmsgdir;
    std::string emsgdir;
    std::string wcmsgdir;
    std::string nxmsgdir;
    std::string fixpath;  // empty: the inbound directory, taken when first needed
    std::string outbound;
    std::string inbound;
    std::string badmaildir;  // defaulted to inbound at the end of each file read
    std::string qwkdir;      // likewise
    std::string diskbuftag_file;
    std::string diskbufecho_file;
    // Systems besides our own addresses whose packets are tossed here (our points, or the
    // systems a hub receives for).
    std::vector<ftn::FtnAddress> accept_packets_for;
    Flags flags;
};

}  // namespace qir
