#pragma once
// The records of the area and link tables, built by the configuration reader and
// consulted by every phase.
#include <cstdint>
#include <string>
#include <vector>

#include "common/ftn_address.h"
#include "tosser/areas/area_types.h"

namespace qir {

// area_flags bits.
namespace area_flag {
constexpr std::uint8_t kLog = 0x01;   // type word 'd': log every message placed or exported
constexpr std::uint8_t kNews = 0x02;  // 'i'
constexpr std::uint8_t kQwk = 0x04;   // 'q'
constexpr std::uint8_t kA = 0x08;     // the 'a' prefix
}  // namespace area_flag

// Link types: the packet kind written for a link (the address prefix).
namespace link_type {
constexpr std::uint8_t kType20 = 0;  // 's'
constexpr std::uint8_t kType22 = 1;  // no prefix
constexpr std::uint8_t kType2Plus = 2;  // '+'
constexpr std::uint8_t kType3 = 3;   // '*'
constexpr std::uint8_t kType23 = 4;  // '#'
constexpr std::uint8_t kNews = 5;    // 'i'
}  // namespace link_type

// A downlink. One shared record per distinct address, link type, domain and password.
struct LinkRecord {
    ftn::FtnAddress address;
    std::uint8_t link_type = link_type::kType22;
    std::string domain;    // at most 8 characters; empty: none
    std::string password;  // at most 8 characters; empty: none
};

// An area's links, or a translation record's addresses, in the order of their line.
using LinkList = std::vector<const LinkRecord*>;

// One of our own addresses; the first of the list is the main address.
struct OwnAddress {
    ftn::FtnAddress address;
    std::uint8_t link_type = link_type::kType22;
    std::string domain;    // whole; empty: none
    std::string password;  // whole; empty: none
};

struct DupeArea {
    std::string tag;
    std::string file_name;
    std::uint32_t max_entries = 0;
};

struct TranslationRecord {
    std::string name;
    LinkList links;
};

// An area, as first_area() / next_area() hand it out: the texts are readable whatever
// the storage arrangement. `count` and `msg_counter` are the run's own and may be changed
// by the caller; the changes persist for the rest of the run.
struct AreaRecord {
    std::string tag;
    std::string alt_name;  // news and QWK areas; empty: none
    std::string path;      // path types; empty: none
    bool has_alt_name = false;
    bool has_path = false;
    std::uint16_t board = 0;
    std::uint16_t count = 0;
    std::uint32_t msg_counter = 0;
    std::uint8_t area_flags = 0;
    std::uint8_t area_type = area_type::kXbbs;
    const LinkList* links = nullptr;  // none: no links
    // The record's place in the area table (its area line's among them), which other
    // tables may key what they keep of an area by.
    std::size_t position = 0;

    bool is_news() const { return area_flags & area_flag::kNews; }
    bool is_qwk() const { return area_flags & area_flag::kQwk; }
    bool logs() const { return area_flags & area_flag::kLog; }
    bool has_links() const { return links && !links->empty(); }
};

}  // namespace qir
