#pragma once
// The area records in one of four storage arrangements: in memory, or in an area buffer
// file (30 bytes a record) for systems with thousands of areas, each with its strings in
// memory or in a tag buffer file; with use_xms the buffer files are copied into extended
// memory when first read. Callers see the same AreaRecord whatever the arrangement.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "tosser/areas/area_record.h"
#include "tosser/areas/tag_numbers.h"
#include "tosser/core/shared_access.h"

namespace qir {

struct CoreContext;

// Is text a after text b in the order the area buffer file must be sorted in?
bool tag_order(std::string_view a, std::string_view b);

class AreaTable {
public:
    // The tags are numbered in `numbers`, which the table's lookups by tag share with
    // the other tables of the run.
    explicit AreaTable(TagNumbers& numbers) : numbers_(numbers) {}
    AreaTable(const AreaTable&) = delete;
    AreaTable& operator=(const AreaTable&) = delete;

    // Appends an area line's record (its count and msg_counter start at 0). The first call
    // fixes the arrangement from the diskbuftag / diskbufecho flags and creates the buffer
    // files they name (open_or_create; deleted again at shutdown).
    void add_area(CoreContext& ctx, const AreaRecord& area);
    // Keeps a link list for the rest of the run; the pointer stays valid. A list equal to the
    // one kept last is not kept again: its pointer is that one's.
    const LinkList* keep_link_list(LinkList links);

    // The iteration over every area in file order. The record returned stays valid until
    // the next call of first_area, next_area or find_area_fast; nullptr after the last.
    AreaRecord* first_area(CoreContext& ctx);
    AreaRecord* next_area(CoreContext& ctx);
    // Binary search by tag (without regard to case) over records that stand in tag_order;
    // leaves the iteration at the record found, so next_area goes on after it.
    AreaRecord* find_area_fast(CoreContext& ctx, std::string_view tag);
    // The same iteration, but only over the records whose tag is `tag` (without regard to
    // case): what first_area / next_area would reach passing over every other record,
    // found through an index of the tags instead of reading each record in between.
    AreaRecord* first_area_tagged(CoreContext& ctx, std::string_view tag);
    AreaRecord* next_area_tagged(CoreContext& ctx, std::string_view tag);

    std::size_t size() const { return count_; }
    bool records_in_file() const { return area_buffer_; }
    bool strings_in_file() const { return tag_buffer_; }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kUnsearched = kNone - 1;

    // The string references and numbers of one record, as the area buffer file holds it.
    struct Stored {
        std::uint32_t tag = 0, alt_name = 0, path = 0;
        std::uint16_t board = 0;
        std::uint16_t count = 0;
        std::uint32_t msg_counter = 0;
        std::uint8_t area_flags = 0;
        std::uint8_t area_type = 0;
        std::uint32_t links = 0;  // link-list number + 1; 0: none
    };
    struct StringRefs {
        std::uint32_t tag, alt_name, path;
    };

    void choose_arrangement(CoreContext& ctx);
    // A reference to the string in the tag buffer file (its offset) or in memory
    // (position + 1); none is kNoString or 0.
    std::uint32_t store_string(CoreContext& ctx, const std::string& s, bool present);
    // The three references of an area line's record.
    StringRefs store_strings(CoreContext& ctx, const AreaRecord& area);
    // The text of a reference; false for none.
    bool load_string(CoreContext& ctx, std::uint32_t ref, std::string& out);
    Stored read_stored(CoreContext& ctx, std::size_t index);
    void load_strings(CoreContext& ctx, const StringRefs& refs, AreaRecord& r);
    // Makes record `index` the current one (its run counts raised from the counter slots).
    AreaRecord* load(CoreContext& ctx, std::size_t index);
    // The tag of record `index`, read without making it the current record.
    void tag_of(CoreContext& ctx, std::size_t index, std::string& out);
    // Keeps the current record's run counts, and gives back its loaded strings, before the
    // iteration leaves it.
    void leave_current();
    // Brings the index of the records' tags up to date with the records added since.
    void index_records(CoreContext& ctx);
    // The first record of a tag in file order (kNoRecord: none), over the records indexed.
    std::uint32_t first_record_tagged(std::string_view tag);
    void copy_area_file_to_xms(CoreContext& ctx);
    void copy_tag_file_to_xms(CoreContext& ctx);
    void register_shutdown(CoreContext& ctx);

    bool arranged_ = false;
    bool tag_buffer_ = false;
    bool area_buffer_ = false;
    bool use_xms_ = false;
    std::size_t count_ = 0;

    // Records kept in memory (no area buffer), with their string references when the
    // strings are in the tag buffer file.
    std::deque<AreaRecord> records_;
    std::deque<StringRefs> refs_;
    // Strings kept in memory for records in the area buffer file.
    std::vector<std::string> strings_;
    std::deque<LinkList> link_lists_;

    // Buffer files.
    File tag_file_;
    File area_file_;
    std::uint32_t tag_file_size_ = 0;

    // Extended-memory copies (-1: none held).
    int area_xms_ = -1;
    int tag_xms_ = -1;
    bool area_xms_loaded_ = false;
    bool tag_xms_loaded_ = false;

    TagNumbers& numbers_;
    // What the run keeps of each record, one slot per record plus one, together so that a
    // message reads one place: the index of the tags (for the records before indexed_: the
    // tag's number and the next record with that tag) and, in area-buffer mode, the run
    // counts.
    static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
    struct PerRecord {
        std::uint32_t number = 0;
        std::uint32_t next = kNoRecord;
        std::uint32_t msg_counter = 0;
        std::uint16_t count = 0;
    };
    std::vector<PerRecord> per_record_;
    std::size_t indexed_ = 0;
    // By tag number: the first and last record with the tag (kNoRecord: none yet).
    std::vector<std::uint32_t> first_of_number_;
    std::vector<std::uint32_t> last_of_number_;
    // What find_area_fast found for each tag by its number (kNone: nothing; kUnsearched:
    // not searched yet), over count_ as it stood at found_for_: the probes of a search read
    // only tags, which stay as they are, so a tag searched again ends where it ended before.
    std::vector<std::size_t> fast_found_;
    std::size_t found_for_ = 0;

    // Area-buffer mode: the one record handed out.
    AreaRecord current_;
    std::size_t current_index_ = kNone;
};

}  // namespace qir
